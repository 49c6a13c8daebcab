// One deck's block: how much it reads, gain, pan, automatic gain, ramps, resampling, and the end
// of a file with and without a follow-on. Fake decoders, no thread.

#include <gtest/gtest.h>

#include <samplerate.h>

#include <cmath>
#include <limits>

#include "audio/engine/CBuffer.h"
#include "audio/engine/tests/EngineFakes.h"

using namespace tn::enginetest;

namespace {

std::vector<float> Slice(const std::vector<float>& v, size_t from, size_t n) {
    return {v.begin() + long(from), v.begin() + long(from + n)};
}

}  // namespace

// One block out is 3232 stereo pairs at 44,100 Hz. The deck scales that by rate and speed and cuts
// to whole pairs before doubling: 3232 x 48000 / 44100 = 3517.8, so 3517 pairs or 7034 samples. At
// speed 4 the product 25,856 passes the limit of 4 x 6464 - 3 = 25,853, and the even number below
// is 25,852.
TEST(CBuffer, ReadsWhatTheRatesAndSpeedsAsk) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        int rate;
        float pitch;
        int samples;  // 0: the deck reads nothing and stays out of the block
    } cases[] = {
        {44100, 1.0f, 6464}, {48000, 1.0f, 7034}, {32000, 1.0f, 4690}, {22050, 1.0f, 3232},
        {44100, 2.0f, 12928},
        // At most four blocks less three samples fit the sample buffer.
        {44100, 4.0f, 25852}, {48000, 10.0f, 25852},
        {44100, 0.0f, 0}, {44100, -1.0f, 0}, {44100, nan, 0}, {44100, inf, 0},
    };
    for (const auto& c : cases) {
        FakeEngine e;
        e.library->Add("a", Ramp(200000, c.rate));
        e.sound->SetPitch(c.pitch);
        e.sound->QueuePlay("a");
        const int produced = e.sound->MixBlock();
        if (c.samples == 0) {
            EXPECT_EQ(produced, 0) << c.rate << " x" << c.pitch;
            // A speed of zero, below zero or not finite must be caught before the decoder is asked
            // for anything.
            EXPECT_TRUE(e.log->readBytes.empty());
            continue;
        }
        EXPECT_EQ(produced, kBlock);
        ASSERT_EQ(e.log->readBytes.size(), 1u) << c.rate << " x" << c.pitch;
        EXPECT_EQ(e.log->readBytes[0], c.samples * 4) << c.rate << " x" << c.pitch;
    }
}

// At 44,100 Hz and speed 1 nothing is resampled, so samples must come through unchanged. Sample i
// of a default Ramp has the value i, which shows both the place and the order of what was read.
TEST(CBuffer, FullRateBlocksAreCopiedThenAdded) {
    FakeEngine e;
    e.library->Add("a", Ramp(100000));
    e.library->Add("b", Constant(100000, 0.25f, -0.5f));
    e.sound->QueuePlay("a");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    EXPECT_EQ(e.Accumulator(), Slice(Ramp(100000).samples, 0, kBlock));

    // Deck 1 mixes after deck 0 and adds to what it wrote.
    e.sound->Deck(1)->Open("b");
    e.sound->Deck(1)->Start();
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    const auto acc = e.Accumulator();
    // Deck 0 is in its second block, so its sample i is kBlock + i; deck 1 adds 0.25 on even
    // (left) and -0.5 on odd (right) samples. Floats hold these sums exactly, so plain equality
    // works.
    for (int i = 0; i < kBlock; ++i) ASSERT_EQ(acc[size_t(i)], float(kBlock + i) + (i % 2 ? -0.5f : 0.25f)) << i;
}

