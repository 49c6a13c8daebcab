// The mixer: its queue and commands, events, and the output thread's life with the wave device.
// Fake decoders; the device is a sink that records what it plays.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "audio/engine/CBuffer.h"
#include "audio/engine/tests/EngineFakes.h"

using namespace tn::enginetest;

namespace {

// Records events and returns the given result for kDeckEnded only. The callback keeps this log's
// address, so the log has to outlive the engine: declare it first. The lock allows calls from the
// output thread.
struct EventLog {
    std::mutex mutex;
    std::vector<std::pair<int, int>> events;  // kind, value
    tn::player::SoundEventCallback Callback(int result = 0) {
        return [this, result](CSound*, int kind, CBuffer*, int value, int, int) {
            std::lock_guard lock(mutex);
            events.emplace_back(kind, value);
            return kind == CSound::kDeckEnded ? result : 0;
        };
    }
};

// Each sink the factory makes writes to the same record, which the test still holds once the sinks
// are gone. Call this before StartThread.
void UseCapture(CSound& sound, const std::shared_ptr<CaptureRecord>& rec) {
    sound.Output().setSinkFactory([rec](const std::string&) { return std::make_unique<CaptureSink>(rec); });
}

// Polls the mixer's snapshot until `pred` holds (bounded).
template <class Pred>
bool WaitForSnapshot(const CSound& sound, Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred(sound.Snapshot())) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

// None of these names is added to the library, yet each attempt to open is logged and the next
// command still runs. A full queue refuses the new command and keeps the old ones.
TEST(CSound, QueueHolds128CommandsAndRunsThemInOrder) {
    FakeEngine e;
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(e.sound->QueuePlay(("f" + std::to_string(i)).c_str()));
    EXPECT_FALSE(e.sound->QueuePlay("lost"));
    EXPECT_FALSE(e.sound->QueueCrossfadeOut());
    EXPECT_EQ(e.sound->QueuedCommands(), 128);
    e.sound->RunCommands();
    EXPECT_EQ(e.sound->QueuedCommands(), 0);
    ASSERT_EQ(e.log->opened.size(), 128u);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(e.log->opened[size_t(i)], "f" + std::to_string(i));
    EXPECT_TRUE(e.sound->QueuePlay("again"));  // room once the queue was emptied
}

// Queue accepts any kind here; the run drops those it doesn't know. They still leave the queue, so
// the play behind them is reached, and "a" is opened just once, by that play.
TEST(CSound, UnknownKindsAreSkipped) {
    FakeEngine e;
    e.library->Add("a", Ramp(20000));
    for (int kind : {0, 6, -1, 1000}) EXPECT_TRUE(e.sound->Queue(kind, 1.0f, "a"));
    e.sound->QueuePlay("a");
    e.sound->RunCommands();
    EXPECT_EQ(e.log->opened, std::vector<std::string>{"a"});
    EXPECT_EQ(e.sound->QueuedCommands(), 0);
}

// The limit is 4096 characters. A longer path is refused rather than cut short, which could name
// another file, and a refused command leaves nothing in the queue.
TEST(CSound, PathsAreTakenWholeOrRefused) {
    FakeEngine e;
    const std::string longest(4096, 'x'), tooLong(4097, 'x');
    EXPECT_TRUE(e.sound->QueuePlay(longest.c_str()));
    EXPECT_FALSE(e.sound->QueuePlay(tooLong.c_str()));
    EXPECT_FALSE(e.sound->QueueCrossfadeTo(1.0f, tooLong.c_str()));
    EXPECT_FALSE(e.sound->QueuePlay(nullptr));
    e.sound->RunCommands();
    EXPECT_EQ(e.log->opened, std::vector<std::string>{longest});
}

// Both commands run ahead of the mix: the crossfade moves the old file to deck 1, then the play
// opens the new one in deck 0. In the other order the new song would be the one to fade.
TEST(CSound, CrossfadeOutThenPlayInOneBlock) {
    FakeEngine e;
    e.library->Add("old", Constant(kBlock * 10, 1000.0f, 1000.0f));
    e.library->Add("new", Constant(kBlock * 10, 3000.0f, -3000.0f));
    e.sound->QueuePlay("old");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    e.sound->QueueCrossfadeOut();
    e.sound->QueuePlay("new");
    // The old song fades by x0.7 a block in deck 1 under the new one at full volume in deck 0;
    // its 13th step reaches the floor and stops it.
    float volume = 1.0f;
    for (int block = 1; block <= 14; ++block) {
        ASSERT_EQ(e.sound->MixBlock(), kBlock);
        // Multiplied before the comparison because the ramp steps before the deck is mixed: block
        // 1 already has 0.7, giving 3000 + 700 on the left and -3000 + 700 on the right.
        volume *= 0.7f;
        const bool fading = block < 13;
        EXPECT_EQ(e.sound->Deck(1)->Playing(), fading) << block;
        EXPECT_EQ(e.sound->Deck(0)->Volume(), 1.0f);
        const float old = fading ? 1000.0f * volume : 0.0f;
        EXPECT_EQ(e.Accumulator()[0], 3000.0f + old) << block;
        EXPECT_EQ(e.Accumulator()[1], -3000.0f + old) << block;
    }
}

// The old file moves to deck 1 and fades whether or not the new one opens: 12 blocks with sound,
// then the 13th step stops it.
TEST(CSound, CrossfadeToAFileThatCannotBeOpened) {
    FakeEngine e;
    e.library->Add("a", Constant(kBlock * 20, 1000.0f, 1000.0f));
    e.sound->QueuePlay("a");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    e.sound->QueueCrossfadeTo(3.0f, "missing");
    for (int block = 1; block < 13; ++block) ASSERT_EQ(e.sound->MixBlock(), kBlock) << block;
    EXPECT_EQ(e.sound->MixBlock(), 0);  // the 0.7 fade ended; nothing plays
    EXPECT_FALSE(e.sound->Deck(0)->Playing());
    EXPECT_FALSE(e.sound->Deck(1)->Playing());
    // A failed open leaves no fade-in behind: deck 0 is at full volume, not at the 0.01 where one
    // begins.
    EXPECT_EQ(e.sound->Deck(0)->Volume(), 1.0f);
}

TEST(CSound, CrossfadeToSeeksAndFadesIn) {
    for (const EngineProfile* p : {&EngineProfile::Main(), &EngineProfile::Lumeo()}) {
        FakeEngine e(*p);
        e.library->Add("a", Constant(kBlock * 40, 1000.0f, 1000.0f));
        e.library->Add("b", Ramp(44100 * 5));
        e.sound->QueuePlay("a");
        ASSERT_EQ(e.sound->MixBlock(), kBlock);
        e.sound->QueueCrossfadeTo(2.0f, "b");
        e.sound->RunCommands();
        EXPECT_EQ(e.sound->Position(), 2.0f);
        ASSERT_EQ(e.sound->MixBlock(), kBlock);
        // Both ramps step once before the first mix: main's new deck is at 0.01 x 1.3 = 0.013 and
        // its old one at 0.7, lumeo's at 0.012 and 0.9.
        const float in = 0.01f * p->fadeInFactor, out = p->fadeOutFactor;
        EXPECT_EQ(e.sound->Deck(0)->Volume(), in) << p->name;
        EXPECT_EQ(e.sound->Deck(1)->Volume(), out) << p->name;
        // Deck 0 reads "b" from 2 s on.
        EXPECT_EQ(e.Accumulator()[0], 88200.0f * 2.0f * in + 1000.0f * out) << p->name;
        // Starts at 1 for the block mixed above. Main needs 18 steps, since 17 give 0.01 x 1.3^17
        // = 0.865 and the next passes 1.0; lumeo's 1.2 needs 26.
        int blocks = 1;
        while (e.sound->Deck(0)->RampAt(0).kind != CBuffer::Ramp::Idle && blocks < 100) {
            ASSERT_EQ(e.sound->MixBlock(), kBlock);
            ++blocks;
        }
        EXPECT_EQ(blocks, p == &EngineProfile::Main() ? 18 : 26) << p->name;
        EXPECT_EQ(e.sound->Deck(0)->Volume(), 1.0f);
        EXPECT_TRUE(e.sound->Deck(0)->Playing());
    }
}

TEST(CSound, LumeoFadesAndItsOwnCommands) {
    FakeEngine e(EngineProfile::Lumeo());
    e.library->Add("a", Constant(kBlock * 60, 1000.0f, 1000.0f));
    e.library->Add("b", Constant(kBlock * 60, 2000.0f, 2000.0f));
    e.sound->QueuePlay("a");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    // Pause: x0.9 a block down to 0.01 in 44 steps; the position is kept.
    e.sound->QueueFadeOut();
    int blocks = 0;
    while (e.sound->MixBlock() && blocks < 100) ++blocks;
    EXPECT_EQ(blocks, 43);  // the 44th step stops the deck before it is mixed
    EXPECT_GT(e.sound->Position(), 0.0f);
    // Stop-and-play replaces deck 0 at once.
    e.sound->QueuePlay("a");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    e.sound->QueueStopAndPlay("b");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    // Exactly 2000: nothing of "a" remains, and the volume is back at 1.0 after the fade had taken
    // it down to 0.01.
    EXPECT_EQ(e.Accumulator()[0], 2000.0f);
    EXPECT_EQ(e.sound->Position(), e.sound->Deck(0)->Position());
    // Crossfade-out: x0.9 for the old deck.
    e.sound->QueueCrossfadeOut();
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    EXPECT_EQ(e.sound->Deck(1)->Volume(), 0.9f);
}

// A lone play run from the callback takes effect at once, as a follow-on needs. Behind a crossfade
// it can't: moving decks in mid-mix would take away the deck whose block is being filled, so the
// run ends at such a command and keeps the rest in order.
TEST(CSound, RunCommandsFromTheCallbackWaitsWithCommandsThatMoveDecks) {
    int ran = 0;
    FakeEngine e(EngineProfile::Lumeo(), [&](CSound* s, int kind, CBuffer*, int, int, int) {
        if (kind != CSound::kDeckEnded || ran++) return 0;
        s->QueueCrossfadeOut();
        s->QueuePlay("b");
        s->RunCommands();
        return 1;
    });
    e.library->Add("a", Constant(500, 4000.0f, 4000.0f));
    e.library->Add("b", Constant(kBlock * 4, 6000.0f, 6000.0f));
    e.sound->QueuePlay("a");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    // Both stayed queued: the crossfade must not move the deck being mixed, and the play waits
    // behind it.
    EXPECT_EQ(e.sound->QueuedCommands(), 2);
    EXPECT_EQ(e.log->opened, std::vector<std::string>{"a"});
    // The callback returned 1 but the deck has no new file, so silence follows the 1000 samples of
    // "a".
    EXPECT_EQ(e.Accumulator()[1000], 0.0f);
    // This block runs both commands before it mixes, so "b" is heard from the block's start.
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    EXPECT_EQ(e.sound->QueuedCommands(), 0);
    EXPECT_EQ(e.Accumulator()[0], 6000.0f);
}

// The file is three blocks and 100 pairs long. In the fourth block the end (kind 0) is reported
// before the position (kind 1), the block without sound reports nothing, and StopNow reports a
// position of 0.
TEST(CSound, EventsCarryDeck0sPosition) {
    EventLog log;
    FakeEngine e(EngineProfile::Main(), log.Callback());
    e.library->Add("a", Ramp(kBlock / 2 * 3 + 100));
    e.sound->QueuePlay("a");
    for (int i = 0; i < 4; ++i) ASSERT_EQ(e.sound->MixBlock(), kBlock);
    EXPECT_EQ(e.sound->MixBlock(), 0);
    e.sound->StopNow();
    // A position per block with sound (the decoder's hundredths as seconds, then truncated
    // hundredths again), the end of the file in the fourth block, and StopNow's position 0.
    auto at = [](int pairs) { return int(double(float(pairs * 100 / 44100) * 0.01f) * 100.0); };
    const std::vector<std::pair<int, int>> expected = {
        {1, at(3232)}, {1, at(6464)}, {1, at(9696)}, {0, 0}, {1, at(9796)}, {1, 0},
    };
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(e.sound->Position(), 0.0f);
}

// Settings made before a file is open are kept and passed on at the open. The list is compared
// whole, so an added, missing or swapped call fails.
TEST(CSound, EffectsReachTheDecoderInTheirOrderWhenAFileOpens) {
    FakeEngine e;
    e.library->Add("a", Ramp(20000));
    tn::player::SoundEffects fx;
    fx.reverb = 2;
    fx.equalizerOn = 1;
    fx.equalizerGains[3] = 1.5f;
    fx.equalizerGains[16] = 0.5f;
    e.sound->SetEffects(fx);
    e.sound->QueuePlay("a");
    e.sound->RunCommands();
    const std::vector<std::string> order = {"reverb", "enhance", "vocal", "phase", "eqOn", "eq"};
    EXPECT_EQ(e.log->effectCalls, order);
    EXPECT_EQ(e.Dec(0)->EqualizerOn(), 1);
    // Changed settings reach a playing deck only through ApplyEffects.
    fx.equalizerOn = 0;
    e.sound->SetEffects(fx);
    EXPECT_EQ(e.Dec(0)->EqualizerOn(), 1);
    e.sound->ApplyEffects(0);
    EXPECT_EQ(e.Dec(0)->EqualizerOn(), 0);
}

// The three commands leave "a" open twice, the first in deck 1 and the second in deck 0, each with
// its own decoder.
TEST(CSound, StopNowStopsBothDecks) {
    FakeEngine e;
    e.library->Add("a", Ramp(100000));
    e.sound->QueuePlay("a");
    e.sound->QueueCrossfadeOut();
    e.sound->QueuePlay("a");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    EXPECT_TRUE(e.sound->Snapshot().deckPlaying[0]);
    EXPECT_TRUE(e.sound->Snapshot().deckPlaying[1]);
    e.sound->StopNow();
    EXPECT_FALSE(e.Dec(0)->IsOpen());
    EXPECT_FALSE(e.Dec(1)->IsOpen());
    EXPECT_FALSE(e.sound->Snapshot().deckPlaying[0]);
    EXPECT_EQ(e.sound->MixBlock(), 0);
}

// MoveDeck(1, 3) puts slot 3's deck in slot 1 and moves those of slots 1 and 2 up by one, so no
// deck is lost or doubled.
TEST(CSound, MoveDeckRotatesTheSlotsBetween) {
    FakeEngine e;
    e.sound->CreateDeck(2, kBlock, 2);
    e.sound->CreateDeck(3, kBlock, 2);
    CBuffer* before[4];
    for (int i = 0; i < 4; ++i) before[i] = e.sound->Deck(i);
    e.sound->MoveDeck(1, 3);
    EXPECT_EQ(e.sound->Deck(0), before[0]);
    EXPECT_EQ(e.sound->Deck(1), before[3]);
    EXPECT_EQ(e.sound->Deck(2), before[1]);
    EXPECT_EQ(e.sound->Deck(3), before[2]);
    // Moves that must change nothing: to the same slot, to a higher one, to a negative one, and
    // from slot 4 when the last is 3.
    for (auto [to, from] : {std::pair{1, 1}, {2, 1}, {-1, 2}, {0, 4}}) {
        e.sound->MoveDeck(to, from);
        EXPECT_EQ(e.sound->Deck(1), before[3]) << to << " " << from;
    }
}

// ---- the output thread and the device ----

TEST(CSound, StartTwiceMakesOneThreadStopTwiceIsHarmless) {
    // Stopping before any start must do nothing, and a stopped engine can be started again. The
    // test ends with the thread running, so teardown meets a live one.
    FakeEngine e;
    auto rec = std::make_shared<CaptureRecord>();
    UseCapture(*e.sound, rec);
    e.sound->StopThread();
    e.sound->StartThread();
    e.sound->StartThread();
    EXPECT_TRUE(e.sound->Running());
    EXPECT_TRUE(e.sound->ThreadAlive());
    e.sound->StopThread();
    e.sound->StopThread();
    EXPECT_FALSE(e.sound->Running());
    EXPECT_FALSE(e.sound->ThreadAlive());
    e.sound->StartThread();
    EXPECT_TRUE(e.sound->ThreadAlive());
}

// The thread opens the device for the first block with sound and closes it at the first without.
// "a" fills three buffers and "b" two, so five in all shows that no silent buffer was sent.
TEST(CSound, DeviceOpensWithSoundAndClosesAtTheFirstSilentBlock) {
    for (const EngineProfile* p : {&EngineProfile::Main(), &EngineProfile::Lumeo()}) {
        FakeEngine e(*p);
        auto rec = std::make_shared<CaptureRecord>();
        UseCapture(*e.sound, rec);
        e.library->Add("a", Ramp(kBlock / 2 * 3));
        e.library->Add("b", Constant(kBlock / 2 * 2, -7.0f, 7.0f));
        e.sound->QueuePlay("a");
        e.sound->StartThread();
        ASSERT_TRUE(rec->WaitFor([&] { return rec->closes == 1; }));
        {
            std::lock_guard lock(rec->mutex);
            EXPECT_EQ(rec->opens, 1);
            EXPECT_EQ(rec->bufferBytes, std::vector<int>{12928});
            ASSERT_EQ(rec->buffers.size(), 3u);
            for (int b = 0; b < 3; ++b)
                for (int i = 0; i < kBlock; i += 997)
                    ASSERT_EQ(rec->buffers[size_t(b)][size_t(i)], int16_t(std::min(b * kBlock + i, 32767)));
        }
        // The next sound reopens the device with fresh buffers.
        e.sound->QueuePlay("b");
        ASSERT_TRUE(rec->WaitFor([&] { return rec->closes == 2; }));
        e.sound->StopThread();
        std::lock_guard lock(rec->mutex);
        EXPECT_EQ(rec->opens, 2);
        ASSERT_EQ(rec->buffers.size(), 5u);
        const FakeTrack b = Constant(kBlock / 2, -7, 7);
        EXPECT_EQ(rec->buffers[3], std::vector<int16_t>(b.samples.begin(), b.samples.end()));
    }
}

// With no buffer coming back, the thread mixes waveBuffers blocks, then one more that finds no
// room: 9 blocks for main, 25 for lumeo. StopThread has to end that wait.
TEST(CSound, AFullPoolHoldsTheThreadUntilItStops) {
    for (const EngineProfile* p : {&EngineProfile::Main(), &EngineProfile::Lumeo()}) {
        FakeEngine e(*p);
        // A device that never finishes a buffer.
        struct StuckSink : tn::platform::AudioSink {
            bool open(const tn::platform::PcmFormat&, int, std::string&) override { return true; }
            // Holds its buffer until the output is stopped, then reports it as not played.
            bool play(const uint8_t*, int, const std::atomic<bool>& stop) override {
                while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return false;
            }
            void close() override {}
        };
        e.sound->Output().setSinkFactory([](const std::string&) { return std::make_unique<StuckSink>(); });
        // 80 blocks, well over the 25 needed, so the file's end can't be what holds the thread.
        e.library->Add("a", Ramp(kBlock * 40));
        e.sound->QueuePlay("a");
        e.sound->StartThread();
        // One buffer with the device, the rest queued, and one more block mixed that waits.
        const uint64_t mixed = uint64_t(p->waveBuffers) + 1;
        ASSERT_TRUE(WaitForSnapshot(*e.sound, [&](const auto& s) { return s.blocksWithSound >= mixed; }));
        EXPECT_EQ(e.sound->Snapshot().blocksWithSound, mixed) << p->name;
        e.sound->StopThread();
        EXPECT_FALSE(e.sound->ThreadAlive());
    }
}

// The first two opens fail, so there are three attempts with at least a second between them. The
// block mixed before the first attempt is kept and played once the device opens, while the ramps
// go on stepping.
TEST(CSound, ADeviceThatWillNotOpenIsRetriedEverySecondWhileFadesGoOn) {
    FakeEngine e;
    auto rec = std::make_shared<CaptureRecord>();
    rec->failOpens = 2;
    UseCapture(*e.sound, rec);
    e.library->Add("a", Constant(kBlock * 20, 1000.0f, 1000.0f));
    e.sound->QueueCrossfadeTo(0.0f, "a");
    e.sound->StartThread();
    ASSERT_TRUE(rec->WaitFor([&] { return rec->buffers.size() >= 2; }));
    e.sound->StopThread();
    std::lock_guard lock(rec->mutex);
    ASSERT_EQ(rec->openAttempts.size(), 3u);
    for (size_t i = 1; i < 3; ++i)
        EXPECT_GE(rec->openAttempts[i] - rec->openAttempts[i - 1], std::chrono::milliseconds(1000));
    // The first block was mixed at 0.013 before the device opened; by the second the fade-in had
    // run its course during the 200 ramp steps of the two waits.
    EXPECT_EQ(rec->buffers[0][0], int16_t(std::lrint(1000.0f * (0.01f * 1.3f))));
    EXPECT_EQ(rec->buffers[1][0], 1000);
}

// Each buffer is handed to the callback once it has been played. Comparing with the device's own
// record covers content, order and count: 30 blocks, 30 buffers.
TEST(CSound, LumeoGetsEveryPlayedBufferOnce) {
    FakeEngine e(EngineProfile::Lumeo());
    auto rec = std::make_shared<CaptureRecord>();
    UseCapture(*e.sound, rec);
    std::mutex mutex;
    std::vector<std::vector<int16_t>> done;
    e.sound->SetBufferDoneCallback([&](const int16_t* samples, int bytes) {
        std::lock_guard lock(mutex);
        done.emplace_back(samples, samples + bytes / 2);
    });
    e.library->Add("a", Ramp(kBlock / 2 * 30, 44100, 0.001f));
    e.sound->QueuePlay("a");
    e.sound->StartThread();
    ASSERT_TRUE(rec->WaitFor([&] { return rec->closes == 1; }));
    e.sound->StopThread();
    std::lock_guard lock(mutex);
    std::lock_guard lock2(rec->mutex);
    EXPECT_EQ(done.size(), 30u);
    EXPECT_EQ(done, rec->buffers);
}

// The device is held from buffer 1 on until the fade has been set, then let go. The song lasts 400
// blocks and the fade 44, so a deck found stopped was stopped by the fade, not by the file's end.
TEST(CSound, WaitRampsWaitsForTheFadeOut) {
    FakeEngine e(EngineProfile::Lumeo());
    auto rec = std::make_shared<CaptureRecord>();
    UseCapture(*e.sound, rec);
    rec->holdFrom = 1;  // the song cannot play on before the fade is set, however slow this thread is
    e.library->Add("a", Constant(kBlock * 200, 1000.0f, 1000.0f));
    e.sound->QueuePlay("a");
    e.sound->StartThread();
    ASSERT_TRUE(rec->WaitFor([&] { return !rec->buffers.empty(); }));
    e.sound->QueueFadeOut();
    e.sound->RunCommands();  // the fade has begun when the wait begins
    {
        // Fade and song now advance block by block together; the fade ends long before the song.
        std::lock_guard lock(rec->mutex);
        // Changed under the lock and then announced, so a sink already waiting sees the new value.
        rec->holdFrom = -1;
        rec->cv.notify_all();
    }
    e.sound->WaitRamps();
    {
        // The output thread is still running, so the decks are read under their lock; the scope
        // gives it back before StopThread.
        auto lock = e.sound->LockDecks();
        EXPECT_FALSE(e.sound->Deck(0)->Playing());
        EXPECT_EQ(e.sound->Deck(0)->Volume(), 0.01f);
    }
    e.sound->StopThread();
}
