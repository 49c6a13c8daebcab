#include "setup/tests/SetupTestKit.h"

#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "setup/RunLog.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

namespace tn::setuptest {

namespace fs = std::filesystem;

// Writes the entries in the given order and returns true only if every step worked. After a
// failure the remaining entries are skipped through the short-circuit on ok, but the archive is
// still closed to release its handle.
bool WriteZip(const fs::path& path, const std::vector<ZipSpec>& entries)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipSpec& e : entries) {
        zip_fileinfo info{};
        info.dosDate = e.dosDate;
        // A trailing slash makes an entry a folder, unless it is marked as a symlink; a symlink's
        // content is its target path.
        const uint32_t type = e.symlink ? S_IFLNK : (!e.name.empty() && e.name.back() == '/') ? S_IFDIR : S_IFREG;
        // The Unix type and mode sit in the upper 16 bits and the DOS folder bit in the lower
        // ones: a regular file with mode 0644 gives 0x81A40000, a folder with 0755 gives
        // 0x41ED0010.
        info.external_fa = uLong((type | e.mode) << 16) | (type == S_IFDIR ? 0x10 : 0);
        // The high byte 3 declares a Unix origin, which tells readers to take the upper attribute
        // bits as a mode; 20 stands for zip format 2.0.
        const uLong madeOnUnix = (3 << 8) | 20;
        // Bit 11 declares the name to be UTF-8. Without it the same bytes are written and the
        // reader must choose the encoding.
        const uLong utf8Flag = e.utf8 ? (1 << 11) : 0;
        // The negative window size selects raw deflate without a zlib header, as zip entries
        // require.
        ok = ok && zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                           Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                           nullptr, 0, madeOnUnix, utf8Flag, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, e.content.data(), unsigned(e.content.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose comes first in the condition so that it runs even when ok is false.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Takes calendar numbers and converts them to tm's offsets: 2008 and 10 become 108 and 9. The
// weekday and day of the year stay zero, and -1 leaves daylight saving undetermined.
std::tm LocalTm(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return t;
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::u16string Wide(const std::string& utf8)
{
    return platform::utf8ToUtf16(utf8).value_or(u"");
}

std::string StoreValue(platform::RegKey root, const std::string& path, const std::string& name)
{
    platform::Registry& store = platform::Registry::standard();
    platform::RegKey key;
    platform::RegValue value;
    if (store.openKey(root, path, key) != platform::ERROR_SUCCESS ||
        store.getValue(key, name, value) != platform::ERROR_SUCCESS)
        return "<none>";
    return value.type == platform::REG_DWORD ? "dword " + std::to_string(store.readDword(key, name)) : value.data;
}

// Ends the started children even when a test leaves early through a failed assertion.
Processes::~Processes()
{
    for (auto& p : *this)
        p->terminate(3000);
}

// The list owns the process through a pointer, so the returned reference stays valid when later
// starts make the list grow.
platform::Process& Processes::start(const std::vector<std::string>& argv)
{
    push_back(std::make_unique<platform::Process>());
    back()->spawn(argv);
    return *back();
}

// Asks at least once, even with a zero bound, and asks again after each sleep before looking at
// the clock. It can overrun the bound by one sleep plus one call of done.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// On a timeout the work is not stopped: the detached thread runs on, so whatever the work refers
// to must outlive this call. The flag is shared for the same reason, as the thread may set it
// after the return.
bool EndsWithin(std::function<void()> work, std::chrono::milliseconds bound)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([work = std::move(work), done] {
        work();
        *done = true;
    }).detach();
    return WaitUntil([&] { return done->load(); }, bound);
}

// Splits each line at its first two tabs into id, answer and text; further tabs stay in the text.
// With only one tab the text is empty, and an unreadable file gives no lines.
std::vector<PromptLine> ReadPromptLog(const fs::path& path)
{
    std::vector<PromptLine> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        PromptLine p;
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        p.id = line.substr(0, a);
        p.answer = line.substr(a + 1, b - a - 1);
        p.text = b == std::string::npos ? std::string() : line.substr(b + 1);
        lines.push_back(p);
    }
    return lines;
}

setup::BoxAnswer FakeUi::MessageBox(std::string_view id, const std::string& text, const std::string& caption,
                                    setup::BoxButtons buttons, setup::BoxOwner owner)
{
    // Setup texts arrive in code page 949 and are kept as UTF-8, so tests can compare them with
    // plain literals; text that does not convert is kept raw.
    boxes.push_back({std::string(id), platform::cp949ToUtf8(text).value_or(text), caption, owner});
    if (buttons == setup::BoxButtons::Ok)
        return setup::BoxAnswer::Ok;
    // Without a prepared "yes" for this id the answer is No.
    const auto it = answers.find(std::string(id));
    return it != answers.end() && it->second == "yes" ? setup::BoxAnswer::Yes : setup::BoxAnswer::No;
}

int FakeUi::InstallPrompt(const std::string&, const std::string&)
{
    dialogs.push_back("prompt");
    // Unlike the message boxes, an unprepared prompt counts as accepted. Asking count first keeps
    // operator[] from adding an empty entry.
    return !answers.count("prompt") || answers["prompt"] == "ok" ? 1 : 2;
}

int FakeUi::Agreement(const std::string&, const std::string&)
{
    dialogs.push_back("agree");
    return !answers.count("agree") || answers["agree"] == "ok" ? 1 : 2;
}

void FakeUi::SetStatus(const std::string& text)
{
    statuses.push_back(platform::cp949ToUtf8(text).value_or(text));
    // Called after the text is stored, so a test can act in the middle of a run and already find
    // this status in the list.
    if (onStatus)
        onStatus(statuses.back());
}

void FakeUi::StepProgress(int step)
{
    // Stops at 100: a step of 10 from 95 records 100, and further steps record 100 again.
    position_ = std::min(100, position_ + step);
    positions.push_back(position_);
}

std::vector<std::string> FakeUi::boxIds() const
{
    std::vector<std::string> ids;
    for (const Box& b : boxes)
        ids.push_back(b.id);
    return ids;
}

// Like the other steps here, notes its name in calls, which keeps the order across steps, and
// returns the result the test chose.
bool FakeSteps::AddToUserPath(setup::CTNInstall&)
{
    calls.push_back("path");
    return path;
}

bool FakeSteps::WriteProductRegistry(setup::CTNInstall&)
{
    calls.push_back("registry");
    return registry;
}

bool FakeSteps::CreateShortcuts(setup::CTNInstall&)
{
    calls.push_back("shortcuts");
    return shortcuts;
}

void FakeSteps::AddFirewallRule(setup::CTNInstall&, const setup::InstallItem& item)
{
    calls.push_back("firewall " + platform::utf16ToUtf8(item.name).value_or(""));
}

SetupTest::SetupTest()
{
    // Port 0 lets the system pick a free port, so the service must be running before its port is
    // read below. A constructor cannot use the ASSERT macros, hence EXPECT.
    EXPECT_TRUE(service.start("127.0.0.1", 0));
    service.files().setFolder(files.path());
    makerHost.emplace("TAVENORA_MAKER_HOST", "127.0.0.1");
    httpPort.emplace("TAVENORA_HTTP_PORT", std::to_string(service.port()));
    // The log keeps every line of a test, after a mark of its own.
    setup::RunLog::instance().SetMaxLines(1000);
    marker = "test " + home.path().filename().string();
    // The log instance is shared by all tests in the process. This line separates earlier entries
    // from this test's, and the raised limit above keeps it from being pushed out.
    setup::WriteLog(marker);
}

SetupTest::~SetupTest()
{
    service.stop();
}

std::string SetupTest::url(const std::string& name) const
{
    return "http://127.0.0.1:" + std::to_string(service.port()) + "/" + name;
}

// Must match the root and install path that writeDescription puts into the XML.
fs::path SetupTest::installDir() const
{
    return platform::specialFolder(platform::SpecialFolder::ProgramFiles) / "Tavenora";
}

// Attributes and children go in unescaped, so callers pass finished XML. The temporary stream
// closes at the end of the statement, which leaves the file complete on return.
void SetupTest::writeDescription(const std::string& name, const std::string& attributes, const std::string& children)
{
    std::ofstream(files.path() / name) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       << "<setup setupName=\"" << kSetupName
                                       << "\" rootInstallPath=\"CSIDL_PROGRAM_FILES\" installPath=\"Tavenora\" regPath=\""
                                       << kRegPath << "\" " << attributes << ">\n"
                                       << children << "</setup>\n";
}

// An empty argument writes nothing, so a value set earlier stays; the key itself is created in
// either case.
void SetupTest::setInstalled(const std::string& version, const std::string& agreeVersion)
{
    auto& store = platform::Registry::standard();
    platform::RegKey key;
    ASSERT_EQ(platform::ERROR_SUCCESS, store.createKey(platform::HKEY_LOCAL_MACHINE, kRegPath, key));
    if (!version.empty())
        store.setString(key, "VERSION", version);
    if (!agreeVersion.empty())
        store.setString(key, "AGREEVERSION", agreeVersion);
}

// Returns the messages after the last marker, without stamps and in UTF-8, or nothing if the
// marker is not found.
std::vector<std::string> SetupTest::logSince() const
{
    std::vector<std::string> lines;
    bool after = false;
    for (const std::string& line : setup::RunLog::instance().Texts()) {
        const size_t open = line.find(" - [");
        // The opening " - [" takes 4 characters and the closing bracket 1. For "2008-10-21 16:01 5
        // - [Setup Successed]", open is 18 and the length 38 - 18 - 5 = 15. Searching from the
        // front leaves a later " - [" inside the message intact.
        const std::string message = open == std::string::npos ? line : line.substr(open + 4, line.size() - open - 5);
        if (message == marker) {
            lines.clear();
            after = true;
        } else if (after) {
            lines.push_back(platform::cp949ToUtf8(message).value_or(message));
        }
    }
    return lines;
}

// Counts lines, not occurrences: a line holding the needle twice adds one.
int SetupTest::logCount(const std::string& needle) const
{
    int n = 0;
    for (const std::string& line : logSince())
        n += line.find(needle) != std::string::npos;
    return n;
}

fs::path TestProgram()
{
    return TN_SETUP_TEST_PROGRAM;
}

fs::path TestLibrary()
{
    return TN_SETUP_TEST_LIBRARY;
}

fs::path RegsvrFolder()
{
    return fs::path(TN_REGSVR).parent_path();
}

// The process id keeps test programs running side by side from using the same name; within one
// process the result stays the same.
std::string PidName(const std::string& stem, const std::string& extension)
{
    return stem + std::to_string(::getpid()) + extension;
}

}  // namespace tn::setuptest
