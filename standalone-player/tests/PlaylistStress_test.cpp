// The playlist under the real mixer: songs a few frames long end block after block on the
// mixer's thread (OnSoundEvent, under the deck lock) while this thread, the UI thread, removes,
// adds, steps and sends ":d". Built again with ThreadSanitizer by the test command.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "platform/Thread.h"
#include "standalone-player/LumeoEngine.h"
#include "standalone-player/tests/LumeoFixture.h"

namespace tn::lumeo::testing {
namespace {

TEST(PlaylistStress, EndsOfSongsRaceRemovalsAndDeletes) {
    testkit::TempDir dir("lumeo-stress");
    testkit::ScopedEnv home("TAVENORA_HOME", dir.path().string());
    testkit::ScopedEnv sink("TAVENORA_AUDIO", "null:unpaced");
    std::vector<std::string> songs;
    for (int i = 0; i < 12; ++i) {
        songs.push_back((dir / ("s" + std::to_string(i) + ".mp3")).string());
        testkit::writeFile(songs.back(), SongBytes(3 + i % 4));
    }
    platform::UiDispatcher& ui = platform::UiDispatcher::instance();
    ui.bindCurrentThread();
    LumeoCore core(LumeoPaths{dir.path(), dir.path() / "data"});
    RecorderView view;
    core.SetView(&view);
    std::atomic<int> ends{0};
    core.StartMixer(std::make_unique<LumeoEngine>([&](int kind, bool deck0, int value) {
        if (kind == CPlaylist::kDeckEnded) ++ends;
        return core.Playlist().OnSoundEvent(kind, deck0, value);
    }));
    CPlaylist& list = core.Playlist();
    list.SetPlayModes(CPlaylist::kPlayAll, true, false);

    std::mt19937 random(7);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end || ends < 50) {
        ASSERT_LT(rounds, 1000000);
        ++rounds;
        const std::string& song = songs[random() % songs.size()];
        switch (random() % 9) {
        case 0:
        case 1: list.AddFile(song, false); break;
        case 2: core.DispatchCommand(":d " + song); break;
        case 3:
            list.SetSelected(int(random() % 16), true);
            list.RemoveSelected();
            break;
        case 4: list.PlayNext(); break;
        case 5: list.PlayCurrent(); break;
        case 6: list.SetPlayModes(int(random() % 3), true, random() % 2 != 0); break;
        case 7: core.DispatchCommand(":f " + song); break;
        default: list.MoveSelectedUp(1); break;
        }
        if (list.Count() > 40) list.ClearPlaylist();
        ui.pump();
        // Room for the songs to end between the UI's changes.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const int current = list.Current();
        ASSERT_TRUE(current >= -1 && current < list.Count()) << current << " of " << list.Count();
    }
    core.StopMixer();
    ui.pump();
    EXPECT_GE(ends.load(), 50);
    std::printf("%d rounds, %d ends of songs\n", rounds, ends.load());
    core.SetView(nullptr);
}

}  // namespace
}  // namespace tn::lumeo::testing
