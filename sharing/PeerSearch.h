#pragma once
// The search page's engine, without its window: the peer-datagram dispatch and its counters,
// the answers to peer queries, the result intake of a running search, the background
// re-queries and the popular-query chart. The search window holds one and implements
// SearchView; a headless peer host does the same without a window. UI thread throughout,
// except where a member says otherwise.

#include "platform/Thread.h"
#include "sharing/AnswerPeerQuery.h"
#include "sharing/PopularQueryChart.h"
#include "sharing/SearchRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class CMP3Database;

namespace tn {
class CPIDList;
}

namespace tn::sharing {

class Search;
class TUDPServer;

// What the search window shows. Every call comes on the UI thread; the defaults do nothing.
class SearchView {
public:
    virtual ~SearchView() = default;
    virtual void showProgress(int position) { (void)position; }
    virtual void setProgressMax(int maximum) { (void)maximum; }
    // The state panel ("결과정리", "검색완료").
    virtual void showStatusAction(const std::string& text) { (void)text; }
    // Records were appended to the running list: show its count and add their rows.
    virtual void resultsAdded(ResultList& list) { (void)list; }
    // The keyword box is emptied (a long link search).
    virtual void clearKeyword() {}
    // The running search ended: button caption, progress animation off.
    virtual void searchFinished() {}
    // A stop has completed (button enabled again, state panel, progress 0).
    virtual void searchStopped() {}
    // "접속자수: " and the count in the user-count panels.
    virtual void showUserCount(int count) { (void)count; }
    // The status pop-up.
    virtual void showStatusFor(const std::string& message, const std::string& title, int ticks) {
        (void)message; (void)title; (void)ticks;
    }
};

// A search result's re-check against the query it answers.
bool ResultMatchesQuery(const SEARCHRECORD& record);

class PeerSearch {
public:
    static constexpr int kResultMaximum = 1000;
    static constexpr int kBackgroundSendLimit = 5000;

    explicit PeerSearch(platform::UiDispatcher* dispatcher = nullptr);
    // Stops a running search and waits for every search thread it started.
    ~PeerSearch();
    PeerSearch(const PeerSearch&) = delete;
    PeerSearch& operator=(const PeerSearch&) = delete;

    // ---- surroundings, set by the owner
    SearchView* view = nullptr;
    TUDPServer* udp = nullptr;
    CPIDList* peers = nullptr;
    const CMP3Database* library = nullptr;
    std::function<std::string()> nick;
    std::function<bool()> quitPending;
    int peerUdpPort = 7674;
    int peerTcpPort = 7675;
    bool lockerSearchEnabled = false;
    std::string lockerHost;
    int lockerPort = 80;
    // Pacing of the search thread, and how long a stop waits for it (tests shorten them).
    int pauseMs = 100;
    int lateStepMs = 200;
    // How long a browse waits for each piece of the library, and for its reply header as a whole.
    int browseTimeoutMs = 30000;
    uint32_t stopWaitMs = 10000;

    // ---- datagrams
    void HandlePeerDatagram(const uint8_t* data, size_t length, uint32_t address, uint16_t port);
    // -1 without a UDP server.
    long SendPeerDatagram(std::string_view datagram, uint32_t address, int port);
    void ShowUserCount();

    // The library's search index; the library window invalidates it when it changes a record
    // in place.
    LibraryQueryIndex QueryIndex;

    int QueriesReceived = 0;
    int QueriesAnswered = 0;
    int ResultLinesSent = 0;
    PopularQueryChart Chart;

    // ---- keyword search and browse
    // The target table: the address of every peer-list record.
    void FillTargets();
    const std::vector<uint32_t>& Targets() const { return targets_; }
    int TargetCursor() const { return targetCursor_.load(); }
    void SetTargetCursor(int cursor) { targetCursor_.store(cursor); }
    std::string CurrentQuery;
    bool NextSearchIsQ2 = false;

    // Starts a search thread for the (trimmed) keyword, writing into list, which becomes the
    // running list. speed: datagrams between pauses. False when a search still runs.
    bool StartSearch(const std::string& keyword, ResultList* list, int speed, bool sendEnabled = true);
    // Stops the running search, waiting (pumping) at most 10 s for its finishing step.
    void StopSearch();
    bool Searching() const { return current_ != nullptr; }
    ResultList* RunningList() const { return running_; }
    // The window moves or frees result lists; it tells the engine where the running one is.
    void SetRunningList(ResultList* list) { running_ = list; }
    // The running search's locker request has ended (its results come with the finishing step).
    bool LockerSearchDone() const;
    // Search threads started and not yet ended.
    int LiveSearches() const { return liveSearches_.load(); }

    // ---- background re-queries
    struct BackgroundQuery {
        std::string text;
        int32_t sends = 0;
        // Addresses this query went to: each gets it once, however often the list names it.
        std::unordered_set<uint32_t> reached;
    };
    void AddBackgroundQuery(const std::string& text);
    // Also forgets the sent-out re-queries of these lines: their late answers are dropped.
    void RemoveBackgroundQueries(std::string_view text);
    void SendBackgroundQueries(int n);
    void SendQueryToPeer(const std::string& text, int index);
    std::vector<BackgroundQuery> BackgroundQueries;
    // Re-queries that reached their last peer and left BackgroundQueries. The answers to the
    // last datagrams arrive after that (with fewer peers than one round, to every datagram),
    // so they still go to BackgroundResults until the transfer window drops the query or
    // kLateAnswerMs have passed.
    static constexpr uint32_t kLateAnswerMs = 30000;
    struct SentQuery {
        std::string text;
        uint32_t tick = 0;
    };
    std::vector<SentQuery> SentBackgroundQueries;
    int BackgroundSendLimit = kBackgroundSendLimit;
    int BackgroundCursor = 0;
    ResultList BackgroundResults;

private:
    friend class Search;

    void takeAnswer(std::string_view body, uint8_t tickLow, uint8_t tickHigh, uint32_t address);
    void searchEnded();
    // Frees the search threads that have ended.
    void reapSearches();

    platform::UiDispatcher* dispatcher_;
    std::vector<uint32_t> targets_;
    std::atomic<int> targetCursor_{0};
    Search* current_ = nullptr;
    // Every search thread started and not yet freed. The page keeps them rather than letting
    // them free themselves, so none outlives the page or the UI queue it reports to.
    std::vector<std::unique_ptr<Search>> searches_;
    ResultList* running_ = nullptr;
    std::atomic<int> liveSearches_{0};
};

}  // namespace tn::sharing