// Master pan and deck pan add up and are held to -1 to 1. A positive sum p scales the left side by
// 1 - p, a negative one the right side by 1 + p, and the volume scales both: 0.25 + 0.25 at volume
// 0.5 gives 0.25 left and 0.5 right.
TEST(CBuffer, PanScalesOneSide) {
    const struct {
        float masterPan, pan, gain, left, right;
    } cases[] = {
        {0.0f, 0.5f, 1.0f, 0.5f, 1.0f},   {0.0f, -0.5f, 1.0f, 1.0f, 0.5f},
        {1.0f, 2.0f, 1.0f, 0.0f, 1.0f},   // a summed pan of 3.0 acts as 1.0
        {-2.0f, -1.0f, 1.0f, 1.0f, 0.0f}, {0.25f, 0.25f, 0.5f, 0.25f, 0.5f},
        {0.0f, 0.0f, 0.5f, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        FakeEngine e;
        e.library->Add("a", Constant(20000, 1000.0f, 3000.0f));
        e.sound->SetMasterPan(c.masterPan);
        e.sound->SetMasterVolume(c.gain);
        e.sound->QueuePlay("a");
        e.sound->RunCommands();
        e.sound->Deck(0)->SetPan(c.pan);
        ASSERT_EQ(e.sound->MixBlock(), kBlock);
        const auto acc = e.Accumulator();
        EXPECT_EQ(acc[0], 1000.0f * c.left) << c.masterPan << " + " << c.pan;
        EXPECT_EQ(acc[1], 3000.0f * c.right) << c.masterPan << " + " << c.pan;
        EXPECT_EQ(acc[kBlock - 2], acc[0]);
        EXPECT_EQ(acc[kBlock - 1], acc[1]);
    }
}

// A block's factor is the smaller of 32767 / highest and 32768 / -lowest, the gain that brings the
// louder side to full scale. For 1000 and -65536 that is min(32.767, 0.5) = 0.5; for 16383.5 and
// -100 it is 2.0, so a quiet block can ask for more than 1. Silence gives 1.0.
TEST(CBuffer, AutomaticGainFactorPerBlock) {
    const struct {
        float hi, lo, factor;
    } cases[] = {
        {65534.0f, -1000.0f, 0.5f},
        {65534.0f, 0.0f, 0.5f},    // no negative sample: the positive side still limits
        {0.0f, -65536.0f, 0.5f},   // and the other way round
        {1000.0f, -65536.0f, 0.5f},
        {0.0f, 0.0f, 1.0f},
        {16383.5f, -100.0f, 2.0f},
    };
    for (const auto& c : cases) {
        FakeEngine e;
        FakeTrack t = Constant(20000, 0.0f, 0.0f);
        t.samples[10] = c.hi;
        t.samples[11] = c.lo;
        e.library->Add("a", t);
        e.sound->SetAutoGain(1);
        e.sound->QueuePlay("a");
        ASSERT_EQ(e.sound->MixBlock(), kBlock);
        EXPECT_EQ(e.sound->GainState().history[0], c.factor) << c.hi << " / " << c.lo;
        EXPECT_EQ(e.sound->GainState().index, 1);
    }
}

// The history has 32 slots, so the gain stays at 1.0 for 31 blocks and first moves in block 32. It
// goes from 1.0 to 1.0 - 0.5 / 16 = 0.96875, then to 0.939453125, and the block that moves it is
// already scaled by the new value.
TEST(CBuffer, AutomaticGainMovesOnlyWhenTheHistoryWraps) {
    FakeEngine e;
    FakeTrack t = Constant(kBlock / 2 * 40, 0.0f, 0.0f);
    // A loud pair at the start of each block gives the factor 32767 / 65534 = 0.5 and puts the
    // scaled peak at accumulator sample 0.
    for (size_t i = 0; i < t.samples.size(); i += kBlock) {
        t.samples[i] = 65534.0f;
        t.samples[i + 1] = -1000.0f;
    }
    e.library->Add("a", t);
    e.sound->SetAutoGain(1);
    e.sound->QueuePlay("a");
    float current = 1.0f;
    for (int block = 1; block <= 34; ++block) {
        ASSERT_EQ(e.sound->MixBlock(), kBlock);
        if (block >= 32) {
            // From the wrap on: a sixteenth of the way to 0.5 per block, in single precision.
            float x = (current + 0.5f) * 0.5f;
            x = (current + x) * 0.5f;
            x = (current + x) * 0.5f;
            current = (x + current) * 0.5f;
        }
        ASSERT_EQ(e.sound->GainState().current, current) << "block " << block;
        EXPECT_EQ(e.sound->GainState().minimum, block >= 32 ? 0.5f : 1.0f) << "block " << block;
        EXPECT_EQ(e.Accumulator()[0], 65534.0f * current) << "block " << block;
    }
    EXPECT_EQ(e.sound->GainState().index, 2);
}

// Each step multiplies the volume by the factor and, once the target is reached or passed, sets it
// to exactly the target and goes idle. From 1.0 by 0.7, step 12 gives 0.0138 and step 13 gives
// 0.0097, below 0.01. The last three cases end in one step: a factor of 1.0 would never arrive,
// and the others start beyond their target.
TEST(CBuffer, VolumeRampsEndExactlyOnTheirTarget) {
    const struct {
        float from, factor, target;
        int steps;
    } cases[] = {
        {1.0f, 0.7f, 0.01f, 13}, {1.0f, 0.5f, 0.01f, 7}, {0.01f, 1.3f, 1.0f, 18},  // the main program's
        {1.0f, 0.9f, 0.01f, 44}, {0.01f, 1.2f, 1.0f, 26},                          // lumeo's
        {0.3f, 1.0f, 0.8f, 1},   {0.005f, 0.7f, 0.01f, 1}, {2.0f, 1.3f, 1.0f, 1},
    };
    for (const auto& c : cases) {
        for (int stop = 0; stop <= 1; ++stop) {
            FakeEngine e;
            e.library->Add("a", Ramp(1000));
            CBuffer& d = *e.sound->Deck(0);
            ASSERT_EQ(d.Open("a"), 1);
            d.Start();
            d.SetVolume(c.from);
            d.SetRamp(0, c.factor, c.target, stop);
            int steps = 0;
            // The count is bounded so that a ramp which never goes idle fails the test rather than
            // hanging it.
            while (d.RampAt(0).kind != CBuffer::Ramp::Idle && steps < 1000) {
                EXPECT_TRUE(d.Playing());
                d.StepRamps();
                ++steps;
            }
            EXPECT_EQ(steps, c.steps) << c.from << " x" << c.factor << " -> " << c.target;
            EXPECT_EQ(d.Volume(), c.target);
            EXPECT_EQ(d.Playing(), !stop);
            // With the stop flag, reaching the target also closes the decoder's file; without it
            // the deck plays on at the target volume.
            EXPECT_EQ(e.Dec(0)->IsOpen(), !stop);
        }
    }
}

// 1000 pairs fill 2000 of the block's 6464 samples. The block still counts as full, with zeros for
// the other 4464, and only the next call returns 0.
TEST(CBuffer, WithoutACallbackTheLastBlockEndsInSilence) {
    FakeEngine e;
    e.library->Add("a", Ramp(1000));
    e.sound->QueuePlay("a");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    const auto acc = e.Accumulator();
    EXPECT_EQ(Slice(acc, 0, 2000), Ramp(1000).samples);
    EXPECT_EQ(Slice(acc, 2000, kBlock - 2000), std::vector<float>(kBlock - 2000, 0.0f));
    EXPECT_FALSE(e.sound->Deck(0)->Playing());
    EXPECT_EQ(e.sound->MixBlock(), 0);
}

// The file is 500 pairs longer than one block, so the end must be reported once, in the second
// block, and not in the first.
TEST(CBuffer, ACallbackReturningZeroEndsTheDeck) {
    int ended = 0;
    FakeEngine e(EngineProfile::Main(), [&](CSound*, int kind, CBuffer*, int, int, int) {
        ended += kind == CSound::kDeckEnded;
        return 0;
    });
    e.library->Add("a", Ramp(kBlock / 2 + 500));
    e.sound->QueuePlay("a");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    EXPECT_EQ(ended, 0);
    // The file's end: its last samples, then silence; the deck stops.
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    EXPECT_EQ(ended, 1);
    const auto acc = e.Accumulator();
    EXPECT_EQ(Slice(acc, 0, 1000), Slice(Ramp(kBlock / 2 + 500).samples, kBlock, 1000));
    EXPECT_EQ(Slice(acc, 1000, kBlock - 1000), std::vector<float>(kBlock - 1000, 0.0f));
    EXPECT_FALSE(e.sound->Deck(0)->Playing());
    EXPECT_EQ(e.sound->MixBlock(), 0);
}

// A callback that opens the next file on the same deck and returns non-zero gets it joined on
// inside the block. Quiet means below 1000 either way, so the tail at 10 and the lead-in at -999
// are both left out.
TEST(CBuffer, FollowOnJoinsTheNextFileWithoutItsQuietEdges) {
    // "a" ends in 6 quiet pairs; "b" starts with 10 of them.
    FakeTrack a = Constant(700, 5000.0f, -5000.0f);
    for (size_t i = 1388; i < 1400; ++i) a.samples[i] = 10.0f;
    FakeTrack b = Constant(20000, 20000.0f, -20000.0f);
    for (size_t i = 0; i < 20; ++i) b.samples[i] = -999.0f;
    std::vector<std::string> next = {"b"};
    int ended = 0;
    FakeEngine e(EngineProfile::Lumeo(), [&](CSound* s, int kind, CBuffer*, int, int, int) {
        if (kind != CSound::kDeckEnded) return 0;
        ++ended;
        s->QueuePlay("b");
        // Runs the play inside the callback, so the deck already holds "b" when the rest of the
        // block is filled.
        s->RunCommands();
        return 1;
    });
    e.library->Add("a", a);
    e.library->Add("b", b);
    e.sound->QueuePlay("a");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(e.sound->Deck(0)->Playing());
    // 1,388 loud samples of "a" (the trailing quiet groups of four gone), then "b" from its first
    // loud pair: 1,388 + 5,076 = 6,464, read at once.
    const auto acc = e.Accumulator();
    EXPECT_EQ(Slice(acc, 0, 1388), Slice(a.samples, 0, 1388));
    EXPECT_EQ(Slice(acc, 1388, kBlock - 1388), Slice(b.samples, 20, kBlock - 1388));
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    EXPECT_EQ(e.Accumulator()[0], 20000.0f);
}

// "a" and "b" give 1000 samples each, so both end inside one block. The first end is filled from
// "b"; the second is not filled, though its callback started "c".
TEST(CBuffer, OneFollowOnPerBlockASecondEndIsSilence) {
    int ended = 0;
    const char* files[] = {"b", "c"};
    FakeEngine e(EngineProfile::Lumeo(), [&](CSound* s, int kind, CBuffer*, int, int, int) {
        // After two ends the names are used up, so a further end must return before it indexes
        // files.
        if (kind != CSound::kDeckEnded || ended >= 2) return 0;
        s->QueuePlay(files[ended++]);
        s->RunCommands();
        return 1;
    });
    e.library->Add("a", Constant(500, 4000.0f, 4000.0f));
    e.library->Add("b", Constant(500, 6000.0f, 6000.0f));
    e.library->Add("c", Constant(20000, 8000.0f, 8000.0f));
    e.sound->QueuePlay("a");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    EXPECT_EQ(ended, 2);  // "b" ended too, within the same block
    const auto acc = e.Accumulator();
    EXPECT_EQ(acc[999], 4000.0f);
    EXPECT_EQ(acc[1000], 6000.0f);
    EXPECT_EQ(acc[1999], 6000.0f);
    EXPECT_EQ(Slice(acc, 2000, kBlock - 2000), std::vector<float>(kBlock - 2000, 0.0f));
    // The callback started "c" on the second end; it plays from the next block.
    EXPECT_TRUE(e.sound->Deck(0)->Playing());
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    EXPECT_EQ(e.Accumulator()[0], 8000.0f);
}

// Returning 1 only helps when the callback has put a new file on the deck; otherwise the end is
// handled as if it had returned 0.
TEST(CBuffer, ANonZeroReturnWithoutANewFileIsSilence) {
    FakeEngine e(EngineProfile::Main(), [](CSound*, int, CBuffer*, int, int, int) { return 1; });
    e.library->Add("a", Constant(500, 4000.0f, 4000.0f));
    e.sound->QueuePlay("a");
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    EXPECT_EQ(e.Accumulator()[999], 4000.0f);
    EXPECT_EQ(e.Accumulator()[1000], 0.0f);
    EXPECT_FALSE(e.sound->Deck(0)->Playing());
}

TEST(CBuffer, CountTrailingQuietWalksBackInGroupsOfFour) {
    const struct {
        std::vector<float> data;
        int quiet;
    } cases[] = {
        {{5000, 5000, 5000, 5000, 1, 2, 3, 4}, 4},
        {{5000, 5000, 5000, 5000, 1, 2, 3, 4000}, 0},
        {{5000, 5000, 5000, 5000, -999, 999, -999, 999}, 4},
        {{5000, 5000, 5000, 5000, -1000, 1, 2, 3}, 0},  // -1000 is loud
        {{1, 2, 3, 4, 5, 6, 7, 8}, 8},
        {{1, 2, 3, 4, 5, 6}, 4},  // never before the start
        {{}, 0},
    };
    // The count is in samples, and one loud sample keeps its whole group. Of six quiet samples the
    // last four are counted, and the two in front are left because they make no full group.
    for (const auto& c : cases) EXPECT_EQ(CBuffer::CountTrailingQuiet(c.data.data(), int(c.data.size())), c.quiet);
}

// The reference output comes from libsamplerate itself, run with its own state over the same
// input, so the deck has to match it sample for sample across blocks.
TEST(CBuffer, FirstDeckGoesThroughTheLinearConverterLaterDecksNearestNeighbour) {
    const FakeTrack t = Ramp(100000, 48000, 0.5f);
    FakeEngine e;
    e.library->Add("a", t);
    e.library->Add("b", t);
    e.sound->QueuePlay("a");
    int error = 0;
    SRC_STATE* src = src_new(SRC_LINEAR, 2, &error);
    ASSERT_NE(src, nullptr);
    std::vector<float> expected(kBlock);
    size_t read = 0;
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(e.sound->MixBlock(), kBlock);
        SRC_DATA d{};
        d.data_in = t.samples.data() + read;
        d.data_out = expected.data();
        d.input_frames = 7034 / 2;
        d.output_frames = kBlock / 2;
        // The ratio comes from the whole pairs read, 6464 / 7034, not from 44100 / 48000; the two
        // differ slightly because 3517.8 was cut to 3517.
        d.src_ratio = double(kBlock) / 7034.0;
        ASSERT_EQ(src_process(src, &d), 0);
        read += 7034;
        // The converter may give fewer than 3232 pairs; the last pair it made is repeated to fill
        // the block.
        for (long j = d.output_frames_gen; j < kBlock / 2; ++j) {
            expected[size_t(2 * j)] = expected[size_t(2 * d.output_frames_gen - 2)];
            expected[size_t(2 * j + 1)] = expected[size_t(2 * d.output_frames_gen - 1)];
        }
        ASSERT_EQ(e.Accumulator(), expected) << "block " << block;
    }
    src_delete(src);

    // A second deck at 48 kHz adds its samples by nearest neighbour.
    ASSERT_EQ(e.sound->Deck(1)->Open("b"), 1);
    e.sound->Deck(1)->Start();
    ASSERT_EQ(e.sound->MixBlock(), kBlock);
    const auto acc = e.Accumulator();
    // Deck 0's part of this block, then deck 1's nearest source frames (floor(j x 3517 / 3232)).
    SRC_STATE* again = src_new(SRC_LINEAR, 2, &error);
    std::vector<float> deck0(kBlock);
    // Deck 0 is now in its fourth block. The new converter has to run through all four, since its
    // state carries over; deck0 is overwritten each time and ends up with the fourth.
    for (int block = 0; block < 4; ++block) {
        SRC_DATA d{};
        d.data_in = t.samples.data() + size_t(block) * 7034;
        d.data_out = deck0.data();
        d.input_frames = 3517;
        d.output_frames = kBlock / 2;
        d.src_ratio = double(kBlock) / 7034.0;
        src_process(again, &d);
        for (long j = d.output_frames_gen; j < kBlock / 2; ++j) {
            deck0[size_t(2 * j)] = deck0[size_t(2 * d.output_frames_gen - 2)];
            deck0[size_t(2 * j + 1)] = deck0[size_t(2 * d.output_frames_gen - 1)];
        }
    }
    src_delete(again);
    for (int j = 0; j < kBlock / 2; ++j) {
        // Deck 1 has just been opened, so it counts from the file's start. Output pair 11 takes
        // source pair 11 (11.97 cut), pair 12 takes 13 (13.06 cut), so source pair 12 is skipped.
        const size_t s = size_t(int64_t(j) * 3517 / 3232);
        ASSERT_EQ(acc[size_t(2 * j)], deck0[size_t(2 * j)] + t.samples[2 * s]) << j;
        ASSERT_EQ(acc[size_t(2 * j + 1)], deck0[size_t(2 * j + 1)] + t.samples[2 * s + 1]) << j;
    }
}

