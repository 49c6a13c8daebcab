// The engine over the real decoder: what it plays equals what the decoder alone gives, converted
// as the Parts say, and mixing allocates nothing.

#include <gtest/gtest.h>

#include <samplerate.h>


#include "audio/engine/CBuffer.h"
#include "audio/engine/CSound.h"
#include "audio/engine/tests/AllocationCount.h"
#include "audio/engine/tests/EngineFakes.h"
#include "audio/engine/tests/EngineFiles.h"
#include "audio/mpeg/tests/MpegTestUtil.h"

using namespace tn::enginetest;
using tn::testkit::TempDir;

namespace {

// Same setup as FakeEngine but with no decoder factory set, so the decks open real files. The
// output thread isn't started either: each test calls MixBlock itself, which makes the number and
// order of blocks exact.
std::unique_ptr<CSound> Engine(const EngineProfile& profile = EngineProfile::Main(),
                               tn::player::SoundEventCallback callback = {}) {
    auto sound = std::make_unique<CSound>(profile);
    sound->Init(kBlock, 44100, 2, std::move(callback));
    sound->CreateDeck(0, kBlock, 2);
    sound->CreateDeck(1, kBlock, 2);
    return sound;
}

// Every block the engine plays until it falls silent.
std::vector<int16_t> PlayOut(CSound& sound, int limit = 100000) {
    // MixBlock returns 0 once nothing sounds, which ends the loop, and each block is copied out
    // before the next is mixed. The limit keeps an engine that never falls silent from hanging the
    // test; the size comparison then fails instead.
    std::vector<int16_t> out;
    while (limit-- > 0 && sound.MixBlock()) out.insert(out.end(), sound.OutputBlock(), sound.OutputBlock() + kBlock);
    return out;
}

// The decoder's samples cut into the slices the deck reads (`w` per block), the last one filled
// with zeros.
std::vector<std::vector<float>> Slices(const std::vector<float>& all, int w) {
    std::vector<std::vector<float>> out;
    for (size_t at = 0; at < all.size(); at += size_t(w)) {
        // Starting from zeros pads a short last slice: with w = 7034, 10,000 samples give one full
        // slice and one of 2,966 samples followed by 4,068 zeros.
        std::vector<float> s(size_t(w), 0.0f);
        std::copy(all.begin() + long(at), all.begin() + long(std::min(all.size(), at + size_t(w))), s.begin());
        out.push_back(std::move(s));
    }
    return out;
}

// The decoder's samples from the start of its first loud pair in the first frame, as a deck
// reads a file that follows on.
std::vector<float> DecodeTrimmed(const std::filesystem::path& path) {
    CDecMP3 dec;
    std::vector<float> out, frame(CDecMP3::kFrameFloats);
    if (!dec.Open(path.c_str())) return out;
    int bytes = dec.DecodeFrameTrimmed(frame.data());
    // A 0 from the trimmed call isn't taken as the end of the stream: decoding goes on with a
    // plain frame. In the loop below 0 does end it, while a negative result adds nothing and moves
    // on to the next frame.
    if (bytes == 0) bytes = dec.DecodeFrame(frame.data());
    for (int guard = 0; bytes != 0 && guard < 100000; ++guard, bytes = dec.DecodeFrame(frame.data()))
        if (bytes > 0) out.insert(out.end(), frame.begin(), frame.begin() + bytes / 4);
    return out;
}

std::vector<int16_t> PadToBlocks(std::vector<float> samples) {
    // Rounds up to whole blocks, as the engine plays only whole ones: 6,465 samples become 12,928,
    // exactly 6,464 stay as they are, and none stay none.
    samples.resize((samples.size() + kBlock - 1) / kBlock * kBlock, 0.0f);
    return ToPcm(samples);
}

}  // namespace

TEST(EngineIdentity, FullRatePlaysTheDecodersPcmThenZeros) {
    for (const char* name : {"l3-hecommon", "l3-he_44khz"}) {  // stereo, mono
        for (int flatEq = 0; flatEq <= 1; ++flatEq) {
            auto sound = Engine();
            tn::player::SoundEffects fx;
            // The gains keep their defaults, so switching the equalizer on must leave the PCM
            // identical to the plain decode.
            fx.equalizerOn = flatEq;
            sound->SetEffects(fx);
            const auto path = tn::mpegtest::Stream(name);
            sound->QueuePlay(path.c_str());
            const std::vector<int16_t> played = PlayOut(*sound);
            const std::vector<int16_t> pcm = ToPcm(DecodeAll(path));
            ASSERT_FALSE(pcm.empty());
            // The length is checked first, so the two comparisons below stay inside `played`: the
            // first covers the decoded samples, the second the padding of the last block.
            ASSERT_EQ(played.size(), (pcm.size() + kBlock - 1) / kBlock * kBlock) << name;
            EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), played.begin())) << name << " eq " << flatEq;
            EXPECT_TRUE(std::all_of(played.begin() + long(pcm.size()), played.end(), [](int16_t v) { return v == 0; }));
        }
    }
}

