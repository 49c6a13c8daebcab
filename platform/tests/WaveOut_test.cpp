// The wave output: its pool of buffers, the devices TAVENORA_AUDIO names, the WAV file sink and
// ALSA (through its null plugin, and failing to open).

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WavFormat.h"
#include "platform/WaveOut.h"
#include "tools/testkit/TestKit.h"

using tn::platform::AudioSink;
using tn::platform::PcmFormat;
using tn::platform::WaveOut;
using tn::testkit::ScopedEnv;
using tn::testkit::TempDir;

namespace {

// Plays only when the test lets it, and keeps what it played.
struct GateSink : AudioSink {
    // Kept apart from the sink because WaveOut owns the sink, while the test goes on reading the
    // record after the sink is closed. The mutex guards every field, since play runs on a
    // different thread from the test's writes.
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        // In effect no limit. A test that wants the device to stall sets this to 0 before opening.
        int allowed = 1 << 30;
        std::vector<std::vector<uint8_t>> played;
        int opens = 0, closes = 0;
    };
    explicit GateSink(std::shared_ptr<Shared> s) : s(std::move(s)) {}
    bool open(const PcmFormat&, int, std::string&) override {
        std::lock_guard lock(s->mutex);
        ++s->opens;
        return true;
    }
    bool play(const uint8_t* data, int bytes, const std::atomic<bool>& stop) override {
        // Waits in 1 ms steps because neither a change of allowed nor the stop flag notifies the
        // condition variable. When both stop and an allowance are there, stop wins: nothing is
        // recorded and the buffer does not count as played.
        std::unique_lock lock(s->mutex);
        while (s->allowed <= 0 && !stop) s->cv.wait_for(lock, std::chrono::milliseconds(1));
        if (stop) return false;
        --s->allowed;
        // The bytes are copied because the pool fills the same buffer again for later writes.
        s->played.emplace_back(data, data + bytes);
        s->cv.notify_all();
        return true;
    }
    void close() override {
        std::lock_guard lock(s->mutex);
        ++s->closes;
    }
    std::shared_ptr<Shared> s;
};

// Each sample holds its own position, so Pattern(100, 300) equals samples 300 to 399 of
// Pattern(1050, 0). A lost, repeated or swapped buffer therefore shows up in a comparison.
std::vector<int16_t> Pattern(int samples, int start) {
    std::vector<int16_t> v(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) v[size_t(i)] = int16_t(start + i);
    return v;
}

}  // namespace

TEST(WaveOut, RefusesWhatTheDeviceCannotTake) {
    WaveOut out;
    out.setSinkFactory([](const std::string&) { return tn::platform::makeAudioSink("null:unpaced"); });
    // A pool has 1 to 32 buffers: 33 and 0 are refused, and 32 is accepted below.
    EXPECT_FALSE(out.open(44100, 2, 16, 12928, 33));
    EXPECT_FALSE(out.open(44100, 2, 16, 12928, 0));
    // A stereo 16-bit frame takes 4 bytes. 12928 bytes make 3232 frames, while 12927 would leave 3
    // bytes over.
    EXPECT_FALSE(out.open(44100, 2, 16, 12927, 8));  // not whole frames
    EXPECT_FALSE(out.open(0, 2, 16, 12928, 8));
    EXPECT_TRUE(out.open(44100, 2, 16, 12928, 32));
    EXPECT_EQ(out.write(nullptr, 4), 0);
}

TEST(WaveOut, BuffersPlayInOrderAndAreReportedOnceEach) {
    auto shared = std::make_shared<GateSink::Shared>();
    WaveOut out;
    out.setSinkFactory([shared](const std::string&) { return std::make_unique<GateSink>(shared); });
    std::vector<std::vector<int16_t>> done;
    // A buffer of 200 bytes holds 100 mono samples; the callback gets its size in bytes, hence the
    // division by 2.
    ASSERT_TRUE(out.open(8000, 1, 16, 200, 4, [&](const int16_t* s, int bytes) { done.emplace_back(s, s + bytes / 2); }));
    // Writes of any size fill the buffers across their edges; only full buffers play.
    const auto all = Pattern(1050, 0);
    int offset = 0;
    // The sizes add up to 1050 samples, with running totals of 30, 200, 533, 1000 and 1050. That
    // makes ten full buffers and 50 samples over. The write of 467 samples is larger than the
    // whole pool of 400, so it has to wait in the middle for buffers to come back.
    for (int n : {30, 170, 333, 467, 50}) {
        EXPECT_EQ(out.write(all.data() + offset, n * 2), n * 2);
        offset += n;
    }
    out.close();  // the half-filled fifth buffer is dropped
    ASSERT_EQ(shared->played.size(), 10u);
    ASSERT_EQ(done.size(), 10u);
    for (size_t b = 0; b < 10; ++b) {
        EXPECT_EQ(done[b], Pattern(100, int(b) * 100));
        EXPECT_EQ(std::memcmp(shared->played[b].data(), done[b].data(), 200), 0);
    }
    EXPECT_EQ(out.buffersPlayed(), 10u);
    EXPECT_EQ(shared->closes, 1);
}

