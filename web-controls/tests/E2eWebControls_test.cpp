// The two web controls as a page uses them: devservice serves files and takes uploads on
// loopback, tn-regsvr registers the control, tn-host plays the page (and the user's answers
// to the dialogs). Each CTest case runs one control's part.

#include "devservice/tests/RawHttp.h"
#include "platform/Registry.h"
#include "tools/testkit/TestKit.h"
#include "tools/testkit/ChildProcess.h"
#include "platform/picture/tests/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using tn::testing::ChildProcess;
using tn::testkit::TempDir;

class E2eWebControls : public ::testing::Test {
protected:
    TempDir home{"web-controls"};
    // Gives the test process the same home as its children, so the registry read below is the one
    // the control wrote to.
    tn::testkit::ScopedEnv homeEnv{"TAVENORA_HOME", home.path().string()};
    std::filesystem::path files = home / "files";
    std::filesystem::path uploads = home / "uploads";
    ChildProcess service;
    std::string port;

    void SetUp() override
    {
        std::filesystem::create_directories(files);
        std::filesystem::create_directories(uploads);
        // Port 0 lets the system pick a free port, so parallel runs do not collide; the service
        // prints the one it got.
        ASSERT_TRUE(service.start({TN_DEVSERVICE_EXE, "--address", "127.0.0.1", "--port", "0", "--files-dir",
                                   files.string(), "--upload-dir", uploads.string()},
                                  {}));
        const auto listening = service.readLine();
        // Waiting for this line also makes sure that the service is listening before a test runs
        // anything against it.
        ASSERT_TRUE(listening && listening->rfind("listening on 127.0.0.1:", 0) == 0);
        // The port is what follows the last colon, since the address is printed before it.
        port = listening->substr(listening->rfind(':') + 1);
    }

    std::vector<std::string> env() const
    {
        // Sends the control's uploads to the local service: the upload host is the loopback
        // address and the HTTP port the one just read.
        return {"TAVENORA_HOME=" + home.path().string(), "TAVENORA_MAKER_HOST=log.tavenora.example",
                "TAVENORA_UPLOAD_HOST=127.0.0.1", "TAVENORA_HTTP_PORT=" + port};
    }

    int run(const std::vector<std::string>& argv, std::vector<std::string>* lines = nullptr)
    {
        ChildProcess child;
        EXPECT_TRUE(child.start(argv, env()));
        // A child that reads its standard input sees the end at once instead of waiting.
        child.closeInput();
        // Reads the output to its end even when nobody wants the lines, so that the child cannot
        // block on a full pipe before the wait below.
        while (auto line = child.readLine())
            if (lines)
                lines->push_back(*line);
        // A child that gives no exit status within two minutes counts as -1, which fails the
        // checks for 0.
        return child.wait(120000).value_or(-1);
    }

    // Runs tn-host over the script with these options; its output lines.
    std::vector<std::string> host(const std::vector<std::string>& options, const std::vector<std::string>& script,
                                  int* status = nullptr)
    {
        std::string text;
        for (const auto& l : script)
            text += l + "\n";
        // The same file is written anew for each run, so runs have to follow one another.
        tn::testkit::writeFile(home / "script.txt", text);
        std::vector<std::string> argv{TN_HOST_EXE};
        argv.insert(argv.end(), options.begin(), options.end());
        // The script's path goes last, after the options.
        argv.push_back((home / "script.txt").string());
        std::vector<std::string> lines;
        const int s = run(argv, &lines);
        if (status)
            *status = s;
        return lines;
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + port + path; }