// At 22,050 Hz a block needs 1616 pairs, or 3232 samples. With the linear converter off, deck 0
// too takes its nearest source pair: output pairs 6 and 7 both come from pair 3.
TEST(CBuffer, LumeoResamplesEveryDeckByNearestNeighbour) {
    const FakeTrack t = Ramp(100000, 22050);
    FakeEngine e(EngineProfile::Lumeo());
    e.library->Add("a", t);
    e.sound->QueuePlay("a");
    for (int block = 0; block < 2; ++block) {
        ASSERT_EQ(e.sound->MixBlock(), kBlock);
        const auto acc = e.Accumulator();
        // 22,050 Hz: every source frame twice.
        for (int j = 0; j < kBlock / 2; ++j) {
            ASSERT_EQ(acc[size_t(2 * j)], t.samples[size_t(block * 3232 + 2 * (j / 2))]) << j;
            ASSERT_EQ(acc[size_t(2 * j + 1)], t.samples[size_t(block * 3232 + 2 * (j / 2) + 1)]) << j;
        }
    }
}

// The converter keeps state from block to block. One engine has played a block before it opens the
// file again, the other starts new, and equal output shows that nothing carries over. The rate
// must differ from 44,100 Hz, or the samples would be copied without the converter.
TEST(CBuffer, OpeningAFileResetsTheConverter) {
    const FakeTrack t = Ramp(100000, 32000, 0.25f);
    FakeEngine fresh, reused;
    for (FakeEngine* e : {&fresh, &reused}) e->library->Add("a", t);
    reused.sound->QueuePlay("a");
    ASSERT_EQ(reused.sound->MixBlock(), kBlock);
    reused.sound->QueuePlay("a");
    ASSERT_EQ(reused.sound->MixBlock(), kBlock);
    fresh.sound->QueuePlay("a");
    ASSERT_EQ(fresh.sound->MixBlock(), kBlock);
    EXPECT_EQ(reused.Accumulator(), fresh.Accumulator());
}
