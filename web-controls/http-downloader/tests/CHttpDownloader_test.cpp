// The downloader control in process, as a page of the maker's site drives it: devservice
// serves the files (in its test modes) on loopback, a recording sink hears the events.

#include "devservice/DevService.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/com/Apartment.h"
#include "platform/com/SystemMessage.h"
#include "shell/Utility.h"
#include "tools/testkit/Loopback.h"
#include "tools/testkit/TestKit.h"
#include "web-controls/http-downloader/CHttpDownloader.h"
#include "web-controls/http-downloader/DownloadTarget.h"
#include "web-controls/http-downloader/SiteCheck.h"

#include <gtest/gtest.h>

#include <functional>

namespace tn::webctl {
namespace {

// Controls, sinks and page sites of all tests are counted against this one module, so the fixture
// can tell from its counters whether a test left something alive.
ComModule& testModule()
{
    static ComModule module("downloader-tests");
    return module;
}

// A text that cannot be converted becomes "?", so it shows up as a failed comparison instead of an
// exception.
std::string utf8(const BStr& s) { return platform::utf16ToUtf8(s).value_or("?"); }
BStr utf16(const std::string& s) { return platform::utf8ToUtf16(s).value_or(u"?"); }

// For OnProgress, `a` holds the bytes so far and `b` the announced size; `text` is filled for
// OnError alone.
struct Event {
    DISPID id;
    int32_t a = 0, b = 0;
    std::string text = {};
};

// A sink of _IHttpDownloaderEvents: records every event, reacts through `react`, and fails
// every call when `failure` is set.
class Sink final : public ComObject<Sink, IDispatch> {
public:
    Sink() : ComObject(testModule()) {}
    std::vector<Event> events;
    std::function<void(const Event&)> react;
    bool failure = false;

    HRESULT GetTypeInfoCount(unsigned* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, const char16_t* const*, unsigned, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* params, Variant*, EXCEPINFO* excep,
                   unsigned*) override
    {
        Event e{id};
        // Automation passes arguments in reverse order: the bytes received, declared first, sit at
        // index 1 and the file size at index 0. An event with another argument count is still
        // recorded, but with zeros and no text.
        if (id == DISPID_OnProgress && params->cArgs == 2) {
            e.a = params->rgvarg[1].i4Val();
            e.b = params->rgvarg[0].i4Val();
        } else if (id == DISPID_OnError && params->cArgs == 1) {
            e.text = utf8(params->rgvarg[0].bstrVal());
        }
        events.push_back(e);
        // The event is recorded before the reaction runs, so a reaction that starts or stops a
        // download finds it already counted. `e` is a copy, which stays valid even if the reaction
        // leads to further events and the vector grows.
        if (react)
            react(e);
        if (!failure)
            return S_OK;
        // A dispatch call reports a handler's exception in two parts: the details in `excep` and
        // DISP_E_EXCEPTION as the result.
        excep->scode = E_FAIL;
        excep->bstrDescription = u"the page's handler failed";
        return DISP_E_EXCEPTION;
    }
    int count(DISPID id) const
    {
        return int(std::count_if(events.begin(), events.end(), [id](const Event& e) { return e.id == id; }));
    }
    // Stays true once any download has ended on this sink, so it cannot be used to wait for a
    // second one unless the events are cleared.
    bool ended() const { return count(DISPID_OnComplete) + count(DISPID_OnError) > 0; }

protected:
    void* queryExtra(const IID& iid) override
    {
        // The event interface has no methods of its own beyond IDispatch, so the sink answers for
        // its id with the plain IDispatch pointer. A connection point that asks for that id would
        // otherwise turn the sink away.
        return iid == DIID__IHttpDownloaderEvents ? static_cast<IDispatch*>(this) : nullptr;
    }
};

// Gives each test its own home folder, a server on loopback and a loop to run the control. The
// order of the members matters: the environment is set before the loop and the server are built,
// and since destruction runs backwards, the temporary folder outlives them both.
class Downloader : public ::testing::Test {
protected:
    testkit::TempDir home{"downloader"};
    testkit::ScopedEnv homeEnv{"TAVENORA_HOME", home.path().string()};
    testkit::ScopedEnv maker{"TAVENORA_MAKER_HOST", "log.tavenora.example"};
    testkit::ScopedEnv service{"TAVENORA_SERVICE_HOST", std::nullopt};
    ApartmentLoop apartment;
    devservice::DevService server;
    std::filesystem::path files = home / "files";
    std::filesystem::path folder = home / "downloads";

