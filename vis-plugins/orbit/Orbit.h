#pragma once
// Revoz ("orbit.sa"): balls on three perpendicular rings tumbling in three dimensions, each
// bouncing with the loudness of one slice of the block, leaving glowing trails.

#include "vis-plugins/framework/VisEffects.h"

namespace tn::vis::orbit {

struct OrbitBall {
    float x, y, z;        // current position
    float tx, ty, tz;     // target position on its ring
    float vx, vy, vz;     // rotated, pushed 10 units back
    int32_t sx, sy;       // where it was last stamped (or would have been)
};

constexpr int kMaxBalls = 64;
constexpr int kPatternRows = 7;
constexpr int kPatternColumns = 5;
// A set flag stands for a ball; scanned once per plane.
extern const uint8_t OrbitPattern[kPatternRows][kPatternColumns];

struct OrbitState {
    TnWindowHandle window;
    OrbitBall balls[kMaxBalls];
    int ballCount;
    float alpha, beta, gamma;  // never wrapped
    uint32_t frame;
    int depth[kMaxBalls];      // ball indices, nearest first
};
extern OrbitState g_orbit;

// The colour index of a ball at view depth vz.
int BallColour(float vz);

}  // namespace tn::vis::orbit
