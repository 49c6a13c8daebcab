/*
 * Works off queued service requests on one thread that frees itself at the end. AddJob fills a
 * free slot on the UI thread; Execute copies the lowest slot with a known command, carries the
 * request out without holding the lock, frees the slot and sleeps for one pass. Stop and the
 * worker meet in the shared State, which outlives the object.
 */
#include "sharing/TBackgroundJob.h"

#include <chrono>

#include "shell/AnsiText.h"
#include "shell/CHTTPGet.h"
#include "shell/LoginSession.h"
#include "shell/ServiceClock.h"
#include "shell/ServiceConstants.h"
#include "shell/Utility.h"

namespace tn::sharing {

namespace {

bool isKnown(const std::string& command) {
    return command == "GETSONG" || command == "GETALBUM" || command == "MONITOR";
}

}  // namespace

TBackgroundJob::TBackgroundJob(LoginSession& session, platform::UiDispatcher* dispatcher)
    : platform::Thread(dispatcher), session_(session), state_(std::make_shared<State>()) {
    SetFreeOnTerminate(true);
}

TBackgroundJob* TBackgroundJob::Create(LoginSession& session, platform::UiDispatcher* dispatcher, bool start) {
    auto* job = new TBackgroundJob(session, dispatcher);
    // Set before the thread starts, so a Stop right after Create waits for the worker instead of
    // finding it not yet running.
    job->state_->running.store(true);
    if (!start) return job;
    // A thread that cannot start deletes itself.
    return job->Start() ? job : nullptr;
}

bool TBackgroundJob::AddJob(const std::string& command, const std::string& text1, const std::string& text2,
                            const std::string& text3) {
    if (command.empty()) return false;
    // The worker sees a slot only whole: it reads the table under the same lock.
    std::lock_guard lock(slotsMutex_);
    for (auto& slot : jobs_) {
        if (!slot.Command.empty()) continue;
        slot = JobSlot{command, text1, text2, text3};
        return true;
    }
    return false;
}

JobSlot TBackgroundJob::Slot(int index) const {
    std::lock_guard lock(slotsMutex_);
    return index >= 0 && index < kSlots ? jobs_[static_cast<size_t>(index)] : JobSlot{};
}

void TBackgroundJob::Stop() {
    // Once Terminate() is seen the thread may end and free itself: keep only the shared state.
    const std::shared_ptr<State> state = state_;
    platform::UiDispatcher& ui = Dispatcher();
    {
        // SleepPass tests the flag under this mutex; setting it here keeps the wake-up from
        // falling between that test and the wait.
        std::lock_guard lock(state->mutex);
        Terminate();
    }
    state->cv.notify_all();
    // Pumping lets the worker finish a Synchronize it is in. A plain wait would leave both threads
    // waiting for each other until the time-out.
    ui.pumpUntil([state] { return !state->running.load(); }, 10 * 200);
}

std::string TBackgroundJob::FetchUrlText(const std::string& url) {
    if (url.size() > kMaxUrl) return {};
    CHTTPGet http;
    if (!http.Get(url)) return {};
    const char* body = http.GetData();
    // The text ends at the first zero byte of the body.
    return body ? std::string(body) : std::string();
}

void TBackgroundJob::SleepPass() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_for(lock, std::chrono::milliseconds(kPassMs), [this] { return Terminated(); });
}

void TBackgroundJob::Execute() {
    state_->running.store(true);
    while (!Terminated()) {
        int index = -1;
        JobSlot job;
        {
            std::lock_guard lock(slotsMutex_);
            for (int i = 0; i < kSlots; ++i) {
                if (isKnown(jobs_[static_cast<size_t>(i)].Command)) {
                    index = i;
                    // Works on a copy, so AddJob is not held up during a network request. The slot
                    // keeps its command, and so stays taken, until the job is done.
                    job = jobs_[static_cast<size_t>(i)];
                    break;
                }
            }
        }
        if (index >= 0) {
            if (job.Command == "MONITOR")
                ReportMonitor(job);
            else
                RequestSongList(job, job.Command == "GETALBUM");
            std::lock_guard lock(slotsMutex_);
            jobs_[static_cast<size_t>(index)].Command.clear();
        }
        SleepPass();
    }
    const std::shared_ptr<State> state = state_;
    // Captures the state and not this, since the object may be gone when the call runs.
    Dispatcher().notify([state] { state->running.store(false); });
}

std::string TBackgroundJob::ScrambledQuery(const std::string& tail) const {
    return tn::ScrambledQuery(session_.snapshot().ServerNow(LocalNow()), tail);
}

void TBackgroundJob::RequestSongList(const JobSlot& job, bool album) {
    stage_.store(1);
    Synchronize([this] { session_.status.ShowStatusFor(Ansi("곡정보 수집중..."), "", 1); });
    const std::string url =
        session_.snapshot().processUrl + (album ? "?queryid=5&val=" : "?queryid=4&val=") + ScrambledQuery(job.Param1);
    // A failed fetch gives an empty text, which is passed to the import like any other reply.
    reply_ = FetchUrlText(url);
    stage_.store(2);
    // After log-out there is no window left to import into.
    if (Terminated()) return;
    Synchronize([this] { session_.hooks()->importSongList(reply_); });
}

void TBackgroundJob::ReportMonitor(const JobSlot& job) {
    const SessionSnapshot s = session_.snapshot();
    // The reply is ignored. User "u1" and search text "love" give the tail "u1|love".
    FetchUrlText(s.monitorUrl + "?val=" + ScrambledQuery(s.userId + "|" + job.Param1));
}

}  // namespace tn::sharing