    void SetUp() override
    {
        InitTextScrambler();
        std::filesystem::create_directories(files);
        // Served files and downloads live in separate folders, so a download never finds its
        // result already in place.
        std::filesystem::create_directories(folder);
        server.files().setFolder(files);
        ASSERT_TRUE(server.start());
    }
    // Runs after the locals of the test body are gone, so a control or sink still counted here was
    // kept alive by something else. A retired job holds a module lock until the loop destroys it,
    // which is why the loop has to run before the counters are checked.
    ~Downloader() override
    {
        // Retired transfers go with the loop's next round.
        apartment.runUntil([] { return testModule().idle(); }, 20000);
        EXPECT_TRUE(testModule().idle()) << testModule().objects() << " objects, " << testModule().locks() << " locks";
    }

    std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(server.port()) + path; }
    // The pattern repeats every 256 bytes and shifts by one at each 65,536, the size of one read,
    // so a lost or swapped block changes the content. With seed 1, byte 0 is 1 and byte 65,536 is
    // 2. Two seeds give bodies that differ at the same offset.
    std::string body(size_t size, char seed = 1)
    {
        std::string b(size, '\0');
        for (size_t i = 0; i < size; ++i)
            b[i] = char(i * 31 + seed + i / 65536);
        return b;
    }

