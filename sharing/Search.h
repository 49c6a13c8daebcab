#pragma once
// One search at a time, in its own thread: a keyword search sends its query to every target
// (paced by speed) and waits for late answers; a browse ("[name]") fetches that user's
// library file over TCP. Every send and every change to the page runs on the UI thread while
// the thread waits. The page that started it frees it once it has ended.

#include "platform/Thread.h"
#include "shell/CSocket.h"
#include "shell/PeerList.h"
#include "sharing/SearchRecord.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tn::sharing {

class PeerSearch;
class TSearchBrelio;

class Search : public platform::Thread {
public:
    // The largest library text a browse takes: a full library file of 65,536 records.
    static constexpr size_t kMaxLibraryText = 65536u * 812u;
    static constexpr size_t kMaxReplyHeader = 2047;
    static constexpr size_t kMaxLibraryLine = 511;
    // A browse result's path: a folder line and a file name line at most.
    static constexpr size_t kMaxBrowsePath = 2 * kMaxLibraryLine;
    static constexpr int kConnectTimeoutMs = 5000;

    // Made and owned by PeerSearch::StartSearch on the UI thread; the targets are copied.
    Search(PeerSearch& owner, std::string keyword, int speed, bool sendEnabled);
    ~Search() override;

    // The keyword is a browse: longer than two characters, "[" ... "]".
    static bool IsBrowse(std::string_view keyword);

    // Asks the search to stop: ends a pause, and a browse waiting on a silent peer. Any
    // thread, repeatable.
    void AbortNetwork();

    // A locker search was started and its request has ended. Any thread.
    bool LockerFinished() const;

    // A library file's records (the browse reply) as browse results of `name` at `address`.
    static void ParseLibraryText(std::string_view text, const std::string& name, const std::string& address,
                                 ResultList& list, size_t maxRecords);

    std::string Query;
    const std::string Keyword;
    std::atomic<int> Progress{0};
    int Cursor = 0;
    const bool SendEnabled;
    std::atomic<int> Running{0};
    std::string BrowseName;
    std::string LibraryText;
    const int Speed;

protected:
    void Execute() override;

private:
    void keywordSearch();
    void browse();
    void BrowsePeerLibrary();
    void ParseLibraryReply();
    void OnFinished();
    void sleepMs(int ms);

    PeerSearch& owner_;
    const std::vector<uint32_t> targets_;
    const int udpPort_;
    const int tcpPort_;
    const int pauseMs_;
    const int lateStepMs_;
    const int browseTimeoutMs_;
    const bool lockerEnabled_;
    const std::string lockerHost_;
    const int lockerPort_;
    std::atomic<TSearchBrelio*> LockerSearch{nullptr};
    bool hasBrowsePeer_ = false;
    PeerRecord BrowsePeer;

    std::mutex sleepMutex_;
    std::condition_variable sleepCv_;
    std::mutex socketMutex_;
    CSocket socket_;
};

}  // namespace tn::sharing
