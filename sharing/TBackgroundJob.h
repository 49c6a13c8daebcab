#pragma once
// The background job queue: service requests that must not hold up the user interface run
// one after another on one worker thread, which polls a table of 256 job slots every 100 ms.
//
//   "GETSONG" / "GETALBUM"  fetch the song list of a song or album key and hand it to the
//                           song-list import (through SessionHooks::importSongList)
//   "MONITOR"               reports a search text to the service's monitor address
//
// Other commands occupy their slot for good and are never carried out. The worker runs at
// most one job a pass, lowest slot first.

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Thread.h"

namespace tn {
class LoginSession;
}

namespace tn::sharing {

struct JobSlot {
    std::string Command;  // empty: the slot is free
    std::string Param1;
    std::string Param2;
    std::string Param3;
};

class TBackgroundJob : public platform::Thread {
public:
    static constexpr int kSlots = 256;
    static constexpr int kPassMs = 100;
    static constexpr size_t kMaxUrl = 4095;

    // Starts at once (unless start is false: then Start() it) and frees itself when it ends.
    // The session outlives it.
    static TBackgroundJob* Create(LoginSession& session, platform::UiDispatcher* dispatcher = nullptr,
                                  bool start = true);

    // UI thread. The job goes into the first free slot; false (dropped) when all are taken.
    bool AddJob(const std::string& command, const std::string& text1, const std::string& text2,
                const std::string& text3);
    // UI thread. Asks the worker to end and waits, pumping, about two seconds at most. The
    // object must not be used afterwards.
    void Stop();

    // The body of url, or "" for a URL of 4,096 characters or more, or on any failure.
    static std::string FetchUrlText(const std::string& url);

    // A copy of one slot (tests and diagnostics).
    JobSlot Slot(int index) const;
    // 1 while a song-list request is made, 2 once its reply is ready.
    int Stage() const { return stage_.load(); }
    bool IsRunning() const { return state_->running.load(); }

protected:
    void Execute() override;

private:
    TBackgroundJob(LoginSession& session, platform::UiDispatcher* dispatcher);
    void RequestSongList(const JobSlot& job, bool album);
    void ReportMonitor(const JobSlot& job);
    std::string ScrambledQuery(const std::string& tail) const;
    void SleepPass();

    // What Stop still needs once the thread may have freed itself.
    struct State {
        std::atomic<bool> running{false};
        std::mutex mutex;
        std::condition_variable cv;
    };

    LoginSession& session_;
    std::shared_ptr<State> state_;
    mutable std::mutex slotsMutex_;
    std::array<JobSlot, kSlots> jobs_;
    std::string reply_;
    std::atomic<int> stage_{0};
};

}  // namespace tn::sharing