    static size_t find(const std::vector<std::string>& lines, const std::string& line, size_t from = 0)
    {
        // Gives lines.size() when the line is not there, which is why callers compare with
        // EXPECT_LT. The start is clamped, so a position past the end finds nothing instead of
        // reading beyond the list.
        return size_t(std::find(lines.begin() + long(std::min(from, lines.size())), lines.end(), line) - lines.begin());
    }
    static int count(const std::vector<std::string>& lines, const std::string& prefix)
    {
        // rfind with position 0 matches just at the start, so this counts lines that begin with
        // the prefix.
        return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

TEST_F(E2eWebControls, HttpDownloaderDownloadsForTheMakersPagesOnly)
{
    // tn-host creates the control by its ProgID, so it has to be registered first.
    ASSERT_EQ(run({TN_REGSVR_EXE, "/s", TN_HTTP_DOWNLOADER}), 0);
    std::string song(3 << 20, '\0');
    // i * 7 alone would repeat every 256 bytes; adding i / 1000 shifts the pattern along the file,
    // so a lost, doubled or misplaced block shows in the comparison.
    for (size_t i = 0; i < song.size(); ++i)
        song[i] = char(i * 7 + i / 1000);
    tn::testkit::writeFile(files / "song.mp3", song);
    tn::testkit::writeFile(files / "slow.mp3", song.substr(0, 1 << 20));
    // The Korean folder and file names take non-ASCII paths through the dialog, the registry and
    // the download.
    const auto chosen = home / "받은 음악";
    std::filesystem::create_directories(chosen);

    int status = -1;
    // The first download runs to its end. The second trickles, so it is still running when
    // other.mp3 is asked for and refused. Waiting for OnProgress puts the abort in the middle of
    // the transfer, and the 404 afterwards shows that the control can be used again.
    const auto lines = host({"--page-url", "http://www.tavenora.example/music/down.php", "--pick-folder", chosen.string()},
                            {"create d TavenoraAx.HttpDownloader",
                             "advise d",
                             "call d.SelectDownloadFolder",
                             "get d.DownloadFolder",
                             "call d.Download \"" + url("/song.mp3") + "\", \"노래.mp3\"",
                             "wait d.OnComplete 60",
                             "get d.Downloading",
                             "get d.DownloadedSize",
                             "get d.FileSize",
                             "call d.Download \"" + url("/slow.mp3?mode=trickle&piece=4096&pause=20") + "\", \"slow.mp3\"",
                             "call d.Download \"" + url("/song.mp3") + "\", \"other.mp3\"",
                             "wait d.OnProgress 60",
                             "call d.Abort",
                             "get d.Downloading",
                             "call d.Download \"" + url("/song.mp3?mode=404") + "\", \"gone.mp3\"",
                             "wait d.OnError 60",
                             "release d"},
                            &status);
    EXPECT_EQ(status, 0);
    std::string all;
    for (const auto& l : lines)
        all += l + "\n";
    const std::string size = std::to_string(song.size());
    const std::string folderLine = "ok d.DownloadFolder hr=0x00000000 ret=\"" + chosen.string() + "\"";
    EXPECT_LT(find(lines, "ok advise d _IHttpDownloaderEvents"), lines.size()) << all;
    EXPECT_LT(find(lines, "dialog folder -> \"" + chosen.string() + "\""), lines.size()) << all;
    EXPECT_LT(find(lines, folderLine), lines.size()) << all;
    const size_t complete = find(lines, "event d.OnComplete");
    ASSERT_LT(complete, lines.size()) << all;
    // The line right before the completion has to report the full size twice, as bytes done and
    // bytes in all, so a page's progress bar ends at its maximum.
    EXPECT_EQ(lines[complete - 1], "event d.OnProgress " + size + " " + size) << all;
    EXPECT_EQ(count(lines, "event d.OnComplete"), 1) << all;
    // Searched from the completion on, since these values count as final just after it.
    EXPECT_LT(find(lines, "ok d.Downloading hr=0x00000000 ret=0", complete), lines.size()) << all;
    EXPECT_LT(find(lines, "ok d.DownloadedSize hr=0x00000000 ret=" + size, complete), lines.size()) << all;
    EXPECT_LT(find(lines, "ok d.FileSize hr=0x00000000 ret=" + size, complete), lines.size()) << all;
    EXPECT_EQ(tn::testkit::readFile(chosen / "노래.mp3"), song);
    // A second download is refused with E_FAIL while one runs, and the control's own message
    // reaches the page.
    EXPECT_LT(find(lines, "fail d.Download hr=0x80004005 error=\"이미 다운로드 중인 파일이 있습니다.\""), lines.size()) << all;

    // Aborted in the middle of the trickle: no file, and nothing more of it.
    const size_t aborted = find(lines, "ok d.Abort hr=0x00000000");
    ASSERT_LT(aborted, lines.size()) << all;
    // The very next line already says 0: the download has ended when Abort returns, and no event
    // comes between the two calls.
    EXPECT_EQ(lines[aborted + 1], "ok d.Downloading hr=0x00000000 ret=0") << all;
    // Neither the half-received file nor the refused one may appear under its name.
    EXPECT_FALSE(std::filesystem::exists(chosen / "slow.mp3"));
    EXPECT_FALSE(std::filesystem::exists(chosen / "other.mp3"));
    // The 404 ends in one error after the abort, with no file.
    EXPECT_EQ(count(lines, "event d.OnError"), 1) << all;
    EXPECT_LT(find(lines, "event d.OnError \"The system cannot locate the resource specified.\"", aborted), lines.size())
        << all;
    // Covers the rest of the run: no late progress from the aborted transfer, and none from the
    // 404.
    for (size_t i = aborted; i < lines.size(); ++i)
        EXPECT_NE(lines[i].rfind("event d.OnProgress", 0), 0u) << lines[i];
    EXPECT_FALSE(std::filesystem::exists(chosen / "gone.mp3"));

    // The folder the user chose is the one a later page starts with.
    tn::platform::RegKey key;
    auto& registry = tn::platform::Registry::standard();
    // The host process has ended by now, so the value has to come from the registry and not from
    // the control's memory.
    ASSERT_EQ(registry.openKey(tn::platform::HKEY_CURRENT_USER, "Software\\TAVENORA\\HttpDownloader", key), 0);
    EXPECT_EQ(registry.readString(key, "DownloadFolder"), chosen.string());

    // A page of another site may neither download nor move the folder.
    const auto foreign = host({"--page-url", "http://www.tavenora.example.evil.test/"},
                              {"create d TavenoraAx.HttpDownloader", "get d.DownloadFolder",
                               "put d.DownloadFolder \"/tmp\"",
                               "call d.Download \"" + url("/song.mp3") + "\", \"evil.mp3\"", "release d"});
    // The page's host merely begins with the maker's domain, so a check that compared prefixes
    // would let it in. Reading the folder is allowed, and shows the saved one in a new process;
    // setting it and downloading give E_ACCESSDENIED.
    EXPECT_EQ(foreign, (std::vector<std::string>{"ok create d TavenoraAx.HttpDownloader", folderLine,
                                                 "fail d.DownloadFolder hr=0x80070005",
                                                 "fail d.Download hr=0x80070005", "ok release d"}));
    EXPECT_FALSE(std::filesystem::exists(chosen / "evil.mp3"));
    // The refused put must not have reached the registry either.
    EXPECT_EQ(registry.readString(key, "DownloadFolder"), chosen.string());

    // Without a page the control has no address to check; the host's line says why it failed.
    const auto pageless = host({}, {"create d TavenoraAx.HttpDownloader",
                                    "call d.Download \"" + url("/song.mp3") + "\", \"x.mp3\"", "release d"});
    // Here the error is E_INVALIDARG, not E_ACCESSDENIED: a missing address is told apart from a
    // foreign one.
    EXPECT_EQ(pageless, (std::vector<std::string>{
                            "ok create d TavenoraAx.HttpDownloader",
                            "fail d.Download hr=0x80070057 note=\"no page: the object has no page address to check; "
                            "give one with --page-url URL\"",
                            "ok release d"}));

    EXPECT_EQ(run({TN_REGSVR_EXE, "/s", "/u", TN_HTTP_DOWNLOADER}), 0);
}

TEST_F(E2eWebControls, ImageUploadSendsThreeRenditionsOfThePictureChosen)
{
    ASSERT_EQ(run({TN_REGSVR_EXE, "/s", TN_IMAGE_UPLOAD}), 0);
    // The upper-case extension and the Korean name check that neither keeps a picture from being
    // loaded.
    const auto picture = home / "사진.BMP";
    // A gradient of 1000 x 1000; dividing by 4 keeps the largest value, 999 / 4 = 249, within a
    // byte.
    tn::testkit::writeFile(picture, tn::platform::picture::testing::bmpFile(1000, 1000, [](int x, int y) {
                               return tn::platform::picture::Rgb{uint8_t(x / 4), uint8_t(y / 4), 128};
                           }));

    // The page needs no particular site; the first dialog gets the picture, the next one is cancelled.
    int status = -1;
    auto lines = host({"--page-url", "http://club.filevane.example/club7", "--pick-file", picture.string()},
                      {"create u TNImageUpload.TNImageUploadCtrl", "advise u",
                       "call u.FilevaneImageUpload \"club7\", 3", "call u.BrelioImageUpload \"club7\"", "release u"},
                      &status);
    EXPECT_EQ(status, 0);
    // A cancelled dialog is no failure of the call: hr stays 0 and the result is 0. The whole list
    // is compared, so an unexpected event or error line would show.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ok create u TNImageUpload.TNImageUploadCtrl",
                         "ok advise u _ITNImageUploadCtrlEvents",
                         "dialog file -> \"" + picture.string() + "\"",
                         "ok u.FilevaneImageUpload hr=0x00000000 ret=1",
                         "dialog file -> cancel",
                         "ok u.BrelioImageUpload hr=0x00000000 ret=0",
                         "ok release u",
                     }));
    // Asks the running service itself what it has received; it answers with one line for each
    // upload.
    auto listed = [&] { return tn::devservice::testing::Get("127.0.0.1", uint16_t(std::stoi(port)), "/devservice/uploads").body; };
    std::string uploadsSeen = listed();
    std::vector<std::string> rows;
    for (size_t at = 0; at < uploadsSeen.size();) {
        const size_t nl = uploadsSeen.find('\n', at);
        rows.push_back(uploadsSeen.substr(at, nl - at));
        at = nl + 1;
    }
    ASSERT_EQ(rows.size(), 3u) << uploadsSeen;
    // At 1000 x 1000 the picture is over the first rendition's byte limit and shrinks to 923 x
    // 923. The other two are fixed boxes, filled to the edge with white where the square picture
    // does not reach.
    const std::pair<int, int> sizes[] = {{923, 923}, {200, 150}, {78, 58}};
    for (int i = 0; i < 3; ++i) {
        const std::string jpeg = tn::testkit::readFile(uploads / (std::to_string(i + 1) + ".jpg"));
        // A row holds the script, the kind, FileInfo, the file name and the size received.
        // FileInfo names the source's 1000 x 1000 although the first JPEG is 923 x 923, and its
        // size must match the file the service stored.
        const std::string expected = "/brelio/CFilevaneIO.cgi " + std::to_string(i + 1) + " club7|xoq|3|xoq|" +
                                     std::to_string(jpeg.size()) + "|xoq|1000|xoq|1000 anything " + std::to_string(jpeg.size());
        EXPECT_EQ(rows[size_t(i)], expected);
        const auto decoded = tn::platform::picture::testing::readJpeg(jpeg);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, sizes[i].first);
        EXPECT_EQ(decoded->height, sizes[i].second);
    }

    // A playlist's picture: two renditions.
    lines = host({"--pick-file", picture.string()},
                 {"create u TNImageUpload.TNImageUploadCtrl", "call u.BrelioPLImageUpload \"alice\", 3", "release u"});
    EXPECT_EQ(lines[2], "ok u.BrelioPLImageUpload hr=0x00000000 ret=1");
    uploadsSeen = listed();
    // Kinds 5 and 6 with the sequence number 3, sent to the script for playlists and not to the
    // one the club upload used.
    EXPECT_NE(uploadsSeen.find("/brelio/CFileIO.cgi 5 alice|xoq|3|xoq|"), std::string::npos) << uploadsSeen;
    EXPECT_NE(uploadsSeen.find("/brelio/CFileIO.cgi 6 alice|xoq|3|xoq|"), std::string::npos) << uploadsSeen;
    // Three rows from the first run and two from this one; the cancelled dialog added none.
    EXPECT_EQ(std::count(uploadsSeen.begin(), uploadsSeen.end(), '\n'), 5);

    // Unregistering has to succeed as well, so the test covers the control's whole life.
    EXPECT_EQ(run({TN_REGSVR_EXE, "/s", "/u", TN_IMAGE_UPLOAD}), 0);
}

}  // namespace
