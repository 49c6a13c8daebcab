#pragma once
// The player page without its window: a recorder in place of the audio engine, neighbours that
// note what they are asked, and real song files in a temporary folder.

#include <map>
#include <string>
#include <vector>

#include "audio/mpeg/CDecMP3.h"
#include "audio/mpeg/Pcm16.h"
#include "platform/WavFormat.h"
#include "player/PlayerController.h"
#include "sharing/CMP3Database.h"
#include "sharing/tests/Mp3Fixtures.h"
#include "shell/AnsiText.h"
#include "shell/LoginSession.h"
#include "tools/testkit/TestKit.h"

namespace tn::playertest {

using player::DeckState;
using player::PlayerController;
using player::PlaylistEntry;

// Notes every engine call as a word and its arguments.
class RecorderEngine : public player::PlayerEngine {
public:
    std::vector<std::string> calls;
    DeckState deck{true, 1.0f, 0, 0};

    void QueuePlay(const std::string& p) override { calls.push_back("play " + p); }
    void QueueCrossfadeOut() override { calls.push_back("crossfade-out"); }
    void QueueCrossfadeTo(float s, const std::string& p) override {
        calls.push_back("crossfade-to " + std::to_string(s) + " " + p);
    }
    void StopNow() override { calls.push_back("stop-now"); }
    void SetMasterVolume(float g) override { calls.push_back("volume " + std::to_string(g)); }
    DeckState Deck0() const override { return deck; }

    // The calls since the last look, without the volume.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (auto& c : calls)
            if (c.rfind("volume", 0) != 0) out.push_back(c);
        calls.clear();
        return out;
    }
};

class RecorderHooks : public player::PlayerHooks {
public:
    CMP3Database* db = nullptr;
    std::string data;
    const LoginSession* login = nullptr;
    std::vector<std::string> notes;
    std::vector<PlaylistEntry*> deleted;

    CMP3Database* library() override { return db; }
    std::string dataFolder() override { return data; }
    void locateLibraryFile(const std::string& p) override { notes.push_back("locate " + p); }
    void removeLibraryRows(const std::string& f, const std::string& n) override {
        notes.push_back("library rows " + f + n);
    }
    void entryDeleted(PlaylistEntry* e) override { deleted.push_back(e); }
    void removeTakeRow(const std::string& n, const std::string& s) override {
        notes.push_back("take row " + n + " " + s);
    }
    const LoginSession* session() override { return login; }
    void openBrowser(const std::string& url) override { notes.push_back("browse " + url); }
};

class RecorderView : public player::PlayerView {
public:
    int paints = 0;
    int hit = 0;
    int lyricsSwitches = 0;
    std::vector<std::string> chosen;
    std::string dialogFolder;

    void paintDisplay() override { ++paints; }
    int pointerHitCode() override { return hit; }
    void lyricsPanelSwitched() override { ++lyricsSwitches; }
    std::vector<std::string> chooseSongFiles(const std::string& folder) override {
        dialogFolder = folder;
        return chosen;
    }
};

// 16-bit samples of a whole file as the decoder gives them (what tn-decode writes).
inline std::string DecodedPcm16(const std::string& path) {
    CDecMP3 dec;
    if (!dec.Open(path.c_str())) return {};
    std::vector<float> frame(CDecMP3::kFrameFloats);
    std::vector<int16_t> pcm(CDecMP3::kFrameFloats);
    std::string out;
    for (int bytes; (bytes = dec.DecodeFrame(frame.data())) != 0;) {
        if (bytes < 0) continue;
        const size_t pairs = static_cast<size_t>(bytes) / 8;
        StereoToPcm16(frame.data(), pairs, 2, pcm.data());
        out.append(reinterpret_cast<const char*>(pcm.data()), pairs * 4);
    }
    return out;
}

// A WAV file the engine wrote as 44.1 kHz 16-bit stereo: `expected` exactly, then silence, at
// most `tailBytes` of it.
inline ::testing::AssertionResult SoundThenSilence(const std::string& wavBytes, const std::string& expected,
                                                   size_t tailBytes) {
    const auto header = platform::parseWavHeader(wavBytes);
    if (!header) return ::testing::AssertionFailure() << "no WAV header";
    if (!(header->format == platform::PcmFormat{44100, 2, 16})) return ::testing::AssertionFailure() << "another format";
    const std::string data = wavBytes.substr(platform::kWavHeaderBytes, header->dataBytes);
    if (data.size() < expected.size()) return ::testing::AssertionFailure() << "short: " << data.size() << " bytes";
    if (data.compare(0, expected.size(), expected) != 0) return ::testing::AssertionFailure() << "the sound differs";
    if (data.find_first_not_of('\0', expected.size()) != std::string::npos)
        return ::testing::AssertionFailure() << "sound after the song";
    if (data.size() - expected.size() >= tailBytes)
        return ::testing::AssertionFailure() << (data.size() - expected.size()) << " bytes of silence after it";
    return ::testing::AssertionSuccess();
}

// A short MPEG-1 Layer III file (128 kbit/s, 44.1 kHz) of `frames` frames.
inline std::string SongBytes(int frames, uint32_t seed = 1) {
    return fixtures::Frames(fixtures::Header{}, 417, static_cast<size_t>(frames) * 417, seed);
}

class PlayerFixture : public ::testing::Test {
protected:
    PlayerFixture() : player(&engine, &view, &hooks) { hooks.data = Native(dir.path()) + "/"; }

    static std::string Native(const std::filesystem::path& p) { return p.string(); }

    // Writes a song file and returns its path.
    std::string Song(const std::string& name, int frames = 80) {
        const auto p = dir / name;
        testkit::writeFile(p, SongBytes(frames, static_cast<uint32_t>(name.size())));
        return Native(p);
    }

    // Rows of existing files named a.mp3, b.mp3, ... with a length.
    std::vector<PlaylistEntry*> Rows(int n) {
        std::vector<PlaylistEntry*> out;
        for (int i = 0; i < n; ++i)
            out.push_back(player.AddPlaylistEntry(Song(std::string(1, char('a' + i)) + ".mp3"), "00:01", "", 4));
        return out;
    }

    // A press and release on one display button.
    void Click(int code) {
        player.DisplayPressed(code, 0);
        player.DisplayReleased(code);
    }

    std::string Current() const {
        const PlaylistEntry* e = player.CurrentEntry();
        return e ? e->Name() : "";
    }

    testkit::TempDir dir{"tn-player"};
    RecorderEngine engine;
    RecorderView view;
    RecorderHooks hooks;
    PlayerController player;
};

}  // namespace tn::playertest
