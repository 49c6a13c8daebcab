#pragma once
// lumeo without its window: a recorder in place of the mixer, a view that counts what it is
// asked, posted calls run at once, a store of its own (TAVENORA_HOME) and song files in a
// temporary folder.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "sharing/tests/Mp3Fixtures.h"
#include "standalone-player/CPlaylist.h"
#include "standalone-player/LumeoCore.h"
#include "tools/testkit/TestKit.h"

namespace tn::lumeo::testing {

// Notes every engine call as a word and its path.
class RecorderEngine : public PlayerEngine {
public:
    void QueuePlay(const std::string& p) override { note("play " + p); }
    void QueueStopAndPlay(const std::string& p) override { note("stop-and-play " + p); }
    void QueueCrossfadeOut() override { note("crossfade-out"); }
    void QueueFadeOut() override { note("fade-out"); }
    void QueueCrossfadeTo(float s, const std::string& p) override { note("crossfade-to " + std::to_string(int(s)) + " " + p); }
    void RunCommands() override { note("run"); }
    void StopNow() override { note("stop-now"); }
    int Rename(const std::string& p) override {
        note("rename " + p);
        return 1;
    }
    void WaitRamps() override { note("wait-ramps"); }
    float Position() const override { return position; }

    // The calls since the last look.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

    float position = 0.0f;

private:
    void note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class RecorderView : public PlayerView {
public:
    void RedrawList() override { ++lists; }
    void RedrawSongInfo() override { ++songInfos; }
    void ShowTime(const TimeDigits& d) override { time = d; }
    void ShowMainWindow() override { ++mainWindows; }
    void ShowPlaylistPage() override { ++playlistPages; }
    void NextPlugin() override { ++plugins; }

    int redraws() const { return lists + songInfos; }
    void reset() { lists = songInfos = mainWindows = playlistPages = plugins = 0; }

    int lists = 0, songInfos = 0, mainWindows = 0, playlistPages = 0, plugins = 0;
    TimeDigits time{};
};

// A short MPEG-1 Layer III file (128 kbit/s, 44.1 kHz), with an ID3v1 tag when given a title.
inline std::string SongBytes(int frames, const std::string& title = {}, const std::string& artist = {}) {
    std::string bytes = fixtures::Frames(fixtures::Header{}, 417, size_t(frames) * 417, uint32_t(frames + title.size()));
    if (!title.empty() || !artist.empty()) bytes += fixtures::Id3v1(title, artist, "Album", 0, 3, 12);
    return bytes;
}

// A playlist over a recorder, its calls to the UI thread run at once.
class PlaylistFixture : public ::testing::Test {
protected:
    PlaylistFixture() {
        list.SetEngine(&engine);
        list.SetView(&view);
        list.SetPoster([](std::function<void()> fn) { fn(); });
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Writes a song and returns its path.
    std::string Song(const std::string& name, int frames = 20) {
        testkit::writeFile(dir / name, SongBytes(frames));
        return Path(name);
    }

    // Entries "a.mp3", "b.mp3", ... (files that exist), without tags.
    void Entries(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string name = i < 26 ? std::string(1, char('a' + i)) : "x" + std::to_string(i);
            ASSERT_EQ(list.AddFile(Song(name + ".mp3"), false), 1);
        }
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (int i = 0; i < list.Count(); ++i) out.push_back(list.Entry(i).name);
        return out;
    }

    testkit::TempDir dir{"lumeo-list"};
    RecorderEngine engine;
    RecorderView view;
    CPlaylist list;
};

}  // namespace tn::lumeo::testing
