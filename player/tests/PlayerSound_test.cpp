// The player page over the real engine: a song made by lame plays to the WAV sink through the
// timer as the window runs it, and the sound is the decoder's samples exactly.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/WavFormat.h"
#include "player/tests/PlayerFixture.h"

namespace tn::playertest {
namespace {

TEST(PlayerSound, ASongPlaysToTheEndAndTheListStopsOnItsLastRow) {
    if (!fixtures::HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
    testkit::TempDir dir("tn-player-sound");
    fixtures::WriteSineWav(dir / "tone.wav", 1.5, 44100, 2);
    const std::string song = (dir / "tone.mp3").string();
    ASSERT_TRUE(fixtures::Run({"lame", "--quiet", "-b", "128", (dir / "tone.wav").string(), song}));
    const std::string wav = (dir / "out.wav").string();
    testkit::ScopedEnv sink("TAVENORA_AUDIO", "wav:" + wav);

    PlayerController player(nullptr);
    player::SoundEngine engine([&player](int kind, int slot) { player.OnSoundEvent(kind, slot); });
    player.setEngine(&engine);
    player.AddPlaylistEntry(song, "00:01", "", 4);
    player.PlayCurrent();
    ASSERT_TRUE(player.Playing());

    // The window's 200 ms timer, run until the end of the song stopped the list.
    const std::string expected = DecodedPcm16(song);
    ASSERT_GT(expected.size(), 100000u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string bytes;
    auto done = [&] {
        if (!std::filesystem::exists(wav)) return false;  // the device opens with the first block
        bytes = testkit::readFile(wav);
        const auto header = platform::parseWavHeader(bytes);
        return !player.Playing() && header && header->dataBytes >= expected.size();
    };
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        player.TimerTimer();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(player.Playing());
    EXPECT_EQ(player.CurrentEntry()->Name(), "tone");
    // Then silence to the end of the last block.
    EXPECT_TRUE(SoundThenSilence(bytes, expected, size_t{player::SoundEngine::kBlockSamples} * 2));
}

}  // namespace
}  // namespace tn::playertest
