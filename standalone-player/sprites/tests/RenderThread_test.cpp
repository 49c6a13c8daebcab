// The render thread against the UI thread: pauses nest, a stop wakes the sleep between frames,
// ticks reach the UI thread one at a time with every frame counted, and the UI replaces images,
// captions, backdrops and the plug-in's entry while frames are drawn at 40 a second (run under
// ThreadSanitizer and AddressSanitizer by the test command).

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Thread.h"
#include "standalone-player/sprites/tests/SpriteFixture.h"

namespace tn::lumeo {
namespace {

using namespace std::chrono_literals;
using testing::SpriteWindowTest;

class RenderStress : public SpriteWindowTest {
protected:
    ~RenderStress() override { window.StopRenderThread(); }

    bool FramesPass(int n, int boundMs = 5000) {
        const uint64_t from = window.Frames();
        return testkit::eventually([&] { return window.Frames() >= from + uint64_t(n); }, boundMs, 5);
    }
};

TEST_F(RenderStress, NestedPausesHoldUntilTheLastEnds) {
    Make(64, 64, 40);
    window.StartRenderThread();
    ASSERT_TRUE(FramesPass(2));
    {
        auto outer = window.PauseRendering();
        {
            auto inner = window.PauseRendering();
        }
        // The inner one ended: still paused.
        const uint64_t paused = window.Frames();
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(window.Frames(), paused);
        EXPECT_TRUE(window.Paused());
    }
    EXPECT_FALSE(window.Paused());
    EXPECT_TRUE(FramesPass(2));
}

TEST_F(RenderStress, StoppingWakesTheSleepBetweenFrames) {
    Make(64, 64, 4);
    // A day between frames: the stop below returns only when it wakes the sleep.
    window.StretchFrameSleep(24h);
    const uint64_t before = window.Frames();
    window.StartRenderThread();
    // The first frame comes at once; then the thread sleeps.
    ASSERT_TRUE(testkit::eventually([&] { return window.Frames() == before + 1; }, 5000, 5));
    EXPECT_TRUE(window.Rendering());
    window.StopRenderThread();
    EXPECT_FALSE(window.Rendering());
    EXPECT_EQ(window.Frames(), before + 1);
    // A wait for a motion ends at once once nothing renders.
    CSprite& s = Block(3, 0, 0, 0, 4, 4);
    s.SetMotion(6, 0, 0, 100, 0, 1e9f, 0, kEndStop);
    s.StartMotion(0, 6);
    s.WaitMotion(0);
    EXPECT_EQ(s.GetMotion(0), 6);
}

TEST_F(RenderStress, TicksComeOneAtATimeCarryingEveryFrame) {
    Make(64, 64, 40);
    int ticks = 0, frames = 0;
    window.SetTickHandler([&](int n) {
        ++ticks;
        frames += n;
    });
    window.SetTickOn(true);
    const uint64_t before = window.Frames();
    window.StartRenderThread();
    // The UI thread is busy: the ticks wait, one of them queued.
    ASSERT_TRUE(FramesPass(6));
    EXPECT_LE(platform::UiDispatcher::instance().pending(), 1u);
    platform::UiDispatcher::instance().pump();
    EXPECT_EQ(ticks, 1);
    EXPECT_GE(frames, 5);
    // Served promptly, the ticks keep coming.
    ASSERT_TRUE(window.WaitUntil([&] { return ticks >= 4; }, 5000));
    window.StopRenderThread();
    platform::UiDispatcher::instance().pump();
    const int rendered = int(window.Frames() - before);
    EXPECT_GE(frames, rendered - 1);
    EXPECT_LE(frames, rendered);
    // A tick posted before the window goes finds no handler.
    window.SetTickHandler(nullptr);
}

TEST_F(RenderStress, TheUiReplacesImagesWhileFramesAreDrawn) {
    Skin("a.bmp", testing::SolidBmp(16, 8, 0x00FF00));
    Skin("s.bmp", testing::SolidBmp(70, 8, 0x0000FF));
    Make(160, 120, 40);
    window.SetVisOn(true);
    std::atomic<int> analysed{0};
    window.SetAnalyzer([&](const int16_t*, int n) { analysed += n > 0; });
    window.StartRenderThread();
    std::atomic<bool> stop{false};
    // The wave output's thread, pushing samples all along.
    std::thread wave([&] {
        std::vector<int16_t> buffer(6464, 100);
        while (!stop) {
            window.PushVisSamples(buffer.data(), int(buffer.size()));
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int round = 0; round < 150; ++round) {
        const int slot = 10 + round % 5;
        ASSERT_TRUE(window.CreateImageSprite(slot, round % 2 ? "a.bmp" : "s.bmp", 60, 0,
                                             round % 2 ? CSprite::kButton : CSprite::kHorizontalSlider, 1));
        CSprite& s = *window.GetSprite(slot);
        s.PlaceSprite(round % 50, round % 30);
        s.StartMotion(0, CSprite::kRecordIn);
        s.SetValue(3, float(round % 10) / 10.0f);
        if (round % 2) s.SetCaption("재생 " + std::to_string(round));
        ASSERT_TRUE(window.CreateTextSprite(40, 0x102030, 30 + round % 7, 10, CSprite::kPlain, 1));
        window.GetSprite(40)->SetVisible(true);
        window.SwitchPageSprite(round % 3 ? 40 : slot, round % 2 == 0);
        if (round % 10 == 0) {
            auto pause = window.PauseRendering();
            window.SetAnalyzer([&](const int16_t*, int n) { analysed += n > 0; });
        }
        if (round % 25 == 0) window.StartTransition(1 + round % 6);
        if (round % 7 == 0) window.DestroySprite(10 + (round + 2) % 5);
        window.SetFps(30 + round % 11);
        std::this_thread::sleep_for(1ms);
    }
    stop = true;
    wave.join();
    window.StopRenderThread();
    EXPECT_GT(window.Frames(), 5u);
    EXPECT_GT(analysed.load(), 0);
}

}  // namespace
}  // namespace tn::lumeo