TEST(WaveOut, AFullPoolWaitsUntilABufferIsPlayedOrWaitsAreCancelled) {
    auto shared = std::make_shared<GateSink::Shared>();
    // The gate is closed before the open, so no buffer can slip through while the pool is being
    // filled.
    shared->allowed = 0;
    WaveOut out;
    out.setSinkFactory([shared](const std::string&) { return std::make_unique<GateSink>(shared); });
    ASSERT_TRUE(out.open(8000, 1, 16, 200, 2));
    const auto data = Pattern(100, 0);
    EXPECT_EQ(out.write(data.data(), 200), 200);
    EXPECT_EQ(out.write(data.data(), 200), 200);
    // Both buffers are queued: the next write waits for one to be played.
    std::thread player([&] {
        std::lock_guard lock(shared->mutex);
        shared->allowed = 1;
    });
    // Returns only after the single allowed buffer has played and its place is refilled. The
    // allowance is then back at 0, so the pool is full again for the cancel below.
    EXPECT_EQ(out.write(data.data(), 200), 200);
    player.join();
    {
        std::lock_guard lock(shared->mutex);
        EXPECT_EQ(shared->played.size(), 1u);
    }
    // Still full; a cancelled wait returns what was taken (nothing).
    std::thread canceller([&] { out.cancelWait(); });
    // The cancel is complete before the next write begins, so it has to be remembered; waking only
    // a writer already waiting would leave that write blocked.
    canceller.join();
    EXPECT_EQ(out.write(data.data(), 200), 0);
    out.reset();  // drops the queued buffers without playing them
    // Dropped buffers do not count: of the three written, one was played.
    EXPECT_EQ(out.buffersPlayed(), 1u);
    out.close();
}

TEST(WaveOut, CloseLetsQueuedBuffersPlayForAtMost100MsEach) {
    auto shared = std::make_shared<GateSink::Shared>();
    shared->allowed = 0;
    WaveOut out;
    out.setSinkFactory([shared](const std::string&) { return std::make_unique<GateSink>(shared); });
    ASSERT_TRUE(out.open(8000, 1, 16, 200, 3));
    const auto data = Pattern(300, 0);
    // 600 bytes fill exactly three buffers, so none is dropped as half full.
    ASSERT_EQ(out.write(data.data(), 600), 600);
    const auto start = std::chrono::steady_clock::now();
    out.close();  // the device plays nothing: three buffers, 300 ms
    const auto waited = std::chrono::steady_clock::now() - start;
    // 100 samples at 8000 Hz last 12.5 ms, so the 300 ms come from the limit per buffer and not
    // from the sound. Only the lower bound is checked, which a slow machine cannot break.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_TRUE(shared->played.empty());
    EXPECT_FALSE(out.isOpen());
}

TEST(WaveOut, TheSinkIsChosenAtEveryOpen) {
    TempDir dir;
    const auto wav = dir / "out.wav";
    WaveOut out;
    const auto data = Pattern(4410 * 2, 0);
    {
        ScopedEnv env("TAVENORA_AUDIO", "wav:" + wav.string());
        // A buffer of 4 * 441 bytes is 441 stereo frames, or 10 ms. The write below fills all
        // four, 7056 bytes, so close has no partial buffer to drop.
        ASSERT_TRUE(out.open(44100, 2, 16, 4 * 441, 4));
        ASSERT_EQ(out.write(data.data(), 4 * 441 * 4), 4 * 441 * 4);
        out.close();
    }
    {
        ScopedEnv env("TAVENORA_AUDIO", "null:unpaced");
        ASSERT_TRUE(out.open(44100, 2, 16, 4 * 441, 4));
        ASSERT_EQ(out.write(data.data(), 4 * 441 * 4), 4 * 441 * 4);
        out.close();
    }
    // 44 header bytes and 7056 bytes of sound, once. The second open of the same object read the
    // variable afresh and left the file alone.
    EXPECT_EQ(std::filesystem::file_size(wav), 44u + 4 * 441 * 4);
}

