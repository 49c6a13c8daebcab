#pragma once
// A mixer that does nothing and says whether it plays, for window and sprite tests and the
// render benchmark.

#include <atomic>
#include <string>

#include "standalone-player/PlayerEngine.h"

namespace tn::lumeo::testing {

class NullEngine : public PlayerEngine {
public:
    void QueuePlay(const std::string&) override {}
    void QueueStopAndPlay(const std::string&) override {}
    void QueueCrossfadeOut() override {}
    void QueueFadeOut() override {}
    void QueueCrossfadeTo(float, const std::string&) override {}
    void RunCommands() override {}
    void StopNow() override {}
    int Rename(const std::string&) override { return 1; }
    void WaitRamps() override {}
    float Position() const override { return 0; }
    bool DecksPlaying() const override { return playing; }

    std::atomic<bool> playing{false};
};

}  // namespace tn::lumeo::testing
