// The play order: StepNext and StepPrevious over play mode, repeat and shuffle.

#include "standalone-player/tests/LumeoFixture.h"

namespace tn::lumeo::testing {
namespace {

class PlayOrderTest : public PlaylistFixture {
protected:
    PlayOrderTest() {
        // Always 0: every shuffle order of four entries is 1, 2, 3, 0.
        list.SetRandom([] { return 0u; });
    }
    std::vector<int> Steps(int n, int direction = +1) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) out.push_back(direction > 0 ? list.StepNext() : list.StepPrevious());
        return out;
    }
};

TEST_F(PlayOrderTest, NextByPlayModeRepeatAndShuffle) {
    struct Case {
        int modePlay;
        bool repeat, shuffle;
        std::vector<int> steps;
        int currentAfter;
    };
    // Entries 0..3; 1 and 3 selected.
    const Case cases[] = {
        {0, false, false, {0, 1, 2, 3, -1, 1}, 1},
        {0, true, false, {0, 1, 2, 3, 0, 1}, 1},
        {1, false, false, {1, 3, -1, 3}, 3},
        {1, true, false, {1, 3, 1, 3}, 3},
        {2, false, false, {0, 2, -1, 2}, 2},
        {2, true, false, {0, 2, 0}, 0},
        {3, false, false, {0, 1, 2, 3, -1}, 0},  // an unknown mode plays all
        {0, false, true, {2, 3, 0, -1, 2}, 2},   // order 1 2 3 0, position 0 already taken
        {0, true, true, {2, 3, 0, 1, 2}, 2},
        {1, false, true, {3, -1, 3}, 3},
        {2, true, true, {2, 0, 2}, 2},
    };
    Entries(4);
    list.SetSelected(1, true);
    list.SetSelected(3, true);
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.modePlay) + (c.repeat ? " repeat" : "") + (c.shuffle ? " shuffle" : ""));
        list.SetPlayModes(0, false, false);
        list.SetPlayModes(c.modePlay, c.repeat, c.shuffle);
        list.SetCurrent(-1);
        EXPECT_EQ(Steps(int(c.steps.size())), c.steps);
        EXPECT_EQ(list.Current(), c.currentAfter);
    }
}

TEST_F(PlayOrderTest, PreviousWrapsToTheLastWithoutTheRepeatRule) {
    Entries(4);
    list.SetSelected(1, true);
    list.SetSelected(3, true);
    list.SetCurrent(0);
    EXPECT_EQ(Steps(5, -1), (std::vector<int>{3, 2, 1, 0, 3}));
    list.SetPlayModes(1, false, false);
    list.SetCurrent(-1);
    EXPECT_EQ(Steps(3, -1), (std::vector<int>{3, 1, 3}));
    list.SetPlayModes(0, false, true);  // order 1 2 3 0 at position 0
    EXPECT_EQ(Steps(3, -1), (std::vector<int>{0, 3, 2}));
}

TEST_F(PlayOrderTest, NothingToPlayGivesNoCurrentEntry) {
    EXPECT_EQ(list.StepNext(), -1);  // empty
    Entries(3);
    list.SetPlayModes(1, true, false);  // selected only, none selected
    list.SetCurrent(1);
    EXPECT_EQ(list.StepNext(), -1);
    EXPECT_EQ(list.Current(), -1);
    list.SelectAll(true);
    list.SetPlayModes(2, true, true);  // unselected only, all selected
    EXPECT_EQ(list.StepPrevious(), -1);
    EXPECT_EQ(list.Current(), -1);
}

TEST_F(PlayOrderTest, TheShuffleOrderFollowsTheCount) {
    Entries(4);
    list.SetPlayModes(0, true, true);
    EXPECT_EQ(list.StepNext(), 2);
    // A fifth entry: a new order of five (1 2 3 4 0) that can reach it.
    ASSERT_EQ(list.AddFile(Song("e.mp3"), false), 1);
    EXPECT_EQ(Steps(4), (std::vector<int>{2, 3, 4, 0}));
    // Down to two: no index past the end.
    list.SelectAll(false);
    for (int i = 2; i < 5; ++i) list.SetSelected(i, true);
    list.RemoveSelected();
    ASSERT_EQ(list.Count(), 2);
    for (int step : Steps(6)) EXPECT_TRUE(step == 0 || step == 1) << step;
}

}  // namespace
}  // namespace tn::lumeo::testing