TEST(EngineIdentity, FirstDeckAtAnotherRateEqualsTheLinearConverter) {
    if (!HaveLame()) GTEST_SKIP() << "lame is needed to make the 32 kHz file";
    TempDir dir;
    // Each number is the samples a deck reads per output block: 6464 * 48000 / 44100 = 7035.6, cut
    // to the even 7034 so that no stereo pair is split; 32 kHz gives 4690.4, so 4690.
    const std::pair<std::filesystem::path, int> files[] = {
        {tn::mpegtest::Stream("l3-he_48khz"), 7034},
        {MakeMp3(dir.path(), "t32.mp3", 32000, 2.0), 4690},
    };
    for (const auto& [path, w] : files) {
        ASSERT_FALSE(path.empty());
        auto sound = Engine();
        sound->QueuePlay(path.c_str());
        const std::vector<int16_t> played = PlayOut(*sound);
        int error = 0;
        // One converter state serves the whole file, because the linear converter interpolates
        // from the last frame of one slice into the next. A new state per slice would change the
        // samples at each block border.
        SRC_STATE* src = src_new(SRC_LINEAR, 2, &error);
        std::vector<float> expected;
        std::vector<float> block(kBlock);
        for (const auto& slice : Slices(DecodeAll(path), w)) {
            SRC_DATA d{};
            d.data_in = slice.data();
            d.data_out = block.data();
            d.input_frames = w / 2;
            d.output_frames = kBlock / 2;
            // The ratio comes from the rounded read size, not from the two sample rates: 6464 /
            // 7034 rather than 44100 / 48000. That way one slice matches one block.
            d.src_ratio = double(kBlock) / double(w);
            ASSERT_EQ(src_process(src, &d), 0);
            // The converter may give fewer than the 3,232 frames asked for. The rest of the block
            // then repeats the last generated pair, left and right separately.
            for (long j = d.output_frames_gen; j < kBlock / 2; ++j) {
                block[size_t(2 * j)] = block[size_t(2 * d.output_frames_gen - 2)];
                block[size_t(2 * j + 1)] = block[size_t(2 * d.output_frames_gen - 1)];
            }
            expected.insert(expected.end(), block.begin(), block.end());
        }
        src_delete(src);
        EXPECT_EQ(played, ToPcm(expected)) << path;
    }
}

TEST(EngineIdentity, LumeoNearestNeighbourEqualsTheDirectComputation) {
    if (!HaveLame()) GTEST_SKIP() << "lame is needed to make the files";
    TempDir dir;
    for (int rate : {22050, 32000, 48000}) {
        const auto path = MakeMp3(dir.path(), "t" + std::to_string(rate) + ".mp3", rate, 1.5);
        ASSERT_FALSE(path.empty());
        auto sound = Engine(EngineProfile::Lumeo());
        sound->QueuePlay(path.c_str());
        const std::vector<int16_t> played = PlayOut(*sound);
        // Same rounding as in the test above, done in code: truncate, then drop to an even count.
        // 22,050 Hz gives exactly 3,232 samples, 48 kHz gives 7,034.
        const int w = int(double(rate) / 44100.0 * kBlock) / 2 * 2;
        std::vector<float> expected;
        for (const auto& slice : Slices(DecodeAll(path), w)) {
            for (int k = 0; k < kBlock / 2; ++k) {
                // Takes the source frame at or before the exact position, with no interpolation.
                // At 22,050 Hz the step is 0.5, so output frames 0 and 1 both take source frame 0;
                // at 48 kHz it is about 1.088, so output frame 11 takes 11 and frame 12 takes 13.
                const size_t frame = size_t(std::floor(double(k) * (double(w / 2) / double(kBlock / 2))));
                expected.push_back(slice[2 * frame]);
                expected.push_back(slice[2 * frame + 1]);
            }
        }
        EXPECT_EQ(played, ToPcm(expected)) << rate;
    }
}

