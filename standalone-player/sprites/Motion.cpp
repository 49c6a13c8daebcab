/*
 * Moves positions, brightness levels and strip frames by one step per call of Advance. The Set
 * methods replace whole records, Start rewinds one and puts it on a channel, and Advance lets each
 * busy channel write to the target until its step reports idle. Channels hold only record numbers,
 * so two channels on one record share its progress. They run in index order, so where two set the
 * same position or level the later one stands.
 */
#include "standalone-player/sprites/Motion.h"

#include <algorithm>
#include <cmath>

namespace tn::lumeo {

namespace {

// v limited to the range between a and b; a value that is no number ends at `fallback`.
float Limit(float v, float a, float b, float fallback) {
    // std::clamp would pass a NaN through, and converting that to int is undefined.
    if (std::isnan(v)) return fallback;
    return std::clamp(v, std::min(a, b), std::max(a, b));
}

// One axis of a position step toward `to` (from `from` when reversed).
float Move(float current, float from, float to, float delta, bool reversed) {
    // An axis without distance is at both ends at once, so it does not hold up the arrival test in
    // StepPosition.
    if (from == to) return from;
    const float v = current + (reversed ? -delta : delta) * (to - from);
    // The clamp lands exactly on the end, which the equality tests in StepPosition rely on. From 0
    // to 80 with speed 8, t = 1 and acceleration 1, x goes 10, 30, 60, 80.
    return Limit(v, from, to, reversed ? from : to);
}

}  // namespace

// Resets progress only; the target is not written, so the element stays put until the next step.
void MotionRecord::Rewind() {
    x = startX;
    y = startY;
    factor = 1;
    value = from;
    countdown = 0;
    direction = 1;
    reversed = false;
}

void MotionSet::SetPosition(int record, float x0, float y0, float x1, float y1, float speed, float acceleration,
                            int endMode) {
    if (record < 0 || record >= kRecords) return;
    // Starting from a fresh record clears fields left by another kind; a channel already running
    // this number goes on with the new motion.
    MotionRecord r;
    r.kind = MotionRecord::kPosition;
    r.startX = x0, r.startY = y0, r.endX = x1, r.endY = y1;
    r.speed = speed;
    r.acceleration = std::isfinite(acceleration) ? acceleration : 0;
    r.endMode = endMode;
    r.Rewind();
    records_[record] = r;
}

void MotionSet::SetLevel(int record, float from, float to, float step, int endMode) {
    if (record < 0 || record >= kRecords) return;
    MotionRecord r;
    r.kind = MotionRecord::kLevel;
    r.from = from, r.to = to;
    // Always toward `to`; a step that is no number goes there at once.
    r.step = std::isfinite(step) ? std::fabs(step) * (to >= from ? 1.0f : -1.0f) : to - from;
    r.endMode = endMode;
    r.Rewind();
    records_[record] = r;
}

void MotionSet::SetFrames(int record, int first, int last, int delay, int mode) {
    if (record < 0 || record >= kRecords) return;
    MotionRecord r;
    r.kind = MotionRecord::kFrames;
    r.first = std::min(first, last), r.last = std::max(first, last);
    r.delay = std::max(0, delay);
    r.frameMode = mode;
    r.Rewind();
    records_[record] = r;
}

void MotionSet::Start(int channel, int record) {
    if (channel < 0 || channel >= kChannels) return;
    if (record < 0) {
        channels_[channel] = -1;
        return;
    }
    if (record >= kRecords) return;
    records_[record].Rewind();
    channels_[channel] = record;
}

int MotionSet::Get(int channel) const { return channel >= 0 && channel < kChannels ? channels_[channel] : -1; }

bool MotionSet::Busy() const {
    return std::any_of(channels_.begin(), channels_.end(), [](int r) { return r >= 0; });
}

void MotionSet::Advance(MotionTarget& target, float timeScale, int unscaled) {
    // A reference, so that setting record to -1 below frees the channel itself.
    for (int& record : channels_) {
        if (record < 0) continue;
        MotionRecord& r = records_[record];
        // Stays true for a record that was never set, which frees its channel.
        bool idle = true;
        switch (r.kind) {
        case MotionRecord::kPosition: idle = StepPosition(r, target, record == unscaled ? 1.0f : timeScale); break;
        case MotionRecord::kLevel: idle = StepLevel(r, target); break;
        case MotionRecord::kFrames: idle = StepFrames(r, target); break;
        case MotionRecord::kNone: break;
        }
        if (idle) record = -1;
    }
}

bool MotionSet::StepPosition(MotionRecord& r, MotionTarget& target, float t) {
    // Written as a negation so that a NaN speed also goes straight to the end.
    if (!(r.speed > 0)) {
        // No speed to divide by: straight to the end.
        r.x = r.reversed ? r.startX : r.endX;
        r.y = r.reversed ? r.startY : r.endY;
    } else {
        const float delta = t * r.factor / r.speed;
        r.x = Move(r.x, r.startX, r.endX, delta, r.reversed);
        r.y = Move(r.y, r.startY, r.endY, delta, r.reversed);
        // Below 0 the sign flips: an acceleration of -0.5 takes the factor through 1, 0.5, 0, -0.5
        // and back to 0.
        r.factor += r.factor >= 0 ? r.acceleration : -r.acceleration;
        if (!std::isfinite(r.factor)) r.factor = r.factor > 0 ? 1e30f : -1e30f;
    }
    // Truncates toward 0; the fraction stays in the record, so slow motions still add up.
    target.x = int(r.x);
    target.y = int(r.y);
    // Both axes must have arrived; the one that gets there first waits at its end.
    const bool atEnd = r.x == r.endX && r.y == r.endY;
    const bool atStart = r.x == r.startX && r.y == r.startY;
    if (!r.reversed && atEnd) {
        switch (r.endMode) {
        case kEndLoop:
            // The target is set back in the same call, so the end position is not what the caller
            // sees.
            r.Rewind();
            target.x = int(r.x);
            target.y = int(r.y);
            return false;
        case kEndPingPong:
        case kEndPingPongOnce:
            r.reversed = true;
            r.factor = 1;
            return false;
        case kEndOnceAndBack:
            target.x = int(r.startX);
            target.y = int(r.startY);
            r.Rewind();
            return true;
        // Rewinds the record but leaves the target at the end. kEndHide stops here too, without
        // hiding.
        default: r.Rewind(); return true;
        }
    }
    if (r.reversed && atStart) {
        if (r.endMode == kEndPingPong) {
            r.reversed = false;
            r.factor = 1;
            return false;
        }
        r.Rewind();
        return true;
    }
    return false;
}

bool MotionSet::StepLevel(MotionRecord& r, MotionTarget& target) {
    r.value = Limit(r.value + (r.reversed ? -r.step : r.step), r.from, r.to, r.to);
    target.level = int(r.value);
    const bool atTo = r.value == r.to;
    const bool atFrom = r.value == r.from;
    if (!r.reversed && atTo) {
        switch (r.endMode) {
        case kEndLoop:
            r.Rewind();
            target.level = int(r.from);
            return false;
        case kEndPingPong:
        case kEndPingPongOnce: r.reversed = true; return false;
        case kEndOnceAndBack:
            target.level = int(r.from);
            r.Rewind();
            return true;
        case kEndHide:
            target.visible = false;
            r.Rewind();
            return true;
        default: r.Rewind(); return true;
        }
    }
    if (r.reversed && atFrom) {
        if (r.endMode == kEndPingPong) {
            r.reversed = false;
            return false;
        }
        r.Rewind();
        return true;
    }
    return false;
}

bool MotionSet::StepFrames(MotionRecord& r, MotionTarget& target) {
    // With a delay of 2 the frame changes on calls 1, 4 and 7.
    if (r.countdown > 0) {
        --r.countdown;
        return false;
    }
    r.countdown = r.delay;
    // The range is cut to the target's strip, which may be shorter than the record expects.
    const int last = std::min(r.last, target.frameCount - 1);
    const int first = std::min(r.first, last);
    switch (r.frameMode) {
    case 1: target.frame = target.frame >= last || target.frame < first ? first : target.frame + 1; break;
    case 2:
        // The direction turns on reaching an end, so each end shows once: from frame 0 in 0..2
        // come 1, 2, 1, 0, 1.
        target.frame = std::clamp(target.frame + r.direction, first, last);
        if (target.frame == last) r.direction = -1;
        if (target.frame == first) r.direction = 1;
        break;
    default:
        // Tested before stepping, so the channel goes idle one step after the last frame was set.
        if (target.frame >= last) return true;
        target.frame = std::max(first, target.frame + 1);
        break;
    }
    return false;
}

}  // namespace tn::lumeo
