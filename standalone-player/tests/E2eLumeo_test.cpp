// End to end: the program bin/lumeo in processes of its own, offscreen, over the paced null
// device (or the WAV sink), with songs tn-music and lame made. A second copy hands its command
// line over the window bus; the running copy plays, renames and lets go of files as /proc shows;
// quits write the list and the settings that the next start comes back to; "/c" starts afresh.

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "audio/mpeg/CDecMP3.h"
#include "audio/mpeg/Pcm16.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/WavFormat.h"
#include "platform/WinBus.h"
#include "sharing/CMP3Tag.h"
#include "sharing/tests/Mp3Fixtures.h"
#include "shell/PlayerCommand.h"
#include "standalone-player/FileTypes.h"
#include "standalone-player/LumeoSettings.h"
#include "tools/testkit/TestKit.h"

namespace tn::lumeo {
namespace {

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& done) { return testkit::eventually(done, 20000); }

// The files a process has open, by their real paths.
std::set<std::string> OpenFiles(pid_t pid) {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (!ec) out.insert(target.string());
    }
    return out;
}

class E2eLumeo : public ::testing::Test {
protected:
    E2eLumeo() { fs::create_directories(music); }

    ~E2eLumeo() override {
        for (auto& p : running) p->terminate(10000);
    }

    // A song of `seconds` from tn-music and lame.
    fs::path MakeSong(const std::string& name, int seed, int seconds) {
        const fs::path wav = home / (name + ".wav");
        const fs::path mp3 = music / name;
        EXPECT_TRUE(fixtures::Run({TN_MUSIC_EXE, wav.string(), std::to_string(seed), std::to_string(seconds)}));
        EXPECT_TRUE(fixtures::Run({"lame", "--quiet", "-b", "128", wav.string(), mp3.string()}));
        return fs::canonical(mp3);
    }