    // A control on a page at `page` (none: no site), with `sink` connected.
    ComPtr<CHttpDownloader> control(ComPtr<Sink> sink = nullptr, const char* page = "http://www.tavenora.example/music/down.php")
    {
        auto c = makeObject<CHttpDownloader>(testModule());
        // The site comes before the folder because putting the folder is refused on a page outside
        // the maker's site.
        if (page)
            c->SetSite(makePageSite(testModule(), utf16(page)).get());
        if (sink) {
            ComPtr<IConnectionPoint> point;
            EXPECT_EQ(c->FindConnectionPoint(DIID__IHttpDownloaderEvents, point.put()), S_OK);
            DWORD cookie = 0;
            EXPECT_EQ(point->Advise(sink.get(), &cookie), S_OK);
        }
        EXPECT_EQ(c->put_DownloadFolder(utf16(folder.string())), S_OK);
        return c;
    }
    // Returns at once if the sink has already heard an end; tests that run several downloads on
    // one sink wait for a count instead.
    bool waitEnd(const Sink& sink) { return apartment.runUntil([&] { return sink.ended(); }, 30000); }
    static std::string errorText()
    {
        // GetErrorInfo hands over the thread's error object and clears it, so a test can read the
        // text of a failure only once and must do so before the next failing call.
        ComPtr<IErrorInfo> info;
        GetErrorInfo(info.put());
        return utf8(readErrorInfo(info.get()).description);
    }
};

TEST(SiteRoot, IsTheLastTwoLabelsOfTheHostUnderHttp)
{
    struct Case {
        const char* url;
        std::optional<std::string> root;
    };
    // Scheme, port, path and user info fall away, while the letters of the host keep their case;
    // ignoring case is left to the comparison in CheckSite. A file address has an empty host and
    // therefore no root, and a single label such as "localhost" is kept whole.
    for (const Case& c : {Case{"http://www.tavenora.example/a.php", "http://tavenora.example"},
                          Case{"https://Music.Tavenora.Example:8443/x?y=1", "http://Tavenora.Example"},
                          Case{"ftp://a.b.tavenora.example/", "http://tavenora.example"},
                          Case{"http://user:pw@tavenora.example/", "http://tavenora.example"},
                          Case{"http://localhost/", "http://localhost"},
                          Case{"file:///home/u/page.html", std::nullopt},
                          Case{"not a url", std::nullopt}})
        EXPECT_EQ(SiteRoot(c.url), c.root) << c.url;
}

TEST_F(Downloader, OnlyPagesOfTheMakersSiteMayDownloadOrChooseTheFolder)
{
    struct Case {
        const char* page;
        HRESULT result;
    };
    for (const Case& c : {Case{"http://www.tavenora.example/down.php", S_OK},
                          Case{"https://WWW.TAVENORA.EXAMPLE:8443/down.php", S_OK},
                          Case{"ftp://files.tavenora.example/", S_OK},
                          Case{"http://tavenora.example/", S_OK},
                          Case{"http://tavenora.example.evil.test/", E_ACCESSDENIED},
                          Case{"http://evil.test/?tavenora.example", E_ACCESSDENIED},
                          Case{"http://tavenora.example@evil.test/", E_ACCESSDENIED},
                          Case{"http://tavenora/", E_ACCESSDENIED},
                          Case{"file:///srv/tavenora.example/page.html", E_ACCESSDENIED},
                          Case{"", E_INVALIDARG}}) {
        auto page = makeObject<CHttpDownloader>(testModule());
        page->SetSite(makePageSite(testModule(), utf16(c.page)).get());
        EXPECT_EQ(CheckSite(page->site()), c.result) << c.page;
        // An accepted page would really start the download and move the folder, which would spoil
        // the checks after the loop.
        if (c.result == S_OK)
            continue;
        // A refused page can neither download nor move the folder.
        tn::testkit::writeFile(files / "a.bin", "abc");
        EXPECT_EQ(page->Download(utf16(url("/a.bin")), u"a.bin"), c.result) << c.page;
        EXPECT_EQ(page->put_DownloadFolder(u"/tmp"), c.result) << c.page;
        EXPECT_EQ(page->SelectDownloadFolder(), c.result) << c.page;
    }
    // Without a site there is no browser to ask, hence E_INVALIDARG rather than E_ACCESSDENIED.
    // Reading the folder needs no page, and the value read here shows that none of the refused
    // puts above reached the store.
    auto none = makeObject<CHttpDownloader>(testModule());
    EXPECT_EQ(none->Download(utf16(url("/a.bin")), u"a.bin"), E_INVALIDARG);
    EXPECT_EQ(none->SelectDownloadFolder(), E_INVALIDARG);
    BStr folderNow;
    EXPECT_EQ(none->get_DownloadFolder(&folderNow), S_OK);
    EXPECT_NE(folderNow, u"/tmp");
    EXPECT_FALSE(std::filesystem::exists(folder / "a.bin"));
}

TEST_F(Downloader, DownloadsBodiesOfEverySizeWithRisingProgressAndOneCompletion)
{
    // The sizes lie on both sides of one 65,536-byte read, with the empty body and one of
    // 3,145,728 bytes, which takes at least 48 reads, as the extremes.
    for (const size_t size : {size_t(0), size_t(65535), size_t(65536), size_t(65537), size_t(3) << 20}) {
        for (const bool announced : {true, false}) {
            const std::string name = "file" + std::to_string(size) + (announced ? "" : "-nolength") + ".bin";
            const std::string data = body(size);
            tn::testkit::writeFile(files / name, data);
            ComPtr<Sink> sink(new Sink);
            auto c = control(sink);
            VARIANT_BOOL downloadingAtEnd = VARIANT_TRUE;
            // The property is read inside the event because the point is the state at that moment:
            // the control must already count as free when OnComplete arrives, or a page could not
            // start its next download there.
            sink->react = [&](const Event& e) {
                if (e.id == DISPID_OnComplete)
                    c->get_Downloading(&downloadingAtEnd);
            };
            ASSERT_EQ(c->Download(utf16(url("/" + name + (announced ? "" : "?mode=nolength"))), utf16(name)), S_OK);
            VARIANT_BOOL downloading = VARIANT_FALSE;
            c->get_Downloading(&downloading);
            // Download returns before the loop has run, so even the empty file still counts as
            // downloading here.
            EXPECT_EQ(downloading, VARIANT_TRUE);
            ASSERT_TRUE(waitEnd(*sink)) << name;
            EXPECT_EQ(sink->count(DISPID_OnComplete), 1) << name;
            EXPECT_EQ(sink->count(DISPID_OnError), 0) << name;
            EXPECT_EQ(sink->events.back().id, DISPID_OnComplete) << name;
            EXPECT_EQ(downloadingAtEnd, VARIANT_FALSE) << name;
            int32_t last = 0;
            for (const Event& e : sink->events) {
                if (e.id != DISPID_OnProgress)
                    continue;
                // The comparison is strict and `last` starts at 0, so a repeated count fails, and
                // so does any progress event for an empty body.
                EXPECT_GT(e.a, last) << name;
                // Without an announced length the file size is reported as 0, both in the events
                // and in the property read below.
                EXPECT_EQ(e.b, announced ? int32_t(size) : 0) << name;
                last = e.a;
            }
            EXPECT_EQ(last, int32_t(size)) << name;
            int32_t downloaded = -1, fileSize = -1;
            c->get_DownloadedSize(&downloaded);
            c->get_FileSize(&fileSize);
            EXPECT_EQ(downloaded, int32_t(size)) << name;
            EXPECT_EQ(fileSize, announced ? int32_t(size) : 0) << name;
            EXPECT_EQ(tn::testkit::readFile(folder / name), data) << name;
            BStr gotName, gotUrl;
            c->get_DownloadFileName(&gotName);
            c->get_DownloadFileURL(&gotUrl);
            EXPECT_EQ(utf8(gotName), name);
            EXPECT_NE(utf8(gotUrl).find(name), std::string::npos);
        }
    }
    // Redirects are followed, within a bound.
    tn::testkit::writeFile(files / "moved.bin", "moved here");
    ComPtr<Sink> sink(new Sink);
    auto c = control(sink);
    ASSERT_EQ(c->Download(utf16(url("/moved.bin?mode=redirect")), u"moved.bin"), S_OK);
    ASSERT_TRUE(waitEnd(*sink));
    EXPECT_EQ(sink->count(DISPID_OnComplete), 1);
    EXPECT_EQ(tn::testkit::readFile(folder / "moved.bin"), "moved here");
    ASSERT_EQ(c->Download(utf16(url("/moved.bin?mode=loop")), u"loop.bin"), S_OK);
    // This sink heard the completion of the redirected file, so waitEnd would return at once; the
    // wait counts errors instead.
    ASSERT_TRUE(apartment.runUntil([&] { return sink->count(DISPID_OnError) == 1; }, 30000));
    EXPECT_FALSE(std::filesystem::exists(folder / "loop.bin"));
}

TEST_F(Downloader, AFailedTransferFiresOneErrorAndLeavesNoFile)
{
    // The file must exist for the cut, 500 and stall cases to fail because of the server's mode
    // and not because nothing is there. "missing.bin" is left out on purpose.
    tn::testkit::writeFile(files / "big.bin", body(1 << 20));
    struct Case {
        std::string address;
        const char* message;
    };
    // Different causes may share a message: a cut transfer and status 500 both read as an
    // interrupted connection, and 404 reads the same whether a mode forces it or the file is
    // absent. The closed port fails before any HTTP exchange, and the stall at 0 ends through the
    // timeout.
    const std::vector<Case> cases = {
        {url("/big.bin?mode=cut"), "The download has failed (the connection was interrupted)."},
        {url("/big.bin?mode=404"), "The system cannot locate the resource specified."},
        {url("/big.bin?mode=500"), "The download has failed (the connection was interrupted)."},
        {url("/missing.bin"), "The system cannot locate the resource specified."},
        {"http://127.0.0.1:" + std::to_string(tn::testing::closedPort()) + "/x", "The attempt to connect to the Internet has failed."},
        {url("/big.bin?mode=stall&at=0"), "The operation timed out."},
    };
    for (const auto& c : cases) {
        ComPtr<Sink> sink(new Sink);
        auto control_ = control(sink);
        // One second without a byte ends the transfer here, in place of the default 60, so the
        // stall case finishes well inside the limit of waitEnd.
        control_->setTimeouts({5000, 1000});
        // The name is taken: a failed download replaces it and leaves nothing.
        tn::testkit::writeFile(folder / "got.bin", "old");
        // S_OK means only that the transfer was started. These failures show up later, on the
        // loop, and reach the page as OnError.
        ASSERT_EQ(control_->Download(utf16(c.address), u"got.bin"), S_OK) << c.address;
        ASSERT_TRUE(waitEnd(*sink)) << c.address;
        EXPECT_EQ(sink->count(DISPID_OnError), 1) << c.address;
        EXPECT_EQ(sink->count(DISPID_OnComplete), 0) << c.address;
        EXPECT_EQ(sink->events.back().text, c.message) << c.address;
        EXPECT_FALSE(std::filesystem::exists(folder / "got.bin")) << c.address;
        VARIANT_BOOL downloading = VARIANT_TRUE;
        control_->get_Downloading(&downloading);
        EXPECT_EQ(downloading, VARIANT_FALSE);
    }
    // Only http and https are fetched; the file made for it goes again.
    ComPtr<Sink> sink(new Sink);
    auto c = control(sink);
    // The scheme is rejected while Download is still running, so the failure comes back as its
    // result with an error text, and the sink hears nothing.
    EXPECT_EQ(c->Download(u"ftp://127.0.0.1/big.bin", u"ftp.bin"), INET_E_UNKNOWN_PROTOCOL);
    EXPECT_EQ(errorText(), "The protocol is not known and no pluggable protocols have been entered that match.");
    EXPECT_FALSE(std::filesystem::exists(folder / "ftp.bin"));
    EXPECT_TRUE(sink->events.empty());
}

TEST_F(Downloader, AFailedWriteEndsTheDownloadWithAnError)
{
    // Written before the limit is in force, since the limit would stop this write as well. The
    // body has 1,048,576 bytes, so 200,000 falls well inside it and the download fails with part
    // of the file on disk.
    tn::testkit::writeFile(files / "big.bin", body(1 << 20));
    {
        // Files may not grow past 200,000 bytes while this holds.
        tn::testkit::ScopedFileSizeLimit limit(200000);
        ASSERT_TRUE(limit.ok());
        ComPtr<Sink> sink(new Sink);
        auto c = control(sink);
        ASSERT_EQ(c->Download(utf16(url("/big.bin")), u"big.bin"), S_OK);
        ASSERT_TRUE(waitEnd(*sink));
        EXPECT_EQ(sink->count(DISPID_OnError), 1);
        EXPECT_EQ(sink->events.back().text, "There is not enough space on the disk.");
        EXPECT_FALSE(std::filesystem::exists(folder / "big.bin"));
    }
    // The limit went with the guard: the same download completes.
    ComPtr<Sink> sink(new Sink);
    auto c = control(sink);
    ASSERT_EQ(c->Download(utf16(url("/big.bin")), u"big.bin"), S_OK);
    ASSERT_TRUE(waitEnd(*sink));
    EXPECT_EQ(sink->count(DISPID_OnError), 0);
    EXPECT_EQ(std::filesystem::file_size(folder / "big.bin"), 1u << 20);
}

TEST_F(Downloader, AbortEndsTheDownloadAtOnceAndTheNextOneGetsNothingOfIt)
{
    // Size and seed both differ, so a byte or a count that strays from the first transfer into the
    // second is noticed.
    const std::string first = body(1 << 20, 1), second = body(100000, 2);
    tn::testkit::writeFile(files / "slow.bin", first);
    tn::testkit::writeFile(files / "quick.bin", second);
    ComPtr<Sink> sink(new Sink);
    auto c = control(sink);
    EXPECT_EQ(c->Abort(), S_OK);  // nothing runs: nothing happens
    // In pieces of 8,192 bytes the body takes 128 of them, with a pause between, so this download
    // is still running when the second one is tried and when it is aborted.
    ASSERT_EQ(c->Download(utf16(url("/slow.bin?mode=trickle&piece=8192&pause=20")), u"same.bin"), S_OK);
    // While it runs, a second download is refused and the first goes on.
    EXPECT_EQ(c->Download(utf16(url("/quick.bin")), u"other.bin"), E_FAIL);
    EXPECT_EQ(errorText(), "이미 다운로드 중인 파일이 있습니다.");
    // The busy check has to come before the file is created, or a refused call would leave an
    // empty "other.bin" behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "other.bin"));
    // Progress is reported after the write, so two events prove that the aborted file already had
    // content to delete.
    ASSERT_TRUE(apartment.runUntil([&] { return sink->count(DISPID_OnProgress) >= 2; }, 30000));

    EXPECT_EQ(c->Abort(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(folder / "same.bin"));
    VARIANT_BOOL downloading = VARIANT_TRUE;
    c->get_Downloading(&downloading);
    EXPECT_EQ(downloading, VARIANT_FALSE);
    // Events from this index on belong to the second download. Their file size must be 100,000; a
    // late one from the first would carry 1,048,576.
    const size_t before = sink->events.size();
    // The same name is used again on purpose: a late write or delete by the aborted job would hit
    // the new file and fail the last comparison.
    ASSERT_EQ(c->Download(utf16(url("/quick.bin")), u"same.bin"), S_OK);
    ASSERT_TRUE(waitEnd(*sink));
    // Let the old transfer's server side run on a while: nothing of it arrives.
    apartment.runUntil([] { return false; }, 200);
    EXPECT_EQ(sink->count(DISPID_OnComplete), 1);
    EXPECT_EQ(sink->count(DISPID_OnError), 0);
    for (size_t i = before; i < sink->events.size(); ++i) {
        if (sink->events[i].id == DISPID_OnProgress) {
            EXPECT_EQ(sink->events[i].b, int32_t(second.size()));
        }
    }
    EXPECT_EQ(tn::testkit::readFile(folder / "same.bin"), second);
}

TEST_F(Downloader, APageMayStartTheNextDownloadFromAnEventAndAbortFromProgress)
{
    tn::testkit::writeFile(files / "one.bin", body(200000, 1));
    tn::testkit::writeFile(files / "two.bin", body(300000, 2));
    ComPtr<Sink> sink(new Sink);
    auto c = control(sink);
    int completions = 0;
    sink->react = [&](const Event& e) {
        // The counter rises with each completion, but only the first one starts another download;
        // otherwise the handler would chain downloads without end.
        if (e.id == DISPID_OnComplete && ++completions == 1) {
            EXPECT_EQ(c->Download(utf16(url("/two.bin")), u"two.bin"), S_OK);
        }
    };
    ASSERT_EQ(c->Download(utf16(url("/one.bin")), u"one.bin"), S_OK);
    // Waits for the second completion, because the sink counts as ended after the first.
    ASSERT_TRUE(apartment.runUntil([&] { return completions == 2; }, 30000));
    EXPECT_EQ(tn::testkit::readFile(folder / "two.bin"), body(300000, 2));

    // Clearing the events makes the counts below belong to the third download alone.
    sink->events.clear();
    sink->react = [&](const Event& e) {
        if (e.id == DISPID_OnProgress)
            c->Abort();
    };
    ASSERT_EQ(c->Download(utf16(url("/two.bin?mode=trickle&piece=4096&pause=10")), u"three.bin"), S_OK);
    ASSERT_TRUE(apartment.runUntil([&] { return !sink->events.empty(); }, 30000));
    apartment.runUntil([] { return false; }, 100);
    // The one event is the progress whose handler called Abort. Nothing may follow it, neither
    // more progress nor a completion nor an error, although the server still had pieces to send.
    EXPECT_EQ(sink->events.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / "three.bin"));
}

TEST_F(Downloader, NamesThatLeaveTheFolderOrDoNotFitAreRefused)
{
    tn::testkit::writeFile(files / "a.bin", "abc");
    auto c = control();
    struct Case {
        BStr name;
        HRESULT result;
    };
    // The explicit length 8 keeps the NUL inside the name; without it the text would end at "nul".
    // The emoji has no form in CP949, and 256 letters are one more than the 255 bytes a file name
    // may have on Linux.
    const std::vector<Case> cases = {
        {u"", E_INVALIDARG},
        {u".", E_INVALIDARG},
        {u"..", E_INVALIDARG},
        {u"../escape.bin", E_INVALIDARG},
        {u"/tmp/abs.bin", E_INVALIDARG},
        {u"sub\\x.bin", E_INVALIDARG},
        {BStr(u"nul\0.bin", 8), E_INVALIDARG},
        {u"\U0001F600.bin", hr(0x80070459)},
        {BStr(256, u'n'), hr(0x800700CE)},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c->Download(utf16(url("/a.bin")), k.name), k.result) << utf8(k.name);
        EXPECT_FALSE(errorText().empty()) << utf8(k.name);
    }
    // One look after the loop covers all the names: a refusal comes before anything is created.
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // A folder that ends with "/" gets no second one; a Korean name is written as UTF-8.
    ComPtr<Sink> sink(new Sink);
    auto slash = control(sink);
    ASSERT_EQ(slash->put_DownloadFolder(utf16(folder.string() + "/")), S_OK);
    ASSERT_EQ(slash->Download(utf16(url("/a.bin")), u"노래.bin"), S_OK);
    ASSERT_TRUE(waitEnd(*sink));
    EXPECT_EQ(tn::testkit::readFile(folder / "노래.bin"), "abc");