TEST(EngineIdentity, CrossfadeOutUnderTheNextSong) {
    const auto a = tn::mpegtest::Stream("l3-he_44khz"), b = tn::mpegtest::Stream("l3-hecommon");
    auto sound = Engine();
    sound->QueuePlay(a.c_str());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(sound->MixBlock(), kBlock);
    // Both commands are queued before the next mix, so the fade and b start in the same block: a's
    // fourth block sounds under b's first.
    sound->QueueCrossfadeOut();
    sound->QueuePlay(b.c_str());
    const std::vector<int16_t> played = PlayOut(*sound);
    const std::vector<float> pa = DecodeAll(a), pb = DecodeAll(b);
    // b is shorter than the fade: the last fading block plays alone.
    std::vector<float> expected(std::max<size_t>((pb.size() + kBlock - 1) / kBlock, 12) * kBlock, 0.0f);
    std::copy(pb.begin(), pb.end(), expected.begin());
    float volume = 1.0f;
    for (int block = 0; block < 12; ++block) {
        // The volume drops before the block is added, so the first fading block is already at 0.7,
        // the second at 0.49 and the twelfth at about 0.014.
        volume *= 0.7f;
        for (int i = 0; i < kBlock; ++i) {
            float& e = expected[size_t(block * kBlock + i)];
            // Skips the three blocks of a already played. The last index is 14 * 6464 + 6463, so a
            // must hold at least 15 blocks.
            e = e + pa[size_t((block + 3) * kBlock + i)] * volume;
        }
    }
    ASSERT_EQ(played.size(), expected.size());
    EXPECT_EQ(played, ToPcm(expected));
}

TEST(EngineIdentity, MixingAllocatesNothing) {
    if (!HaveLame()) GTEST_SKIP() << "lame is needed to make the files";
    TempDir dir;
    // Nine seconds outlast the 101 blocks mixed below (about 7.4 s), so neither song ends during
    // the count. Both rates differ from 44.1 kHz, so rate conversion is part of what is measured.
    const auto a = MakeMp3(dir.path(), "a48.mp3", 48000, 9.0), b = MakeMp3(dir.path(), "b22.mp3", 22050, 9.0, 2, 3);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    for (const EngineProfile* p : {&EngineProfile::Main(), &EngineProfile::Lumeo()}) {
        auto sound = Engine(*p);
        tn::player::SoundEffects fx;
        fx.equalizerOn = fx.vocalCancel = fx.phaseInvert = fx.enhance = 1;
        fx.reverb = 2;
        fx.equalizerGains[2] = 1.8f;
        sound->SetEffects(fx);
        sound->SetAutoGain(1);
        sound->SetMasterPan(0.3f);
        sound->QueuePlay(b.c_str());
        sound->QueueCrossfadeTo(0.5f, a.c_str());  // b fades in deck 1 under a in deck 0
        // The first block runs the queued commands and opens both files; doing it here keeps that
        // work out of the count.
        ASSERT_EQ(sound->MixBlock(), kBlock);
        ASSERT_TRUE(sound->Deck(1)->Playing());
        // Keep deck 1 going for the whole count.
        sound->Deck(1)->ClearRamps();
        // Proves the counter works before a zero is believed: one known allocation must be counted
        // as exactly 1.
        StartCountingAllocations();
        ::operator delete(::operator new(8));  // a call, which the compiler may not elide
        if (StopCountingAllocations() != 1) GTEST_SKIP() << "a sanitizer's runtime replaced operator new in this build";
        StartCountingAllocations();
        int produced = 0;
        // Only tallies the results here, leaving the checks until counting has stopped, so that
        // nothing but the mixer runs in between.
        for (int i = 0; i < 100; ++i) produced += sound->MixBlock() == kBlock;
        const long allocations = StopCountingAllocations();
        // Without 100 full blocks, zero allocations could simply mean that the engine had gone
        // silent.
        EXPECT_EQ(produced, 100) << p->name;
        EXPECT_EQ(allocations, 0) << p->name;
        EXPECT_TRUE(sound->Deck(0)->Playing() && sound->Deck(1)->Playing());
    }
}

TEST(EngineIdentity, EffectsPlayAsTheDecoderGivesThemWithTheMixersReverbMemory) {
    tn::player::SoundEffects fx;
    fx.equalizerOn = fx.vocalCancel = fx.phaseInvert = fx.enhance = 1;
    fx.reverb = 1;
    fx.equalizerGains[2] = 1.8f;
    fx.equalizerGains[10] = 0.4f;  // the preamp value stays 1.0: the deck's gain is 1.0
    const auto path = tn::mpegtest::Stream("l3-hecommon");
    CDecMP3 dec;
    ASSERT_EQ(dec.Open(path.c_str()), 1);
    tn::mpegtest::SetEffects(dec, fx.reverb, fx.enhance, fx.vocalCancel, fx.phaseInvert, fx.equalizerOn, fx.equalizerGains);
    const std::vector<float> expected = tn::mpegtest::ReadAll(dec, 9216);
    // If the effects changed nothing, the comparison below would pass even with an engine that
    // ignored them.
    ASSERT_NE(expected, DecodeAll(path));

    auto sound = Engine();
    sound->SetEffects(fx);
    sound->QueuePlay(path.c_str());
    EXPECT_EQ(PlayOut(*sound), PadToBlocks(expected));
    // The echo came from the mixer's ring.
    const tn::player::ReverbRing& ring = sound->Reverb();
    EXPECT_TRUE(std::any_of(&ring.slot[0][0], &ring.slot[0][0] + 8 * 1152, [](double v) { return v != 0.0; }));
}

