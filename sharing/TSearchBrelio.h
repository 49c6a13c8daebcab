#pragma once
// The locker search: beside a keyword search, one HTTP request asks the music-locker service
// for songs of its store. The peer search's finishing step stops it, reads its reply and
// frees it, so its results appear all at once when the peer search ends.

#include "platform/Thread.h"
#include "shell/CHTTPGet.h"
#include "sharing/SearchRecord.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tn::sharing {

class TSearchBrelio : public platform::Thread {
public:
    // host and port of the locker service's search script.
    TSearchBrelio(std::string host, int port, platform::UiDispatcher* dispatcher = nullptr);
    ~TSearchBrelio() override;

    // Stores the keyword and starts the thread, unless it runs (or ran) already.
    void SearchLocker(const std::string& keyword);
    // Asks the thread to stop, closes the HTTP socket so a waiting transfer ends at once, and
    // waits for the thread (pumping when called on the UI thread).
    void StopAndWait();
    // Appends the reply's songs to list; the number added. UI thread, after StopAndWait.
    int ParseLockerResults(ResultList& list) const;

    // The request path for a keyword: the script's path and the keyword in URL-safe Base64.
    static std::string RequestPath(std::string_view keyword);
    // The songs of a reply body, one locker result per complete line with a file id of at
    // least 32 characters.
    static std::vector<SEARCHRECORD> ParseLockerReply(std::string_view reply);

    std::string Reply() const;
    std::atomic<int> Running{0};

protected:
    void Execute() override;

private:
    std::string host_;
    int port_;
    std::string keyword_;
    CHTTPGet http_;
    mutable std::mutex mutex_;
    std::string reply_;
};

}  // namespace tn::sharing