    // bin/lumeo with these arguments, in the music folder; not waited for.
    platform::Process& Start(const std::vector<std::string>& args, platform::SpawnOptions options = {}) {
        std::vector<std::string> argv{TN_LUMEO_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        options.workingDir = music.string();
        options.stderrPath = (home / "stderr.txt").string();
        options.appendOutput = true;
        running.push_back(std::make_unique<platform::Process>());
        EXPECT_TRUE(running.back()->spawn(argv, options)) << running.back()->lastError();
        return *running.back();
    }
    // A second copy's exit status.
    int Run(const std::vector<std::string>& args) {
        platform::Process& p = Start(args);
        return p.waitFor(30000).value_or(-1);
    }
    // The window of the running copy, and its process.
    pid_t WindowPid() {
        pid_t pid = 0;
        WaitUntil([&] {
            const auto info = platform::GetWindowInfo(platform::FindWindow("lumeo"));
            pid = info ? info->pid : 0;
            return pid != 0;
        });
        return pid;
    }
    int BusWindows() {
        int n = 0;
        for (const auto& e : fs::directory_iterator(platform::WinBusFolder()))
            n += e.path().filename().string().rfind("lumeo.", 0) == 0;
        return n;
    }
    bool Plays(pid_t pid, const fs::path& file) {
        return WaitUntil([&] { return OpenFiles(pid).count(file.string()) > 0; });
    }
    std::string History() { return testkit::readFile(home / "data" / "lumeo" / "HISTORY.PLA"); }
    int StoredDword(const std::string& name) {
        platform::RegKey key;
        if (platform::Registry::standard().openKey(platform::HKEY_CURRENT_USER, kSettingsKey, key) != 0) return -999;
        return int(platform::Registry::standard().readDword(key, name, uint32_t(-999)));
    }

    testkit::TempDir dir{"e2e-lumeo"};
    fs::path home = fs::canonical(dir.path());
    fs::path music = home / "music";
    testkit::ScopedEnv env{"TAVENORA_HOME", home.string()};
    std::vector<std::unique_ptr<platform::Process>> running;
};

TEST_F(E2eLumeo, SecondCopiesDriveTheRunningOneAndQuitsKeepItsState) {
    if (!fixtures::HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
    const fs::path song = MakeSong("evening.mp3", 3, 20);
    platform::Process& first = Start({});
    const pid_t pid = WindowPid();
    ASSERT_NE(pid, 0) << testkit::readFile(home / "stderr.txt");

    // A relative path: the second copy ends at once, the first plays the song.
    EXPECT_EQ(Run({"evening.mp3"}), 0);
    EXPECT_EQ(BusWindows(), 1);
    EXPECT_TRUE(Plays(pid, song));

    // A download in progress plays under its ".TAVE" name and is renamed while it plays.
    const fs::path tave = music / "night.mp3.TAVE";
    fs::copy_file(song, tave);
    EXPECT_EQ(Run({":f", "night.mp3.TAVE"}), 0);
    ASSERT_TRUE(Plays(pid, tave));
    EXPECT_EQ(Run({":r", tave.string()}), 0);
    const fs::path landed = music / "night.mp3";
    EXPECT_TRUE(fs::exists(landed));
    EXPECT_FALSE(fs::exists(tave));
    EXPECT_EQ(OpenFiles(pid).count(landed.string()), 1u);  // read on under the new name, at once

    // The main program's ":d" returns once the file is closed.
    EXPECT_TRUE(PlayerDropFile(landed.string()));
    EXPECT_EQ(OpenFiles(pid).count(landed.string()), 0u);
    const platform::HWND window = platform::FindWindow("lumeo");

    // A screen-mode command restarts the player in its process: it saves, starts again from
    // what it saved, and keeps its window.
    ASSERT_TRUE(platform::PostMessage(window, platform::WM_COMMAND, 40060));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(home / "data" / "lumeo" / "HISTORY.PLA"); }));
    EXPECT_EQ(History(), "VERSION 10\r\nADD " + song.string() + "\r\n");
    EXPECT_EQ(platform::SendCopyData(window, window, 0, ":p"), 1);  // handled once the restart is done
    EXPECT_TRUE(Plays(pid, song));
    EXPECT_EQ(platform::FindWindow("lumeo"), window);

    // A path of 300 bytes is more than the channel takes: refused, and said so.
    EXPECT_EQ(Run({"/" + std::string(299, 'p')}), 1);
    EXPECT_EQ(platform::SendCopyData(window, window, 0, std::string(255, 'x')), 0);

    // The quit message: exit 0, the list and settings written.
    ASSERT_TRUE(platform::PostMessage(window, platform::WM_QUIT));
    EXPECT_EQ(first.waitFor(30000), 0);
    EXPECT_EQ(History(), "VERSION 10\r\nADD " + song.string() + "\r\n");
    EXPECT_EQ(StoredDword("PLAYLISTCURRENTSONG"), 0);
    EXPECT_EQ(BusWindows(), 0);

    // A new start comes back to that song, and ":p" plays it; SIGTERM quits the same way.
    platform::Process& again = Start({});
    const pid_t second = WindowPid();
    ASSERT_NE(second, 0);
    EXPECT_EQ(Run({":p"}), 0);
    EXPECT_TRUE(Plays(second, song));
    EXPECT_EQ(Run({":a", "evening.mp3"}), 0);
    ASSERT_TRUE(again.kill(SIGTERM));
    EXPECT_EQ(again.waitFor(30000), 0);
    EXPECT_EQ(History(), "VERSION 10\r\nADD " + song.string() + "\r\nADD " + song.string() + "\r\n");
    EXPECT_EQ(StoredDword("PLAYLISTTOPINDEX"), 0);
}