TEST(WaveOut, WavFileGrowsAcrossReopensWithItsSizesPatched) {
    TempDir dir;
    const auto wav = dir / "out.wav";
    ScopedEnv env("TAVENORA_AUDIO", "wav:" + wav.string());
    WaveOut out;
    const auto a = Pattern(1000, 0), b = Pattern(600, 5000);
    ASSERT_TRUE(out.open(22050, 2, 16, 400, 8));
    // Five full buffers of 400 bytes. A size that is no multiple of 400 would lose its tail at
    // close and upset the byte counts below.
    ASSERT_EQ(out.write(a.data(), 2000), 2000);
    out.close();
    auto head = tn::platform::parseWavHeader(tn::testkit::readFile(wav));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->dataBytes, 2000u);
    EXPECT_EQ((head->format), (PcmFormat{22050, 2, 16}));

    // Opening the same file in the same format appends: the header must then say 2000 + 1200 =
    // 3200 bytes, with the second block starting at 44 + 2000 = 2044.
    ASSERT_TRUE(out.open(22050, 2, 16, 400, 8));
    ASSERT_EQ(out.write(b.data(), 1200), 1200);
    out.close();
    const std::string bytes = tn::testkit::readFile(wav);
    head = tn::platform::parseWavHeader(bytes);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->dataBytes, 3200u);
    ASSERT_EQ(bytes.size(), 44u + 3200u);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, a.data(), 2000), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 2044, b.data(), 1200), 0);
    // The size field at offset 4 is little-endian: 3236 is 0x0CA4, stored as A4 0C 00 00.
    EXPECT_EQ(bytes.substr(4, 4), std::string("\xa4\x0c\0\0", 4));  // 36 + 3200

    // Another format, or a file that is not ours, is left alone.
    EXPECT_FALSE(out.open(44100, 2, 16, 400, 8));
    tn::testkit::writeFile(dir / "notes.txt", "not a wave file at all, but longer than a header is");
    ScopedEnv other("TAVENORA_AUDIO", "wav:" + (dir / "notes.txt").string());
    EXPECT_FALSE(out.open(22050, 2, 16, 400, 8));
    EXPECT_EQ(tn::testkit::readFile(dir / "notes.txt"), "not a wave file at all, but longer than a header is");
}

TEST(WaveOut, StaleSizesAfterACrashAreTakenFromTheFile) {
    TempDir dir;
    const auto wav = dir / "out.wav";
    // A header that says nothing was written, 1,000 bytes and a torn frame behind it.
    tn::testkit::writeFile(wav, tn::platform::wavHeader({8000, 2, 16}, 0) + std::string(1002, '\x11'));
    ScopedEnv env("TAVENORA_AUDIO", "wav:" + wav.string());
    WaveOut out;
    ASSERT_TRUE(out.open(8000, 2, 16, 400, 2));
    const auto a = Pattern(200, 0);
    ASSERT_EQ(out.write(a.data(), 400), 400);
    out.close();
    const std::string bytes = tn::testkit::readFile(wav);
    // The 1002 bytes behind the header are 250 whole frames of 4 bytes and 2 bytes of a torn one.
    // The open counts 1000 from the file's length, not the 0 in the header, and the new 400 bytes
    // start over the torn frame, which gives 1400.
    EXPECT_EQ(tn::platform::parseWavHeader(bytes)->dataBytes, 1400u);
    EXPECT_EQ(std::memcmp(bytes.data() + 44 + 1000, a.data(), 400), 0);
}