TEST(EngineIdentity, LumeoFollowsOnWithoutAGap) {
    if (!HaveLame()) GTEST_SKIP() << "lame is needed to make the file";
    TempDir dir;
    // "a" ends in the encoder's quiet padding; l3-hecommon's first frame starts quietly.
    const auto a = MakeMp3(dir.path(), "a.mp3", 44100, 1.3);
    const std::filesystem::path b = tn::mpegtest::Stream("l3-hecommon");
    ASSERT_FALSE(a.empty());
    // At the end of "a" the callback opens "b" in the same deck and runs the queue itself.
    int ends = 0;
    // `ends` counts deck ends only, as other events return before the increment. The first end
    // starts b and returns 1; the second, b's own, returns 0 and lets the engine fall silent. Both
    // captured variables are declared before the engine and so outlive it.
    auto sound = Engine(EngineProfile::Lumeo(), [&](CSound* s, int kind, tn::player::CBuffer*, int, int, int) {
        if (kind != CSound::kDeckEnded || ends++ > 0) return 0;
        s->QueuePlay(b.c_str());
        s->RunCommands();
        return 1;
    });
    sound->QueuePlay(a.c_str());
    const std::vector<int16_t> played = PlayOut(*sound);
    EXPECT_EQ(ends, 2);

    // "a" without the quiet groups of four at the end of its last read, then "b" from its first
    // loud pair, then zeros to the end of the block.
    std::vector<float> expected = DecodeAll(a);
    // At 44.1 kHz the deck reads one block at a time, so the remainder is what the last read of
    // "a" delivered. It must not be 0, or there would be no partial read to trim.
    const size_t lastRead = expected.size() % kBlock;
    ASSERT_GT(lastRead, 0u);
    // Only the last read is searched for quiet samples, even if the quiet reaches further back.
    const int quietTail = tn::player::CBuffer::CountTrailingQuiet(expected.data() + expected.size() - lastRead, int(lastRead));
    ASSERT_GT(quietTail, 0);
    expected.resize(expected.size() - size_t(quietTail));
    const std::vector<float> next = DecodeTrimmed(b);
    // The difference in length is what the trimmed decode dropped. It must be above 0 for the test
    // to show any trimming, and below the 2,304 floats (1,152 stereo frames) of one frame.
    const size_t quietStart = DecodeAll(b).size() - next.size();
    ASSERT_GT(quietStart, 0u);
    ASSERT_LT(quietStart, 2304u);  // within the first frame
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_EQ(played, PadToBlocks(expected));
}

TEST(EngineIdentity, LumeoRenamesTheFileItPlaysWithoutABreak) {
    const std::string bytes = tn::testkit::readFile(tn::mpegtest::Stream("l3-hecommon"));
    const std::vector<int16_t> whole = PadToBlocks(DecodeAll(tn::mpegtest::Stream("l3-hecommon")));
    TempDir dir;
    const std::filesystem::path tave = dir / "song.mp3.TAVE", done = dir / "song.mp3";
    for (bool taken : {false, true}) {
        SCOPED_TRACE(taken);
        // Written anew on each pass, since the pass with a free target name moves this file away.
        tn::testkit::writeFile(tave, bytes);
        if (taken) tn::testkit::writeFile(done, "another song");
        auto sound = Engine(EngineProfile::Lumeo());
        sound->QueuePlay(tave.c_str());
        std::vector<int16_t> played;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(sound->MixBlock(), kBlock);
            played.insert(played.end(), sound->OutputBlock(), sound->OutputBlock() + kBlock);
        }
        // The player names the file it plays; another path renames nothing.
        EXPECT_EQ(sound->Rename(done.c_str()), 0);
        // Renaming drops the .TAVE ending. With song.mp3 free it returns 1 and the file moves;
        // with the name taken it returns 0 and both files keep their names and contents.
        EXPECT_EQ(sound->Rename(tave.c_str()), taken ? 0 : 1);
        EXPECT_EQ(std::filesystem::exists(tave), taken);
        EXPECT_EQ(tn::testkit::readFile(done), taken ? "another song" : bytes);
        const std::vector<int16_t> rest = PlayOut(*sound);
        played.insert(played.end(), rest.begin(), rest.end());
        // Three blocks from before the rename and the rest from after it must join into the full
        // decode, whether or not the file was moved.
        EXPECT_EQ(played, whole);
        std::filesystem::remove(tave);
        std::filesystem::remove(done);
    }
}