TEST_F(E2eLumeo, TwoCopiesStartedAtOnceMakeOneWindowThatPlays) {
    if (!fixtures::HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
    const fs::path song = MakeSong("both.mp3", 4, 20);
    platform::Process& a = Start({});
    platform::Process& b = Start({"both.mp3"});
    // One of them holds the start; the other waits for its window and hands over (an empty
    // command line hands nothing) and ends with 0.
    ASSERT_TRUE(testkit::eventually([&] { return !a.isRunning() || !b.isRunning(); }, 30000));
    platform::Process& window = a.isRunning() ? a : b;
    platform::Process& other = a.isRunning() ? b : a;
    EXPECT_EQ(other.waitFor(1000), 0);
    EXPECT_EQ(WindowPid(), window.pid());
    EXPECT_EQ(BusWindows(), 1);
    EXPECT_TRUE(Plays(window.pid(), song));
    ASSERT_TRUE(platform::PostMessage(platform::FindWindow("lumeo"), platform::WM_QUIT));
    EXPECT_EQ(window.waitFor(30000), 0);
}

// The window is on the bus from before its start; what it is sent meanwhile waits for the start
// to end, so a second copy's command comes after the first copy's own command line.
TEST_F(E2eLumeo, ACommandSentWhileTheWindowStartsRunsAfterItsCommandLine) {
    if (!fixtures::HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
    const fs::path song = MakeSong("first.mp3", 6, 20);
    platform::Process& first = Start({"first.mp3"});
    platform::HWND window = 0;
    ASSERT_TRUE(testkit::eventually([&] { return (window = platform::FindWindow("lumeo")) != 0; }, 20000, 1));
    // Stop and clear, after the song the command line put in and played.
    EXPECT_EQ(platform::SendCopyData(window, window, 0, ":c"), 1);
    EXPECT_TRUE(WaitUntil([&] { return OpenFiles(first.pid()).count(song.string()) == 0; }));
    ASSERT_TRUE(platform::PostMessage(window, platform::WM_QUIT));
    EXPECT_EQ(first.waitFor(30000), 0);
    EXPECT_EQ(History(), "VERSION 10\r\n");
}

TEST_F(E2eLumeo, FromAnEmptyStartTheWavSinkGetsTheDecodersSamplesThenSilence) {
    if (!fixtures::HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
    const fs::path song = MakeSong("tune.mp3", 5, 4);
    const fs::path wav = home / "out.wav";
    platform::SpawnOptions sink;
    sink.env = {{"TAVENORA_AUDIO", "wav:" + wav.string()}};
    platform::Process& first = Start({"tune.mp3"}, sink);
    const pid_t pid = WindowPid();
    ASSERT_NE(pid, 0);

    // The decoder's 16-bit samples (tn-decode's, a mono song's each given to both channels).
#ifdef TN_DECODE_EXE
    ASSERT_TRUE(fixtures::Run({TN_DECODE_EXE, song.string(), (home / "ref.pcm").string()}));
    std::string expected = testkit::readFile(home / "ref.pcm");
#else
    std::string expected;
    {
        CDecMP3 dec;
        ASSERT_TRUE(dec.Open(song.c_str()));
        std::vector<float> frame(CDecMP3::kFrameFloats);
        std::vector<int16_t> pcm(CDecMP3::kFrameFloats);
        for (int bytes; (bytes = dec.DecodeFrame(frame.data())) != 0;) {
            if (bytes < 0) continue;
            const size_t n = size_t(bytes) / 8 * size_t(dec.Header().channels);
            StereoToPcm16(frame.data(), size_t(bytes) / 8, dec.Header().channels, pcm.data());
            expected.append(reinterpret_cast<const char*>(pcm.data()), n * 2);
        }
    }
#endif
    if (ReadSongStreamInfo(song.string()).channels == 1) {
        std::string stereo;
        for (size_t i = 0; i + 1 < expected.size(); i += 2) stereo += expected.substr(i, 2) + expected.substr(i, 2);
        expected = stereo;
    }
    ASSERT_GT(expected.size(), 300000u);

    // The sink is written at once (not paced); the output closes after the song.
    std::string bytes;
    ASSERT_TRUE(WaitUntil([&] {
        bytes = fs::exists(wav) ? testkit::readFile(wav) : std::string();
        const auto header = platform::parseWavHeader(bytes);
        return header && header->dataBytes >= expected.size();
    }));
    ASSERT_TRUE(platform::PostMessage(platform::FindWindow("lumeo"), platform::WM_QUIT));
    EXPECT_EQ(first.waitFor(30000), 0);
    bytes = testkit::readFile(wav);
    const auto header = platform::parseWavHeader(bytes);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->format == (platform::PcmFormat{44100, 2, 16}));
    const std::string data = bytes.substr(platform::kWavHeaderBytes, header->dataBytes);
    ASSERT_GE(data.size(), expected.size());
    EXPECT_TRUE(data.compare(0, expected.size(), expected) == 0) << "the sound differs";
    EXPECT_EQ(data.find_first_not_of('\0', expected.size()), std::string::npos) << "sound after the song";
    EXPECT_LT(data.size() - expected.size(), size_t(6464 * 2));  // the rest of the last block
}

TEST_F(E2eLumeo, SlashCQuitsTheRunningCopyAndStartsAfreshKeepingTheAssociations) {
    if (!fixtures::HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
    MakeSong("song.mp3", 2, 3);
    platform::Process& first = Start({"song.mp3"});
    const pid_t old = WindowPid();
    ASSERT_NE(old, 0);
    AssociateExtension(".MP3");

    platform::Process& fresh = Start({"/c"});
    EXPECT_EQ(first.waitFor(30000), 0);
    pid_t now = 0;
    ASSERT_TRUE(WaitUntil([&] {
        now = WindowPid();
        return now != 0 && now != old;
    }));
    EXPECT_EQ(now, fresh.pid());
    // The window is on the bus from before its start; a message waits until the start is over.
    const platform::HWND window = platform::FindWindow("lumeo");
    EXPECT_EQ(platform::SendCopyData(window, window, 0, ":w"), 1);
    // The old copy saved its current song before its window went; "/c" deleted the key only
    // after that, so the new start wrote the default.
    EXPECT_EQ(StoredDword("PLAYLISTCURRENTSONG"), -1);
    EXPECT_EQ(ReadExtensionClass(".MP3"), std::optional<std::string>(kFileClass));
    EXPECT_NE(testkit::readFile(home / "desktop" / "lumeo.desktop").find("Name=lumeo"), std::string::npos);
    platform::RegKey command;
    EXPECT_EQ(platform::Registry::standard().openKey(platform::HKEY_CLASSES_ROOT, "lumeo.FILE\\Shell\\Open\\Command", command), 0);
    EXPECT_EQ(BusWindows(), 1);
    ASSERT_TRUE(platform::PostMessage(window, platform::WM_QUIT));
    EXPECT_EQ(fresh.waitFor(30000), 0);
}

TEST_F(E2eLumeo, WithoutASkinLayoutOrWithAnUnsayableNameItEndsWithOne) {
    // The program in a folder of its own without "skin/": it names what it looked for and ends
    // before any window exists.
    const fs::path bare = home / "bare";
    fs::create_directories(bare);
    for (const char* program : {"lumeo", "lumeo-window"})
        fs::copy_file(fs::path(TN_LUMEO_EXE).parent_path() / program, bare / program);
    platform::Process p;
    platform::SpawnOptions options;
    options.stderrPath = (home / "bare.txt").string();
    ASSERT_TRUE(p.spawn({(bare / "lumeo").string()}, options));
    EXPECT_EQ(p.waitFor(30000), 1);
    const std::string said = testkit::readFile(home / "bare.txt");
    EXPECT_NE(said.find(bare.string() + "/skin/default/ui.txt"), std::string::npos) << said;
    EXPECT_EQ(platform::FindWindow("lumeo"), 0u);
    EXPECT_EQ(BusWindows(), 0);

    // A name the player's code page cannot hold is refused before anything else.
    EXPECT_EQ(Run({"\xF0\x9F\x8E\xB5.mp3"}), 1);
    EXPECT_NE(testkit::readFile(home / "stderr.txt").find("CP949"), std::string::npos);
}

}  // namespace
}  // namespace tn::lumeo
