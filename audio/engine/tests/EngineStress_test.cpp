// The engine under load from other threads: the queue from several producers, and a thread that
// hammers commands, StopNow, settings and snapshots while the output thread runs. Built again
// with ThreadSanitizer by the test command. Then ten seconds of songs handed to the device whole.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "audio/engine/CBuffer.h"
#include "audio/engine/tests/EngineFakes.h"
#include "audio/engine/tests/EngineFiles.h"

using namespace tn::enginetest;

namespace {

template <class Pred>
bool WaitUntil(Pred pred, int seconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(EngineStress, SeveralProducersLoseNothingAndKeepTheirOrder) {
    FakeEngine e;
    e.log->keepReads = false;
    constexpr int kProducers = 4, kEach = 3000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                const std::string path = std::to_string(p) + ":" + std::to_string(i);
                while (!e.sound->QueuePlay(path.c_str())) std::this_thread::yield();  // full: try again
            }
        });
    }
    std::atomic<bool> producing{true};
    std::thread consumer([&] {
        while (producing || e.sound->QueuedCommands() > 0) e.sound->RunCommands();
    });
    for (auto& t : producers) t.join();
    producing = false;
    consumer.join();
    ASSERT_EQ(e.log->opened.size(), size_t(kProducers * kEach));
    std::vector<int> next(kProducers, 0);
    for (const std::string& path : e.log->opened) {
        const int p = std::stoi(path.substr(0, path.find(':')));
        ASSERT_EQ(path, std::to_string(p) + ":" + std::to_string(next[size_t(p)]++));
    }
}

TEST(EngineStress, OtherThreadsHammerTheRunningEngine) {
    tn::testkit::ScopedEnv env("TAVENORA_AUDIO", "null:unpaced");
    for (const EngineProfile* profile : {&EngineProfile::Main(), &EngineProfile::Lumeo()}) {
        std::atomic<int> ends{0};
        FakeEngine e(*profile, [&](CSound* s, int kind, CBuffer*, int, int, int) {
            if (kind != CSound::kDeckEnded) return 0;
            ++ends;
            s->QueuePlay("short");
            s->RunCommands();
            return 1;
        });
        e.log->keepReads = false;
        e.library->Add("long", Ramp(44100 * 20, 44100, 0.01f));
        e.library->Add("short", Constant(3000, 5000.0f, -5000.0f, 48000));
        e.library->Add("slow", Constant(20000, 300.0f, 300.0f, 22050));
        e.sound->QueuePlay("long");
        e.sound->StartThread();

        std::atomic<bool> stop{false};
        std::atomic<int> opensQueued{0};
        auto hammer = [&](unsigned seed) {
            std::mt19937 rng(seed);
            const char* files[] = {"long", "short", "slow", "missing"};
            while (!stop) {
                const char* f = files[rng() % 4];
                switch (rng() % 14) {
                case 0: opensQueued += e.sound->QueuePlay(f); break;
                case 1: opensQueued += e.sound->QueueCrossfadeTo(float(rng() % 3), f); break;
                case 2: e.sound->QueueCrossfadeOut(); break;
                case 3: e.sound->QueueFadeOut(); break;
                case 4: opensQueued += e.sound->QueueStopAndPlay(f); break;
                case 5: e.sound->StopNow(); break;
                case 6: e.sound->SetMasterVolume(float(rng() % 100) / 50.0f); break;
                case 7: e.sound->SetMasterPan(float(int(rng() % 5) - 2) / 2.0f); break;
                case 8: e.sound->SetPitch(0.5f + float(rng() % 4) / 2.0f); break;
                case 9: {
                    tn::player::SoundEffects fx;
                    fx.equalizerOn = int(rng() % 2);
                    fx.reverb = int(rng() % 3);
                    e.sound->SetEffects(fx);
                    e.sound->ApplyEffects(int(rng() % 2));
                    e.sound->SetAutoGain(int(rng() % 2));
                    break;
                }
                case 10: {
                    const auto s = e.sound->Snapshot();
                    EXPECT_LE(s.blocksWithSound, s.blocks);
                    break;
                }
                case 11: {
                    auto lock = e.sound->LockDecks();
                    if (CBuffer* d = e.sound->Deck(0)) (void)d->Volume();
                    break;
                }
                case 12: e.sound->StopDeck(int(rng() % 2)); break;
                default: (void)e.sound->Position(); break;
                }
            }
        };
        std::thread a(hammer, 1u), b(hammer, 2u);
        // Until the engine has mixed plenty with the hammering going on.
        const uint64_t from = e.sound->Snapshot().blocks;
        EXPECT_TRUE(WaitUntil([&] { return e.sound->Snapshot().blocks >= from + 2000; }));
        stop = true;
        a.join();
        b.join();
        e.sound->StopThread();
        EXPECT_FALSE(e.sound->ThreadAlive());
        // Every play the queue took was run: each opened a file once (plus the follow-ons and
        // the first play).
        e.sound->RunCommands();
        std::lock_guard lock(e.log->mutex);
        EXPECT_EQ(e.log->opened.size(), size_t(opensQueued + ends + 1)) << profile->name;
    }
}

