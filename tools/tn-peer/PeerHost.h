#pragma once
// A headless peer: runs the log-in session the way the program's start-up does, without
// windows, and takes line commands on a stream (stdin for the tn-peer program).
//
// Commands, one per line; every reply ends with a line "." :
//   peers     "<count>" then one line per peer: "<token> <address> <files> <name>"
//   whoami    "<user id> <nick> <own address> <own token>"
//   alive     sends the keep-alive "alive" now, then answers like peers
//   ping      sends "ping" now
//   search WORDS  a keyword search of the other peers; when it has finished, one line per
//             result: "result" and, tab-separated, peer, address, response ms, path, size,
//             length, bit rate, title, artist, album, track, file id
//   counters  "<queries received> <queries answered> <result lines sent>"
//   download FILEID [ADDRESS...]  queues the file of the last search's results with this id,
//             from the given addresses in that order (default: every source, fastest first);
//             when its download has ended: "done <status> <path>" (path empty on failure)
//   library   "<count>" then one line per record: "<file id> <path>"
//   uploads   one line per upload connection: "<kind> <position> <size> <path>"
//   logout    logs out (gate "out", usage report); the host keeps running
//   quit      logs out when logged in, then ends

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/EventLoop.h"
#include "shell/GreetingWalker.h"
#include "shell/KeepAlive.h"
#include "shell/LoginSession.h"
#include "sharing/CMP3Database.h"
#include "sharing/MtpServer.h"
#include "sharing/PeerSearch.h"
#include "sharing/TBackgroundJob.h"
#include "sharing/TUDPServer.h"
#include "sharing/TransferQueue.h"

namespace tn::peer {

struct PeerOptions {
    std::string token;
    std::string configUrl;      // empty: the service's default
    int aliveInterval = 0;      // seconds; 0 keeps the session's default
    int pingInterval = 0;       // seconds; 0 keeps the session's default
    uint32_t timerMs = 500;     // the main window's timer
    std::string libraryFolder;  // shared MP3 folder; empty shares nothing
    int udpPort = 7674;         // the peer datagram port (every peer uses the same)
    int tcpPort = 7675;         // the upload server's port (every peer uses the same)
    std::string downloadFolder; // finished downloads; the cache is its ".cache/" folder
    int maxUploads = 7;
    long long uploadRate = 0;   // bytes a second per upload; 0: no limit
    int busyBackoffMs = 20000;  // a download's wait after a busy peer
    int requestDeadlineMs = 30000;  // a keep-alive gate request as a whole
};

class PeerHost : private SessionHooks, private StatusView, private sharing::SearchView,
                 private sharing::TransferView {
public:
    PeerHost(PeerOptions options, std::FILE* out);
    ~PeerHost() override;

    // Configuration and log-in. False (after the log-out) when the configuration could not
    // be loaded.
    bool Start();
    // Runs until "quit", end of input on inFd, or stopFd turning readable (a signalfd for
    // SIGTERM; -1 for none). Logs out before it returns. Returns the exit code.
    int Run(int inFd, int stopFd);

    // Handles one command line; false when the host should end.
    bool Command(const std::string& line);

    LoginSession& session() { return session_; }

private:
    void Tick();
    // Loads the library file, brings it up to date with the folders and saves it.
    void UpdateLibrary();
    void PrintPeers();
    void Finish();
    void ReadInput(int fd);

    // SessionHooks: what a headless host has of the windows.
    void enableTimers(bool on) override { timersOn_ = on; }

    // StatusView: the pop-up's texts go to stderr.
    void setTexts(const std::string& message, const std::string& title) override;

    // The peer search: the UDP server runs from log-in to log-out.
    void listenUdp() override;
    void stopUdp() override;
    void stopSearch() override;
    void setLockerSearch(bool on) override { search_.lockerSearchEnabled = on; }
    int searchesStarted() override { return searchesStarted_; }
    int libraryRecordCount() override { return library_.GetCount(); }
    void StartSearch(const std::string& keyword);
    // SearchView: a finished search prints its results as the reply to "search".
    void searchFinished() override;

    // Transfers: the upload server from log-in to log-out, downloads through the queue.
    void startUploadServer() override;
    void stopUploadServer() override;
    void stopDownloads() override;
    int downloadsCompleted() override { return queue_.completedDownloads(); }
    std::string downloadFolder() override { return options_.downloadFolder; }
    std::string cacheFolder() override { return cacheFolder_; }
    void addJob(const std::string& command, const std::string& a1, const std::string& a2,
                const std::string& a3) override;
    void importSongList(const std::string& list) override;
    void stopJobThread() override;
    void StartDownload(const std::string& args);
    void downloadEnded(sharing::DownloadRow& row) override;
    void PrintUploads();
    void PrintLibrary();

    PeerOptions options_;
    std::FILE* out_;
    LoginSession session_;
    KeepAlive keepAlive_;
    GreetingWalker greetings_;
    platform::PollEventLoop loop_;
    std::string pending_;  // input not yet ended by a newline
    uint32_t ticks_ = 0;
    bool timersOn_ = false;
    bool finished_ = false;

    CMP3Database library_;
    sharing::PeerSearch search_;
    sharing::TUDPServer udp_;
    sharing::ResultList results_;
    bool searchReplyPending_ = false;
    int searchesStarted_ = 0;

    std::string cacheFolder_;
    std::string libraryFile_;
    sharing::MtpServer uploads_;
    sharing::TransferQueue queue_;
    sharing::TBackgroundJob* jobs_ = nullptr;
    std::vector<sharing::DownloadRow*> downloadReplies_;  // rows whose end answers "download"
    uint32_t transferTicks_ = 0;
};

}  // namespace tn::peer
