/*
 * Exercises COM classes served by a separate process: activation starts or finds the server, calls
 * cross a Unix socket, and the server ends once nothing holds it any more. Tests create proxies,
 * learn the server's pid through the object itself, drop their references and wait for that
 * process to end. Long calls are coordinated through files: the hold file announces the pid of a
 * server busy in a call, and a release file lets it go on. Other tests disturb one thing at a
 * time, such as the socket file, the registry entries, a client or the server.
 */
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/UniqueFd.h"
#include "platform/com/Activation.h"
#include "platform/com/LocalServer.h"
#include "platform/com/Registration.h"
#include "platform/com/SetupInterfaces.h"
#include "platform/com/Wire.h"
#include "platform/com/tests/ComFixture.h"
#include "platform/com/tests/TestObject.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <thread>

using namespace tn::com;
using namespace tn::comtest;
using tn::platform::UniqueFd;

namespace {

class LocalServerTest : public ComTest {
protected:
    std::string holdFile = (home.path() / "held").string();
    tn::testkit::ScopedEnv holdEnv{"TN_TEST_HOLD_FILE", holdFile};

    void SetUp() override { ASSERT_EQ(registerServer(), S_OK); }

    ComPtr<IDispatch> create(const CLSID& clsid = CLSID_TestLocalObject)
    {
        ComPtr<IDispatch> object;
        // EXPECT lets the test run on after a failure, so callers check the returned pointer
        // before using it.
        EXPECT_EQ(CoCreateInstance(clsid, CLSCTX_LOCAL_SERVER, object), S_OK);
        return object;
    }

    static pid_t pidOf(IDispatch* object)
    {
        // The property runs in the process that holds the object, so through a proxy this is the
        // server's pid, not the caller's.
        return pid_t(invokeByName(object, u"Pid", DISPATCH_PROPERTYGET, {}).result.i4Val());
    }

    pid_t heldServer()
    {
        // The file appears once a server is inside a held call. A time-out gives -1, so callers
        // must test for a positive pid.
        if (!waitFile(holdFile))
            return -1;
        std::ifstream in(holdFile);
        pid_t pid = -1;
        in >> pid;
        return pid;
    }

    static BIND_OPTS3 localOptions()
    {
        BIND_OPTS3 options;
        options.dwClassContext = CLSCTX_LOCAL_SERVER;
        return options;
    }
};

UniqueFd connectTo(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        fd.reset();
    return fd;
}

}  // namespace

TEST_F(LocalServerTest, CallsCrossWithTheirValuesAndTheServerEndsAfterTheLastRelease)
{
    ComPtr<IDispatch> object = create();
    ASSERT_TRUE(object);
    const pid_t server = pidOf(object.get());
    EXPECT_NE(server, ::getpid());

    EXPECT_EQ(invokeByName(object.get(), u"describe", DISPATCH_METHOD, {Variant::nullBStr()}).result, Variant(u"null"));
    EXPECT_EQ(invokeByName(object.get(), u"Describe", DISPATCH_METHOD, {Variant(u"")}).result, Variant(u"empty"));
    EXPECT_EQ(invokeByName(object.get(), u"Add", DISPATCH_METHOD, {Variant(u"40"), Variant(2)}).result, Variant(42));
    EXPECT_EQ(invokeByName(object.get(), u"Status", DISPATCH_PROPERTYGET, {}).result, Variant::rawBool(VARIANT_BOOL(1)));
    EXPECT_EQ(invokeByName(object.get(), u"Name", DISPATCH_PROPERTYPUT, {Variant(u"이름")}).hr, S_OK);
    EXPECT_EQ(invokeByName(object.get(), u"Name", DISPATCH_PROPERTYGET, {}).result, Variant(u"이름"));
    EXPECT_EQ(invokeByName(object.get(), u"Optional", DISPATCH_METHOD, {Variant(1)}).result, Variant(u"I4,missing"));
    EXPECT_EQ(invokeByName(object.get(), u"Nope", DISPATCH_METHOD, {}).hr, DISP_E_UNKNOWNNAME);
    const DispatchCall mismatch = invokeByName(object.get(), u"Add", DISPATCH_METHOD, {Variant(u"x"), Variant(2)});
    EXPECT_EQ(mismatch.hr, DISP_E_TYPEMISMATCH);
    // Index 1 is the first of two arguments, as rgvarg is reversed; the index survives the trip
    // between the processes.
    EXPECT_EQ(mismatch.argErr, 1u);

    EXPECT_EQ(invokeByName(object.get(), u"Fail", DISPATCH_METHOD, {Variant(u"원격 실패")}).hr, kFailure);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(info.put()), S_OK);
    EXPECT_EQ(readErrorInfo(info.get()).description, u"원격 실패");

    // Objects stay in their process.
    EXPECT_EQ(invokeByName(object.get(), u"Describe", DISPATCH_METHOD, {Variant(object.get())}).hr, DISP_E_BADVARTYPE);
    EXPECT_FALSE(object.as<IConnectionPointContainer>());

    object = nullptr;
    EXPECT_TRUE(waitProcessEnd(server));
}