    // A folder that is missing, or not absolute.
    auto missing = control();
    // Putting a folder does not test whether it exists. The missing one is noticed when Download
    // tries to create the file, while the relative one below is refused by TargetPath already;
    // both give the same code.
    ASSERT_EQ(missing->put_DownloadFolder(utf16((home / "no" / "such").string())), S_OK);
    EXPECT_EQ(missing->Download(utf16(url("/a.bin")), u"a.bin"), hr(0x80070003));
    EXPECT_EQ(errorText(), "The system cannot find the path specified.");
    ASSERT_EQ(missing->put_DownloadFolder(u"relative"), S_OK);
    EXPECT_EQ(missing->Download(utf16(url("/a.bin")), u"a.bin"), hr(0x80070003));
    std::filesystem::path path;
    // The folder has 4,095 bytes, and with "/" and "x" the path reaches 4,097, over the 4,096 of
    // PATH_MAX on Linux. The name itself is short, so it is the path check that refuses it.
    EXPECT_EQ(TargetPath(u"/" + BStr(4094, u'f'), u"x", path), hr(0x800700CE));
}

TEST_F(Downloader, TheFolderIsStoredWhenPutAndDefaultsToTheMusicFolder)
{
    auto& registry = platform::Registry::standard();
    platform::RegKey key;
    // No page is needed to read the folder, so this control has no site.
    auto fresh = makeObject<CHttpDownloader>(testModule());
    BStr value;
    ASSERT_EQ(fresh->get_DownloadFolder(&value), S_OK);
    const auto music = platform::specialFolder(platform::SpecialFolder::Music);
    EXPECT_EQ(utf8(value), music.string());
    EXPECT_TRUE(std::filesystem::is_directory(music));
    // The key still cannot be opened, which shows that handing out the music folder did not store
    // it.
    EXPECT_NE(registry.openKey(platform::HKEY_CURRENT_USER, "Software\\TAVENORA\\HttpDownloader", key), 0);

    auto c = control();
    ASSERT_EQ(c->put_DownloadFolder(u"/srv/음악"), S_OK);
    ASSERT_EQ(registry.openKey(platform::HKEY_CURRENT_USER, "Software\\TAVENORA\\HttpDownloader", key), 0);
    EXPECT_EQ(registry.readString(key, "DownloadFolder"), "/srv/음악");
    // A second control sees the folder through the registry, not through any state of the first.
    auto later = makeObject<CHttpDownloader>(testModule());
    ASSERT_EQ(later->get_DownloadFolder(&value), S_OK);
    EXPECT_EQ(utf8(value), "/srv/음악");

    // The folder dialog starts at the current folder; its choice is stored, a cancel is not.
    class Answer : public platform::DialogProvider {
    public:
        // Empty stands for a cancelled dialog.
        std::optional<std::filesystem::path> answer;
        std::string title;
        std::filesystem::path initial;
        std::optional<std::filesystem::path> pickFolder(platform::WindowHandle, const std::string& t,
                                                        const std::filesystem::path& i) override
        {
            title = t;
            initial = i;
            return answer;
        }
        std::optional<std::filesystem::path> pickOpenFile(platform::WindowHandle, const std::vector<platform::FileFilter>&,
                                                          size_t) override
        {
            return std::nullopt;
        }
    };
    auto answers = std::make_shared<Answer>();
    platform::setDialogProvider(answers);
    // No answer is set yet, so this call plays the cancel, which is a success for the caller and
    // not an error.
    EXPECT_EQ(c->SelectDownloadFolder(), S_OK);
    EXPECT_EQ(answers->title, "다운로드할 폴더를 선택해주세요.");
    // The dialog still opens at the folder put earlier.
    EXPECT_EQ(answers->initial, "/srv/음악");
    answers->answer = "/home/u/받은 음악";
    EXPECT_EQ(c->SelectDownloadFolder(), S_OK);
    EXPECT_EQ(registry.readString(key, "DownloadFolder"), "/home/u/받은 음악");
    // The provider is shared by the process, so the fake one must not stay behind for later tests.
    platform::setDialogProvider(nullptr);

    EXPECT_EQ(c->get_DownloadFolder(nullptr), E_POINTER);
    EXPECT_EQ(c->get_Downloading(nullptr), E_POINTER);
}

TEST_F(Downloader, SinksAfterAFailingOneHearNothingAndTheDownloadGoesOn)
{
    tn::testkit::writeFile(files / "a.bin", body(70000));
    ComPtr<Sink> failing(new Sink), after(new Sink);
    failing->failure = true;
    // The failing sink is connected first and the other one after it. Sinks are called in that
    // order, so the failure comes before `after` would have its turn.
    auto c = control(failing);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(c->FindConnectionPoint(DIID__IHttpDownloaderEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(after.get(), &cookie), S_OK);
    ASSERT_EQ(c->Download(utf16(url("/a.bin")), u"a.bin"), S_OK);
    // Waits on the failing sink because it is the one that hears the end; a wait on `after` would
    // run into the time limit.
    ASSERT_TRUE(waitEnd(*failing));
    EXPECT_EQ(failing->count(DISPID_OnComplete), 1);
    EXPECT_TRUE(after->events.empty());
    EXPECT_EQ(tn::testkit::readFile(folder / "a.bin"), body(70000));
}

}  // namespace
}  // namespace tn::webctl
