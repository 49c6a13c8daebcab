#pragma once
// The motions of lumeo's sprites and groups: 16 records and 4 channels per element. A record
// moves a position (kind 1), a brightness level (kind 2) or a frame of a strip (kind 3); a
// channel runs one record, advanced once a frame by the render thread.
//
// A position step moves by t x factor x (end - start) / speed, t being 20 / FPS x the animation
// speed; the factor then grows by the acceleration, so pages slide in fast and settle. A level
// step moves by its step, unscaled. At an end the record's end mode acts.
//
// Plain data: the owner (CSpriteWindow's frame lock) serialises every access.

#include <array>

namespace tn::lumeo {

enum MotionEnd {
    kEndStop = 0,          // the channel goes idle; the element stays at the end
    kEndLoop = 1,          // again from the start
    kEndPingPong = 2,      // back and forth without end
    kEndOnceAndBack = 3,   // at the far end, back to the start at once, and stop
    kEndPingPongOnce = 4,  // back from the far end, stop at the start
    kEndHide = 5,          // level records: at an end the sprite is hidden, and stop
};

struct MotionRecord {
    enum Kind { kNone = 0, kPosition = 1, kLevel = 2, kFrames = 3 };
    Kind kind = kNone;
    int endMode = kEndStop;
    // Position: from (startX, startY) to (endX, endY); (x, y) where it stands.
    float startX = 0, startY = 0, endX = 0, endY = 0, speed = 0, acceleration = 0;
    float x = 0, y = 0, factor = 1;
    // Level: from -> to by step; value where it stands.
    float from = 0, to = 0, step = 0, value = 0;
    // Frame step: first..last, one step every `delay` + 1 frames.
    int first = 0, last = 0, delay = 0, countdown = 0, frameMode = 0, direction = 1;
    // Heading back to the start (ping-pong).
    bool reversed = false;

    // Back to the start for its next use.
    void Rewind();
};

// What a record moves.
struct MotionTarget {
    int x = 0, y = 0;
    int level = 0;  // a sprite's brightness, a group's level value
    bool visible = true;
    int frame = 0, frameCount = 1;
};

class MotionSet {
public:
    static constexpr int kChannels = 4;
    static constexpr int kRecords = 16;

    MotionSet() { channels_.fill(-1); }

    void SetPosition(int record, float x0, float y0, float x1, float y1, float speed, float acceleration, int endMode);
    void SetLevel(int record, float from, float to, float step, int endMode);
    void SetFrames(int record, int first, int last, int delay, int mode);
    // Runs the record (rewound) on the channel; -1 makes the channel idle. Others are ignored.
    void Start(int channel, int record);
    // The record a channel runs, or -1.
    int Get(int channel) const;
    bool Busy() const;
    const MotionRecord& Record(int record) const { return records_[record]; }

    // One frame of every busy channel. `timeScale` is t; the record `unscaled` (-1: none) steps
    // with t = 1 (a button's press nudge).
    void Advance(MotionTarget& target, float timeScale, int unscaled = -1);

private:
    // True when the channel goes idle.
    bool StepPosition(MotionRecord& r, MotionTarget& target, float t);
    bool StepLevel(MotionRecord& r, MotionTarget& target);
    static bool StepFrames(MotionRecord& r, MotionTarget& target);

    std::array<int, kChannels> channels_;
    std::array<MotionRecord, kRecords> records_{};
};

}  // namespace tn::lumeo