// Ten seconds of real songs with the effects on and a crossfade to the other file every 27
// blocks (about 2 s), through a device that takes every buffer at once: each block the mixer
// made reaches the device once and in order, through one open. (Whether it keeps up in real time
// is a figure of bench/engine.)
TEST(EngineStress, TenSecondsOfSongsReachTheDeviceWholeAndInOrder) {
    if (!HaveLame()) GTEST_SKIP() << "lame is needed to make the files";
    tn::testkit::TempDir dir;
    const auto a = MakeMp3(dir.path(), "a48.mp3", 48000, 8.0), b = MakeMp3(dir.path(), "b22.mp3", 22050, 8.0, 2, 3);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    int blocks = 0;
    bool toA = false;
    // Each block as the device should get it, in the order mixed (read once the thread ended).
    std::vector<std::vector<int16_t>> mixed;
    auto sound = std::make_unique<CSound>();
    sound->Init(kBlock, 44100, 2, [&](CSound* s, int kind, CBuffer*, int, int, int) {
        if (kind != CSound::kPosition) return 0;
        std::vector<int16_t> pcm(size_t(s->BlockSize()));
        ::FloatToPcm16(s->Accumulator(), pcm.data(), pcm.size());
        mixed.push_back(std::move(pcm));
        if (++blocks % 27 == 0) {
            s->QueueCrossfadeTo(1.0f, (toA ? a : b).c_str());
            toA = !toA;
        }
        return 0;
    });
    auto device = std::make_shared<CaptureRecord>();
    sound->Output().setSinkFactory([device](const std::string&) { return std::make_unique<CaptureSink>(device); });
    sound->CreateDeck(0, kBlock, 2);
    sound->CreateDeck(1, kBlock, 2);
    tn::player::SoundEffects fx;
    fx.equalizerOn = fx.enhance = fx.vocalCancel = 1;
    fx.reverb = 1;
    fx.equalizerGains[0] = 1.5f;
    sound->SetEffects(fx);
    sound->QueuePlay(a.c_str());
    sound->StartThread();
    constexpr size_t kTenSeconds = 137;
    ASSERT_TRUE(device->WaitFor([&] { return device->buffers.size() >= kTenSeconds; }));
    sound->StopThread();

    std::lock_guard lock(device->mutex);
    EXPECT_EQ(device->opens, 1);
    ASSERT_GE(device->buffers.size(), kTenSeconds);
    // A stop may drop the one block it interrupted; nothing before it is lost or reordered.
    ASSERT_LE(device->buffers.size(), mixed.size());
    EXPECT_LE(mixed.size() - device->buffers.size(), 1u);
    for (size_t i = 0; i < device->buffers.size(); ++i) ASSERT_EQ(device->buffers[i], mixed[i]) << "block " << i;
    EXPECT_GE(blocks / 27, 5);  // the crossfades ran
}
