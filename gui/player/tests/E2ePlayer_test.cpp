// End to end: devservice, bob (tn-peer) sharing a song lame made and alice (tn-peer)
// downloading it; then the player window, offscreen in this process, plays the landed file from
// its library to the WAV sink as the library page starts it, run by its own timer. The sound is
// the decoder's output of bob's file exactly; a row whose file has gone shows "파일없음"; the
// playlist file brings the library's rows back in a new window.

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/player/TFormPlayer.h"
#include "platform/WavFormat.h"
#include "player/tests/PlayerFixture.h"
#include "shell/AnsiText.h"
#include "tools/testkit/PeerNetwork.h"
#include "ui/tests/QtTestApp.h"

namespace tn {
namespace {

namespace fs = std::filesystem;

// What the library page and the data folder give the player.
class LibraryHooks : public player::PlayerHooks {
public:
    CMP3Database db;
    std::string data;
    CMP3Database* library() override { return &db; }
    std::string dataFolder() override { return data; }
};

// The samples tn-decode writes for a file (the decoder in this process when the benchmarks,
// and tn-decode with them, are not built).
std::string Reference(const fs::path& song, const fs::path& work) {
#ifdef TN_DECODE_EXE
    const fs::path out = work / "reference.pcm";
    if (!fixtures::Run({TN_DECODE_EXE, song.string(), out.string()})) return {};
    return testkit::readFile(out);
#else
    (void)work;
    return playertest::DecodedPcm16(song.string());
#endif
}

// The record the library keeps for a file.
std::unique_ptr<CMP3Data> Record(const fs::path& file) {
    auto record = std::make_unique<CMP3Data>();
    if (!record->LoadFromFile(file.parent_path().string() + "/", file.filename().string(), true)) return nullptr;
    return record;
}

TEST(E2ePlayer, ADownloadedSongPlaysToTheWavSinkAsTheDecoderGivesIt) {
    if (!fixtures::HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
    ui::testing::qtApp();
    testkit::TempDir home("e2e-player");
    for (const char* d : {"libB", "downA", "data"}) fs::create_directories(home / d);
    fixtures::WriteSineWav(home / "tone.wav", 2.0, 44100, 2);
    ASSERT_TRUE(fixtures::Run({"lame", "--quiet", "-b", "160", "--tt", "Evening Tone", (home / "tone.wav").string(),
                               (home / "libB" / "Evening Tone.mp3").string()}));
    testkit::writeFile(home / "libB" / "Short.mp3", playertest::SongBytes(60, 5));

    testing::PeerNetwork net;
    ASSERT_TRUE(net.startService());
    ASSERT_TRUE(net.startPeer(0, home.path(), {"--download-dir", (home / "downA").string()}));
    ASSERT_TRUE(net.startPeer(1, home.path(), {"--library", (home / "libB").string()}));
    ASSERT_TRUE(net.allSee(2));
    // Alice finds each of bob's songs and takes it from him.
    auto download = [&](const std::string& name, const std::string& word) {
        EXPECT_TRUE(net.peers[0]->send("search " + word));
        const auto results = net.peers[0]->reply(60000);
        EXPECT_TRUE(results && results->size() == 1);
        const std::string id = testing::FileIdOf(home / "libB" / name);
        EXPECT_TRUE(net.peers[0]->send("download " + id + " " + testing::PeerAddress(1)));
        const auto reply = net.peers[0]->reply(120000);
        return reply && reply->size() == 1 ? (*reply)[0] : "no reply";
    };
    const fs::path song = home / "downA" / "Evening Tone.mp3", second = home / "downA" / "Short.mp3";
    ASSERT_EQ(download("Evening Tone.mp3", "evening"), "done 완료 " + song.string());
    ASSERT_EQ(download("Short.mp3", "short"), "done 완료 " + second.string());
    ASSERT_EQ(testkit::readFile(song), testkit::readFile(home / "libB" / "Evening Tone.mp3"));

    // The library holds both landed files and one that goes before it is played.
    LibraryHooks hooks;
    hooks.data = (home / "data").string() + "/";
    const fs::path gone = home / "downA" / "Gone.mp3";
    testkit::writeFile(gone, playertest::SongBytes(60, 9));
    for (const fs::path& f : {song, second, gone}) ASSERT_TRUE(hooks.db.Add(Record(f)));
    fs::remove(gone);

    const fs::path wav = home / "out.wav";
    testkit::ScopedEnv sink("TAVENORA_AUDIO", "wav:" + wav.string());
    auto form = std::make_unique<forms::TFormPlayer>();
    form->setHooks(&hooks);
    form->show();
    // As the library page's "PLAY": the rows, the first made current and played.
    auto add = [&](const fs::path& f) {
        const CMP3Data* r = hooks.db.FindByPath(f.parent_path().string() + "/", f.filename().string());
        return form->AddPlaylistEntry(f.string(), r->GetLengthText(), r->GetFileID(), 4);
    };
    player::PlaylistEntry* first = add(song);
    player::PlaylistEntry* missing = add(gone);
    form->MarkCurrentEntry(first);
    form->PlayCurrent();
    ASSERT_TRUE(form->Playing());

    // The window's own timer runs the list: the song to its end, then the gone file, the last row.
    const std::string expected = Reference(song, home.path());
    ASSERT_GT(expected.size(), 300000u);
    std::string bytes;
    auto done = [&] {
        if (form->Playing() || !fs::exists(wav)) return false;
        bytes = testkit::readFile(wav);
        const auto header = platform::parseWavHeader(bytes);
        return header && header->dataBytes >= expected.size();
    };
    ASSERT_TRUE(ui::testing::waitUntil(done, 120000));
    EXPECT_EQ(form->CurrentEntry(), missing);
    EXPECT_EQ(missing->Status(), Ansi("파일없음"));
    EXPECT_EQ(hooks.db.GetCount(), 2);  // the gone file's record went with it
    // tn-decode's samples, then silence to the end of the last block (under one block of 6,464 frames).
    EXPECT_TRUE(playertest::SoundThenSilence(bytes, expected, size_t{player::SoundEngine::kBlockSamples} * 4));

    // Saved, the playlist keeps the library's rows in their order; a new window loads them.
    add(second);
    form->SavePlaylist();
    form.reset();
    forms::TFormPlayer again;
    again.setHooks(&hooks);
    again.LoadPlaylist();
    ASSERT_EQ(again.List().Count(), 2);
    EXPECT_EQ(again.List().At(0)->Path(), song.string());
    EXPECT_EQ(again.List().At(1)->Path(), second.string());
    EXPECT_EQ(again.List().At(1)->FileId(), testing::FileIdOf(second));
    EXPECT_EQ(again.List().At(0)->Status(),
              hooks.db.FindByPath(song.parent_path().string() + "/", song.filename().string())->GetLengthText());
    again.setHooks(nullptr);
}

}  // namespace
}  // namespace tn