TEST_F(LocalServerTest, RacingClientsStartOneServer)
{
    constexpr int kClients = 6;
    std::vector<ComPtr<IDispatch>> objects(kClients);
    std::vector<std::thread> clients;
    // Each thread writes only its own element of a vector already at full size, so no lock is
    // needed; the joins come before the first read.
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] { CoCreateInstance(CLSID_TestLocalObject, CLSCTX_LOCAL_SERVER, objects[size_t(i)]); });
    for (auto& t : clients)
        t.join();
    ASSERT_TRUE(objects[0]);
    const pid_t server = pidOf(objects[0].get());
    for (const auto& o : objects) {
        ASSERT_TRUE(o);
        EXPECT_EQ(pidOf(o.get()), server);
    }
    objects.clear();
    EXPECT_TRUE(waitProcessEnd(server));
}

TEST_F(LocalServerTest, AStaleSocketIsReplaced)
{
    // A socket file whose server is gone: connecting is refused.
    const std::string path = localServerSocket(CLSID_TestLocalObject);
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        // bind creates the file, and closing the descriptor at the end of the block doesn't remove
        // it, which leaves the stale state wanted here.
        ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    ComPtr<IDispatch> object = create();
    ASSERT_TRUE(object);
    const pid_t server = pidOf(object.get());
    object = nullptr;
    EXPECT_TRUE(waitProcessEnd(server));
    EXPECT_FALSE(std::filesystem::exists(path));  // an ending server takes its socket along
}

TEST_F(LocalServerTest, TheElevationMonikerNeedsTheClassToAllowIt)
{
    const std::u16string name = u"Elevation:Administrator!new:{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D902}";
    BIND_OPTS3 options = localOptions();
    {
        ComPtr<IDispatch> object;
        ASSERT_EQ(CoGetObject(name, &options, IDispatch::kIid, object.putVoid()), S_OK);
        const pid_t server = pidOf(object.get());
        EXPECT_NE(server, ::getpid());
        object = nullptr;
        EXPECT_TRUE(waitProcessEnd(server));
    }

    ComPtr<IDispatch> object;
    EXPECT_EQ(CoGetObject(u"elevation:administrator!new:{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D902}", nullptr,
                          IDispatch::kIid, object.putVoid()),
              E_INVALIDARG);
    BIND_OPTS3 inproc;
    inproc.dwClassContext = CLSCTX_INPROC_SERVER;
    EXPECT_EQ(CoGetObject(name, &inproc, IDispatch::kIid, object.putVoid()), E_INVALIDARG);
    // Wrong in turn: the run level, the missing elevation prefix, a name in place of the braced
    // class id, no class id, and no text at all.
    for (const char16_t* bad : {u"Elevation:Highest!new:{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D902}",
                                u"new:{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D902}", u"Elevation:Administrator!new:TnTest",
                                u"Elevation:Administrator!new:", u""})
        EXPECT_EQ(CoGetObject(bad, &options, IDispatch::kIid, object.putVoid()), MK_E_SYNTAX);

    tn::platform::Registry& reg = tn::platform::Registry::standard();
    tn::platform::RegKey key;
    ASSERT_EQ(reg.openKey(tn::platform::HKEY_LOCAL_MACHINE,
                          "Software\\Classes\\CLSID\\{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D902}\\Elevation", key),
              0);
    ASSERT_EQ(reg.setDword(key, "Enabled", 0), 0);
    EXPECT_EQ(CoGetObject(name, &options, IDispatch::kIid, object.putVoid()), CO_E_ELEVATION_DISABLED);
    // A missing value counts the same as 0: a class must opt in explicitly to be elevated.
    ASSERT_EQ(reg.deleteValue(key, "Enabled"), 0);
    EXPECT_EQ(CoGetObject(name, &options, IDispatch::kIid, object.putVoid()), CO_E_ELEVATION_DISABLED);
    EXPECT_FALSE(object);
}