TEST(WaveOut, PacedNullTakesRealTimeAndCountsUnderruns) {
    ScopedEnv env("TAVENORA_AUDIO", "null");
    WaveOut out;
    ASSERT_TRUE(out.open(8000, 1, 16, 800, 4));  // 50 ms buffers
    const auto data = Pattern(400, 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(out.write(data.data(), 800), 800);
    out.close();
    // Four buffers of 400 samples at 8000 Hz last 200 ms. close waits for those still queued, as
    // 50 ms each is within its 100 ms limit.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(out.buffersPlayed(), 4u);
    // A buffer that comes long after the device ran dry.
    WaveOut late;
    ASSERT_TRUE(late.open(8000, 1, 16, 800, 4));
    ASSERT_EQ(late.write(data.data(), 800), 800);
    // The one buffer lasts 50 ms, so the device has been dry for about 250 ms when the next
    // arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(late.write(data.data(), 800), 800);
    late.close();
    EXPECT_GE(late.underruns(), 1u);
}

TEST(WaveOut, AlsaPlaysThroughItsOwnNullDevice) {
    TempDir dir;
    // Makes ALSA's default device its null plugin, so the real ALSA path runs on a machine without
    // a sound card.
    tn::testkit::writeFile(dir / "asound.conf", "pcm.!default { type null }\n");
    ScopedEnv config("ALSA_CONFIG_PATH", (dir / "asound.conf").string());
    ScopedEnv env("TAVENORA_AUDIO", "alsa");
    WaveOut out;
    ASSERT_TRUE(out.open(44100, 2, 16, 12928, 8));
    const auto data = Pattern(6464, 0);
    // Ten writes into a pool of eight: the last two need buffers that ALSA has already taken.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(out.write(data.data(), 12928), 12928);
    out.close();
    EXPECT_EQ(out.buffersPlayed(), 10u);
}

TEST(WaveOut, AlsaThatCannotOpenFallsBackToThePacedNullDevice) {
    TempDir dir;
    // An empty configuration defines no default device, so ALSA's open fails whatever hardware
    // there is.
    tn::testkit::writeFile(dir / "empty.conf", "");
    ScopedEnv config("ALSA_CONFIG_PATH", (dir / "empty.conf").string());
    // Removes the variable, so this also covers the choice made when nothing is configured.
    ScopedEnv env("TAVENORA_AUDIO", std::nullopt);
    WaveOut out;
    ASSERT_TRUE(out.open(8000, 1, 16, 160, 4));  // 10 ms buffers
    const auto data = Pattern(80, 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(out.write(data.data(), 160), 160);
    out.close();
    // Five buffers of 10 ms. Taking real time shows that the fallback is the paced device; the
    // unpaced one would finish sooner.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(out.buffersPlayed(), 5u);
}

// A device another program holds is not given up for the null device: the open fails, saying
// why, and a later open (the engine's a second later) plays once it is free. One that cannot be
// there at all is the paced null device.
TEST(WaveOut, AlsaThatIsBusyFailsTheOpenUntilItIsFree) {
    TempDir dir;
    tn::testkit::writeFile(dir / "asound.conf", "pcm.!default { type null }\n");
    ScopedEnv config("ALSA_CONFIG_PATH", (dir / "asound.conf").string());
    const PcmFormat format{8000, 1, 16};
    std::string error;
    // The argument stands in for the result of opening the device: a negative errno value makes
    // the open fail that way, and 0 lets it go ahead.
    auto busy = tn::platform::makeAlsaSink(-EBUSY);
    EXPECT_FALSE(busy->open(format, 160, error));
    EXPECT_NE(error.find("busy"), std::string::npos) << error;
    auto missing = tn::platform::makeAlsaSink(-ENOENT);
    // The same kind of failure with another code is accepted, and the sink then plays as the null
    // device.
    ASSERT_TRUE(missing->open(format, 160, error));
    const std::atomic<bool> stop{false};
    const auto silence = Pattern(80, 0);
    EXPECT_TRUE(missing->play(reinterpret_cast<const uint8_t*>(silence.data()), 160, stop));
    missing->close();

    int refusals = 2;
    WaveOut out;
    // The factory is asked once per open, so the first two opens see a busy device (refusals 2,
    // then 1) and the third gets 0.
    out.setSinkFactory([&](const std::string&) { return tn::platform::makeAlsaSink(refusals-- > 0 ? -EBUSY : 0); });
    EXPECT_FALSE(out.open(8000, 1, 16, 160, 4));
    EXPECT_FALSE(out.open(8000, 1, 16, 160, 4));
    ASSERT_TRUE(out.open(8000, 1, 16, 160, 4));  // free now: ALSA's own (null) device
    for (int i = 0; i < 3; ++i) ASSERT_EQ(out.write(silence.data(), 160), 160);
    out.close();
    EXPECT_EQ(out.buffersPlayed(), 3u);
}
