// tn-play: plays MP3 files in order through the audio engine, as the players drive it.
//
//   tn-play FILE... [--profile main|lumeo] [--sink SPEC] [--gain X] [--pan X] [--speed X]
//           [--eq g0,...,g16] [--enhance] [--vocal] [--phase] [--autogain] [--reverb N]
//           [--seek S] [--crossfade-at S] [--stats]
//
// --sink sets TAVENORA_AUDIO (alsa, null, null:unpaced, wav:PATH; a WAV file is written anew).
// --seek starts the first file at S seconds (fading in, as a resume does). --crossfade-at fades
// each file out under the next once deck 0 reaches S seconds. --stats prints the underruns and
// the output thread's CPU time per real time.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/CBuffer.h"
#include "audio/engine/CSound.h"
#include "audio/mpeg/CDecMP3.h"
#include "platform/WaveOut.h"

using tn::player::CBuffer;
using tn::player::CSound;
using tn::player::EngineProfile;

namespace {

constexpr int kBlock = 6464;

int Usage() {
    std::fprintf(stderr,
                 "usage: tn-play FILE... [--profile main|lumeo] [--sink SPEC] [--gain X] [--pan X] [--speed X]\n"
                 "               [--eq g0,...,g16] [--enhance] [--vocal] [--phase] [--autogain] [--reverb N]\n"
                 "               [--seek S] [--crossfade-at S] [--stats]\n");
    return 2;
}

bool ParseFloat(const char* text, float& out) {
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(text, &end);
    if (end == text || *end || errno || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// What the event callback and the main thread share.
struct Playlist {
    std::mutex mutex;
    std::vector<std::string> files;
    size_t next = 0;                // the file to queue next
    bool crossfaded = false;        // the current file already went into the next
    uint64_t queuedAtBlock = 0;     // the main thread's latest queueing, in mixed blocks
    float crossfadeAt = -1.0f;
    bool gapless = false;
};

int OnSoundEvent(Playlist& list, CSound* sound, int kind, CBuffer* deck, int value) {
    std::lock_guard lock(list.mutex);
    if (kind == CSound::kDeckEnded) {
        if (deck != sound->Deck(0) || list.next >= list.files.size()) return 0;
        sound->QueuePlay(list.files[list.next++].c_str());
        list.crossfaded = false;
        if (!list.gapless) return 0;  // the main program's player starts it with the next block
        // lumeo opens the next file at once, and the deck goes on reading from it.
        sound->RunCommands();
        return 1;
    }
    if (kind == CSound::kPosition && list.crossfadeAt >= 0.0f && !list.crossfaded &&
        list.next < list.files.size() && value >= int(list.crossfadeAt * 100.0f)) {
        sound->QueueCrossfadeOut();
        sound->QueuePlay(list.files[list.next++].c_str());
        list.crossfaded = true;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const EngineProfile* profile = &EngineProfile::Main();
    std::string sink;
    float gain = 1.0f, pan = 0.0f, speed = 1.0f, seek = -1.0f, crossfadeAt = -1.0f;
    bool stats = false, autoGain = false;
    tn::player::SoundEffects fx;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        auto number = [&](float& out) {
            if (!hasValue || !ParseFloat(argv[++i], out)) {
                std::fprintf(stderr, "tn-play: %s needs a number\n", a.c_str());
                return false;
            }
            return true;
        };
        if (a == "--profile" && hasValue) {
            profile = EngineProfile::ByName(argv[++i]);
            if (!profile) {
                std::fprintf(stderr, "tn-play: unknown profile %s (main or lumeo)\n", argv[i]);
                return 2;
            }
        } else if (a == "--sink" && hasValue) {
            sink = argv[++i];
            if (!tn::platform::IsAudioSinkSpec(sink)) {
                std::fprintf(stderr, "tn-play: unknown sink \"%s\" (alsa, null, null:unpaced or wav:PATH)\n", sink.c_str());
                return 2;
            }
        } else if (a == "--gain") {
            if (!number(gain)) return 2;
        } else if (a == "--pan") {
            if (!number(pan)) return 2;
        } else if (a == "--speed") {
            if (!number(speed) || speed <= 0.0f) return Usage();
        } else if (a == "--seek") {
            if (!number(seek) || seek < 0.0f) return Usage();
        } else if (a == "--crossfade-at") {
            if (!number(crossfadeAt) || crossfadeAt < 0.0f) return Usage();
        } else if (a == "--reverb") {
            float level = 0.0f;
            if (!number(level) || (level != 0.0f && level != 1.0f && level != 2.0f)) {
                std::fprintf(stderr, "tn-play: --reverb takes 0, 1 or 2\n");
                return 2;
            }
            fx.reverb = int(level);
        } else if (a == "--eq" && hasValue) {
            std::vector<std::string> items;
            const std::string text = argv[++i];
            for (size_t from = 0;;) {
                const size_t comma = text.find(',', from);
                items.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            bool good = items.size() == 17;
            for (size_t k = 0; good && k < 17; ++k) good = ParseFloat(items[k].c_str(), fx.equalizerGains[k]);
            if (!good) {
                std::fprintf(stderr, "tn-play: --eq takes 17 numbers separated by commas (16 bands, then the preamp)\n");
                return 2;
            }
            fx.equalizerOn = 1;
        } else if (a == "--enhance") {
            fx.enhance = 1;
        } else if (a == "--vocal") {
            fx.vocalCancel = 1;
        } else if (a == "--phase") {
            fx.phaseInvert = 1;
        } else if (a == "--autogain") {
            autoGain = true;
        } else if (a == "--stats") {
            stats = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return Usage();

    // Every file must hold MPEG audio; a damaged one plays as far as it can.
    bool ok = true;
    for (const std::string& f : files) {
        if (access(f.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "tn-play: %s: %s\n", f.c_str(), std::strerror(errno));
            ok = false;
            continue;
        }
        auto probe = std::make_unique<CDecMP3>();
        if (!probe->ProbeFile(f.c_str())) {
            std::fprintf(stderr, "tn-play: %s: no MPEG audio found\n", f.c_str());
            ok = false;
        }
    }
    if (!ok) return 1;
    if (!sink.empty()) {
        if (sink.rfind("wav:", 0) == 0) {
            // This run's output: a new file.
            const std::string path = sink.substr(4);
            if (!std::ofstream(path, std::ios::binary | std::ios::trunc)) {
                std::fprintf(stderr, "tn-play: %s: %s\n", path.c_str(), std::strerror(errno));
                return 1;
            }
        }
        setenv("TAVENORA_AUDIO", sink.c_str(), 1);
    }

    Playlist list;
    list.files = files;
    list.crossfadeAt = crossfadeAt;
    list.gapless = !profile->linearConverter;
    auto sound = std::make_unique<CSound>(*profile);
    sound->Init(kBlock, 44100, 2, [&list](CSound* s, int kind, CBuffer* deck, int value, int, int) {
        return OnSoundEvent(list, s, kind, deck, value);
    });
    if (!sound->CreateDeck(0, kBlock, 2) || !sound->CreateDeck(1, kBlock, 2)) {
        std::fprintf(stderr, "tn-play: out of memory\n");
        return 1;
    }
    sound->SetMasterVolume(gain);
    sound->SetMasterPan(pan);
    sound->SetPitch(speed);
    sound->SetAutoGain(autoGain);
    sound->SetEffects(fx);

    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(list.mutex);
        const char* first = list.files[list.next++].c_str();
        if (seek >= 0.0f)
            sound->QueueCrossfadeTo(seek, first);
        else
            sound->QueuePlay(first);
    }
    sound->StartThread();
    // Done when nothing plays, nothing waits in the queue and no file is left. A file that could
    // not be opened after all is passed over.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const tn::player::SoundSnapshot s = sound->Snapshot();
        bool playing = false;
        for (bool p : s.deckPlaying) playing |= p;
        std::lock_guard lock(list.mutex);
        if (playing || s.queued > 0 || s.blocks <= list.queuedAtBlock) continue;
        if (list.next >= list.files.size()) break;
        sound->QueuePlay(list.files[list.next++].c_str());
        list.crossfaded = false;
        list.queuedAtBlock = s.blocks;
    }
    sound->StopThread();
    if (stats) {
        const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = sound->ThreadCpuSeconds();
        std::printf("underruns: %llu\n", static_cast<unsigned long long>(sound->Underruns()));
        std::printf("output thread: %.3f s CPU in %.3f s (%.2f%% of real time)\n", cpu, real,
                    real > 0 ? cpu / real * 100.0 : 0.0);
    }
    return 0;
}