TEST_F(LocalServerTest, AServerKilledInACallFailsItAndEveryLaterCall)
{
    ComPtr<IDispatch> object = create();
    ASSERT_TRUE(object);
    // Hold blocks the calling thread until the server answers, so the kill has to come from
    // another one, which waits for the hold file to be sure the call has begun.
    std::thread killer([this] {
        const pid_t server = heldServer();
        // kill with 0 or -1 would signal a whole set of processes instead of one, so a failed wait
        // must not reach it.
        if (server > 0)
            ::kill(server, SIGKILL);
    });
    EXPECT_EQ(invokeByName(object.get(), u"Hold", DISPATCH_METHOD, {Variant::nullBStr()}).hr, RPC_S_CALL_FAILED);
    killer.join();
    // The call that was under way reports RPC_S_CALL_FAILED, since it had already reached the
    // server; a later one finds no server and reports that instead.
    EXPECT_EQ(invokeByName(object.get(), u"Add", DISPATCH_METHOD, {Variant(1), Variant(2)}).hr, RPC_S_SERVER_UNAVAILABLE);
    object = nullptr;

    // The next client starts a fresh server in place of the dead one.
    std::filesystem::remove(holdFile);
    ComPtr<IDispatch> again = create();
    ASSERT_TRUE(again);
    const pid_t server = pidOf(again.get());
    again = nullptr;
    EXPECT_TRUE(waitProcessEnd(server));
}

TEST_F(LocalServerTest, AClientKilledInACallLetsTheServerFinishAndEnd)
{
    const std::string release = (home.path() / "release").string();
    tn::platform::Process client;
    // The client is a process of its own, so that it can be killed in mid-call without taking the
    // test down. It is given the path of the release file.
    ASSERT_TRUE(client.spawn({TN_COM_TEST_CLIENT, release}));
    const pid_t server = heldServer();
    ASSERT_GT(server, 0);
    client.kill(SIGKILL);
    ASSERT_TRUE(client.waitFor(20000));
    // With the client dead, creating this file lets the held call finish; after that nothing is
    // left to keep the server, and it must end.
    tn::testkit::writeFile(release, "");
    EXPECT_TRUE(waitProcessEnd(server));
}

TEST_F(LocalServerTest, AnObjectHoldingItselfKeepsTheServerAfterItsClientLeft)
{
    const std::string release = (home.path() / "linger").string();
    ComPtr<IDispatch> object = create();
    ASSERT_TRUE(object);
    const pid_t server = pidOf(object.get());
    EXPECT_EQ(invokeByName(object.get(), u"Linger", DISPATCH_METHOD, {Variant(BStr(release.begin(), release.end()))}).hr,
              S_OK);
    // The proxy was the last outside reference; from here the object's hold on itself is what
    // keeps the server up, until the release file appears.
    object = nullptr;
    EXPECT_FALSE(waitProcessEnd(server, 300));  // bounded look: it must still be there
    tn::testkit::writeFile(release, "");
    EXPECT_TRUE(waitProcessEnd(server));
}

TEST_F(LocalServerTest, ABadFrameClosesItsConnectionOnly)
{
    ComPtr<IDispatch> object = create();
    ASSERT_TRUE(object);
    UniqueFd raw = connectTo(localServerSocket(CLSID_TestLocalObject));
    ASSERT_TRUE(raw);
    const std::string junk = "\xff\xff\xff\x7fjunk";
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would by default end the test process.
    ASSERT_EQ(::send(raw.get(), junk.data(), junk.size(), MSG_NOSIGNAL), ssize_t(junk.size()));
    char byte;
    // recv blocks until the server acts, and 0 means it closed the connection without sending a
    // reply.
    EXPECT_EQ(::recv(raw.get(), &byte, 1, 0), 0);  // closed by the server
    EXPECT_EQ(invokeByName(object.get(), u"Add", DISPATCH_METHOD, {Variant(1), Variant(2)}).result, Variant(3));
    const pid_t server = pidOf(object.get());
    object = nullptr;
    EXPECT_TRUE(waitProcessEnd(server));
}

TEST_F(LocalServerTest, TypedProxiesKeepTheMembersOwnResults)
{
    // One server serves all its classes, each on its own socket.
    ComPtr<IDispatch> probe = create();
    ASSERT_TRUE(probe);
    const pid_t server = pidOf(probe.get());
    ComPtr<ITNInstall> install;
    ASSERT_EQ(CoCreateInstance(CLSID_TestInstall, CLSCTX_LOCAL_SERVER, install), S_OK);
    int32_t result = 0;
    // The expected results follow the text lengths: "Tavenora" gives 8. Further down a null name
    // gives -1, and "ab" with "caller" gives 2 + 6 = 8.
    EXPECT_EQ(install->StartSetup(u"Tavenora", u"http://x/setup.xml", BStrArg(), u"", &result), S_OK);
    EXPECT_EQ(result, 8);
    EXPECT_EQ(install->StartSetup(BStrArg(), BStrArg(), BStrArg(), BStrArg(), &result), S_OK);
    EXPECT_EQ(result, -1);  // the null name crossed as null
    EXPECT_EQ(install->StartSetup_Client(u"ab", u"", u"", u"", u"caller", &result), S_OK);
    EXPECT_EQ(result, 8);
    // A typed call returns the member's E_FAIL itself, not DISP_E_EXCEPTION, and the description
    // still arrives through the error slot.
    EXPECT_EQ(install->Uninstall(u"Tavenora", BStrArg()), E_FAIL);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(info.put()), S_OK);
    EXPECT_EQ(readErrorInfo(info.get()).description, u"no uninstall entry Tavenora");
    // The proxy speaks IDispatch too.
    EXPECT_EQ(invokeByName(install.get(), u"StartSetup", DISPATCH_METHOD, {Variant(u"abc"), Variant(u""), Variant(u""), Variant(u"")})
                  .result,
              Variant(3));

    ComPtr<IApplicationFinder> finder;
    ASSERT_EQ(CoCreateInstance(CLSID_TestFinder, CLSCTX_LOCAL_SERVER, finder), S_OK);
    VARIANT_BOOL running = VARIANT_TRUE;
    EXPECT_EQ(finder->IsProcess(&running), S_FALSE);  // what the caller's variable held does not travel
    // The three proxies share one server, so it can end only when the last of them is released.
    probe = nullptr;
    install = nullptr;
    finder = nullptr;
    EXPECT_TRUE(waitProcessEnd(server));
}

TEST_F(LocalServerTest, AServerThatCannotStartFailsActivation)
{
    // The first program runs but exits without ever serving, the second can't be run at all;
    // activation has to give the same error for both.
    for (const std::string& command : {std::string("/bin/false"), (home.path() / "no-such-program").string()}) {
        ASSERT_EQ(applyRecords({classesString("CLSID\\" + formatGuid(CLSID_TestLocalObject) + "\\LocalServer32", "", command)}),
                  S_OK);
        ComPtr<IDispatch> object;
        EXPECT_EQ(CoCreateInstance(CLSID_TestLocalObject, CLSCTX_LOCAL_SERVER, object), CO_E_SERVER_EXEC_FAILURE) << command;
    }
}
