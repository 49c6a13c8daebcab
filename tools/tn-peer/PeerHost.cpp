/*
 * Ties the log-in session, peer search, upload server, download queue and library to one event
 * loop and drives them with text commands. Start() must come before Run(): it prepares the library
 * and opens the session, and Run() then feeds input lines to Command() and timer ticks to Tick().
 * The session calls back through its hooks to start and stop the services. Most commands are
 * answered at once, but search and download are answered later from searchFinished() and
 * downloadEnded(). Every way out passes through Finish(), which logs out once. The search, the
 * queue and the upload server share library_.
 */
#include "tools/tn-peer/PeerHost.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "platform/Folders.h"
#include "platform/Net.h"
#include "platform/Text.h"
#include "shell/AnsiText.h"
#include "shell/LoginSequence.h"
#include "shell/Logout.h"
#include "shell/ServiceConfig.h"
#include "shell/ServiceEndpoints.h"
#include "shell/Utility.h"
#include "sharing/LibraryFile.h"
#include "sharing/PeerDatagram.h"

namespace tn::peer {

namespace {

// Session, search and library texts are CP949, while the output is UTF-8. Text that does not
// convert is printed with its bytes unchanged, so a bad name never suppresses a reply.
std::string utf8(const std::string& cp949) { return platform::cp949ToUtf8(cp949).value_or(cp949); }

constexpr size_t kMaxCommandLine = 4096;

}  // namespace

// Only wires the parts together; no socket is opened and no request sent until Start(). The raw
// pointers handed out here point at members or at this object, so a PeerHost must stay where it
// was built.
PeerHost::PeerHost(PeerOptions options, std::FILE* out)
    : options_(std::move(options)),
      out_(out),
      udp_([this](const uint8_t* data, size_t length, uint32_t address, uint16_t port) {
          search_.HandlePeerDatagram(data, length, address, port);
      }),
      queue_(sharing::DownloadSettings{}) {
    // Worker threads hand their work to this thread; the loop pumps it when woken.
    platform::UiDispatcher::instance().bindCurrentThread();
    // The wake handler may be called from a worker thread, so it only posts to the loop; pump()
    // then runs on the loop's thread, the one bound above.
    platform::UiDispatcher::instance().setWakeHandler(
        [this] { loop_.post([] { platform::UiDispatcher::instance().pump(); }); });
    search_.view = this;
    search_.udp = &udp_;
    search_.peers = &session_.peerList;
    search_.library = &library_;
    search_.nick = [this] { return session_.nick; };
    search_.peerUdpPort = options_.udpPort;
    search_.peerTcpPort = options_.tcpPort;
    // Must run before the queue settings below copy both folders. "/data/music" becomes
    // "/data/music/" with the cache at "/data/music/.cache/"; without a download folder both stay
    // empty, and StartDownload refuses.
    if (!options_.downloadFolder.empty()) {
        std::string folder = options_.downloadFolder;
        if (folder.back() != '/') folder += '/';
        options_.downloadFolder = folder;
        cacheFolder_ = folder + ".cache/";
    }
    auto& settings = queue_.settings();
    settings.downloadFolder = options_.downloadFolder;
    settings.cacheFolder = cacheFolder_;
    settings.peerPort = static_cast<uint16_t>(options_.tcpPort);
    settings.busyBackoffMs = options_.busyBackoffMs;
    queue_.libraryDb = &library_;
    queue_.search = &search_;
    queue_.view = this;
    const auto endpoints = service::ServiceEndpoints::Current();
    search_.lockerHost = endpoints.lockerHost;
    search_.lockerPort = endpoints.httpPort;
    session_.setHooks(this);
    session_.status.setView(this);
    // An empty URL or a zero interval means "not given", so the session's own default stays.
    if (!options_.configUrl.empty()) session_.configUrl = options_.configUrl;
    if (options_.aliveInterval > 0) session_.aliveInterval = options_.aliveInterval;
    if (options_.pingInterval > 0) session_.pingInterval = options_.pingInterval;
}

// Stops whatever could still call back before the members go. The dispatcher is a process-wide
// instance that outlives this object, and its handler captures this, so it has to be cleared.
// Logging out is not done here but in Finish().
PeerHost::~PeerHost() {
    queue_.StopAll();
    uploads_.stop();
    search_.StopSearch();
    search_.view = nullptr;
    udp_.StopUdp();
    platform::UiDispatcher::instance().setWakeHandler({});
}

// A port that cannot be bound is reported but does not stop the log-in.
void PeerHost::listenUdp() {
    if (!udp_.ListenUdp(options_.udpPort))
        std::fprintf(stderr, "tn-peer: cannot listen on UDP port %d\n", options_.udpPort);
}

void PeerHost::stopUdp() { udp_.StopUdp(); }

void PeerHost::stopSearch() { search_.StopSearch(); }

// Command() writes no closing "." for a search, so each path that fails here must write the whole
// reply itself.
void PeerHost::StartSearch(const std::string& keyword) {
    const size_t first = keyword.find_first_not_of(' ');
    // Strips spaces only, at both ends: for "  abc d " the first kept index is 2 and the last 6,
    // so 5 characters, "abc d", remain.
    const std::string trimmed =
        first == std::string::npos ? std::string() : keyword.substr(first, keyword.find_last_not_of(' ') - first + 1);
    if (trimmed.empty() || search_.Searching()) {
        std::fprintf(out_, "error %s\n.\n", trimmed.empty() ? "empty keyword" : "busy");
        std::fflush(out_);
        return;
    }
    // Frees the records of the previous search. Downloads queued from them are not affected,
    // because StartDownload copies what it needs.
    results_.clear();
    search_.FillTargets();
    ++searchesStarted_;
    // Set before the start, so that a finish reported from within StartSearch would still be
    // answered.
    searchReplyPending_ = true;
    // A keyword containing one of the chart's ban words is not refused: the search still starts,
    // but with send false.
    const bool send = !search_.Chart.ContainsBanWord(platform::asciiUpper(keyword));
    if (!search_.StartSearch(trimmed, &results_, 30, send)) {
        searchReplyPending_ = false;
        std::fprintf(out_, "error cannot start\n.\n");
        std::fflush(out_);
    }
}

// The flag allows one reply per search command; a finish that nobody waits for prints nothing.
// Tabs separate the fields because paths and titles may hold spaces.
void PeerHost::searchFinished() {
    if (!searchReplyPending_) return;
    searchReplyPending_ = false;
    for (const auto& r : results_) {
        std::fprintf(out_, "result\t%s\t%s\t%d\t%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", utf8(r->PeerId).c_str(),
                     r->Address.c_str(), r->ResponseMs, utf8(r->Path).c_str(), r->Size, r->LengthText.c_str(),
                     r->BitrateText.c_str(), utf8(r->Title).c_str(), utf8(r->Artist).c_str(), utf8(r->Album).c_str(),
                     r->Track.c_str(), r->FileId.c_str());
    }
    std::fprintf(out_, ".\n");
    std::fflush(out_);
}

void PeerHost::setTexts(const std::string& message, const std::string& title) {
    std::fprintf(stderr, "status: %s [%s]\n", utf8(message).c_str(), utf8(title).c_str());
}

// The order matters: the token and user id are set before the configuration is requested, and
// UpdateLibrary() sets libraryFile_, which startUploadServer() passes on once the session starts
// it.
bool PeerHost::Start() {
    session_.token = options_.token;
    session_.setUserId(ParseServiceReply(options_.token));
    UpdateLibrary();
    keepAlive_.deadlineMs = options_.requestDeadlineMs;
    jobs_ = sharing::TBackgroundJob::Create(session_);
    if (!LoadServiceConfig(session_)) {
        // As the program does: tell the user, then quit through the log-out.
        std::fprintf(stderr, "tn-peer: %s\n", utf8(Ansi("서버 접속 불가")).c_str());
        // Marks the host as finished, so a later Finish() does not log out a second time.
        Finish();
        return false;
    }
    return StartSession(session_);
}

void PeerHost::UpdateLibrary() {
    // The library file peers browse, kept as the program keeps it: loaded, brought up to date
    // with the shared, download and cache folders, saved.
    std::error_code ec;
    platform::ensureDir(platform::userDataDir(), &ec);
    // The library code takes CP949 paths. If the data folder's name has no such form, libraryFile_
    // stays empty and the host goes on without a library file.
    const auto file = platform::utf8ToCp949((platform::userDataDir() / "MusicLibrary.tndb").string());
    if (!file) {
        std::fprintf(stderr, "tn-peer: the data folder has no CP949 name; no library file\n");
        return;
    }
    libraryFile_ = *file;
    std::string folders;
    // Builds one list with each folder ending in '/' and "\r\n". Shared "/m" and download "/d/"
    // give "/m/\r\n/d/\r\n/d/.cache/\r\n"; folders that are not set are skipped.
    for (std::string folder : {options_.libraryFolder, options_.downloadFolder, cacheFolder_}) {
        if (folder.empty()) continue;
        if (folder.back() != '/') folder += '/';
        folders += folder + "\r\n";
    }
    // Without folders there is nothing to bring the file up to date with: it is only served.
    const sharing::LibraryUpdate update = folders.empty() ? sharing::LoadLibraryFile(library_, libraryFile_)
                                                          : sharing::RebuildLibrary(library_, folders, libraryFile_);
    // Unreadable means the file could not be read, so it is not replaced. Unparsable means it was
    // read but held no library; setAside then names the copy that was kept, if there is one.
    if (update.loaded == CMP3Database::LoadResult::Unreadable)
        std::fprintf(stderr, "tn-peer: cannot read the library file %s; it is left as it is\n",
                     utf8(libraryFile_).c_str());
    if (update.loaded == CMP3Database::LoadResult::Unparsable)
        std::fprintf(stderr, "tn-peer: the library file %s holds no library; %s\n", utf8(libraryFile_).c_str(),
                     update.setAside.empty() ? "it is left as it is"
                                             : ("it was kept as " + utf8(update.setAside)).c_str());
}

// Returns 0 whatever ended the loop. The Finish() after it covers endings that did not log out
// themselves and does nothing after those that did.
int PeerHost::Run(int inFd, int stopFd) {
    loop_.addReadWatch(inFd, [this, inFd] { ReadInput(inFd); });
    // The descriptor is not read: that it turned readable is the whole message, and the loop ends
    // right away.
    if (stopFd >= 0)
        loop_.addReadWatch(stopFd, [this] {
            Finish();
            loop_.quit();
        });
    loop_.addTimer(options_.timerMs, true, [this] { Tick(); });
    std::fprintf(out_, "ready %d\n.\n", session_.peerList.GetCount());
    std::fflush(out_);
    loop_.run();
    Finish();
    return 0;
}

// Takes one chunk per wake-up, which may hold several commands or part of one. After "peers\nwho"
// the first is run and "who" waits in pending_ for the rest of its line.
void PeerHost::ReadInput(int fd) {
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read error counts as the end of input too. A last line without a newline is not run.
    if (n <= 0) {  // end of input: the controller went away
        Finish();
        loop_.quit();
        return;
    }
    pending_.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
        std::string line = pending_.substr(0, nl);
        // The line is removed before it is run, so pending_ already holds only what follows it.
        pending_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!Command(line)) {
            loop_.quit();
            return;
        }
    }
    // Only an unfinished line can be left at this point; the limit keeps input without newlines
    // from growing the buffer forever.
    if (pending_.size() > kMaxCommandLine) pending_.clear();
}

// Does nothing while the session has the timers switched off, and the counters below stand still
// as well.
void PeerHost::Tick() {
    if (!timersOn_) return;
    // The transfer page's 1,000 ms timer.
    transferTicks_ += options_.timerMs;
    // Turns the host's timer into a one-second one by carrying the remainder: at 300 ms the fourth
    // tick reaches 1200, runs the queue and leaves 200. At the default 500 ms every second tick
    // runs it.
    if (transferTicks_ >= 1000) {
        transferTicks_ -= 1000;
        // Copied anew each time, so the queue follows a nick that the session has changed.
        queue_.settings().nick = session_.nick;
        queue_.Tick();
    }
    keepAlive_.Tick(session_);
    // The walker picks the address; this callback sends it a datagram with our own token. It goes
    // to our own port number, since all peers use the same one.
    greetings_.Tick(session_, [this](uint32_t address) {
        search_.SendPeerDatagram(
            sharing::BuildPeerDatagram(platform::tickMs(), sharing::kCmdPeer, session_.ownPeer.GetToken()), address,
            options_.udpPort);
    });
    // The status pop-up's own timer runs every second.
    ticks_ += options_.timerMs;
    if (ticks_ >= 1000) {
        ticks_ -= 1000;
        session_.status.TimerTick();
    }
}

void PeerHost::PrintPeers() {
    std::fprintf(out_, "%d\n", session_.peerList.GetCount());
    for (int i = 0; i < session_.peerList.GetCount(); ++i) {
        const PeerRecord* p = session_.peerList.GetItem(i);
        std::fprintf(out_, "%s %s %d %s\n", std::string(p->GetToken()).c_str(), p->GetAddress().ToText().c_str(),
                     p->GetFileCount(), utf8(p->GetName()).c_str());
    }
}

// Immediate commands fall through to the common "." at the end; an empty line gets just that.
// Search and download return early because their replies end themselves. They do not block, so
// replies to later commands can come out before theirs.
bool PeerHost::Command(const std::string& line) {
    bool keepRunning = true;
    if (line == "peers") {
        PrintPeers();
    } else if (line == "whoami") {
        std::fprintf(out_, "%s %s %s %s\n", session_.userId().c_str(), utf8(session_.nick).c_str(),
                     session_.ownPeer.GetAddress().ToText().c_str(), std::string(session_.ownPeer.GetToken()).c_str());
    } else if (line == "alive") {
        GateRequest(session_, "alive");
        PrintPeers();
    } else if (line == "ping") {
        GateRequest(session_, "ping");
    } else if (line.rfind("search ", 0) == 0) {
        // 7 is the length of "search " with its space, and 9 below that of "download ". Either
        // word without the space is an unknown command.
        StartSearch(line.substr(7));
        return true;  // the reply comes when the search has finished
    } else if (line.rfind("download ", 0) == 0) {
        StartDownload(line.substr(9));
        return true;  // the reply comes when the download has ended
    } else if (line == "library") {
        PrintLibrary();
    } else if (line == "uploads") {
        PrintUploads();
    } else if (line == "counters") {
        std::fprintf(out_, "%d %d %d\n", search_.QueriesReceived, search_.QueriesAnswered, search_.ResultLinesSent);
    } else if (line == "logout") {
        // The loop goes on, so further commands are still answered; a later quit finds the log-out
        // done.
        Finish();
    } else if (line == "quit") {
        Finish();
        keepRunning = false;
    } else if (!line.empty()) {
        std::fprintf(out_, "error unknown command\n");
    }
    std::fprintf(out_, ".\n");
    std::fflush(out_);
    return keepRunning;
}

// Reached from Start(), a command, the end of input, the stop descriptor and Run(). The flag is
// set before Logout(), so a call made during the log-out returns at once.
void PeerHost::Finish() {
    if (finished_) return;
    finished_ = true;
    // A keep-alive reply that came after the log-out would bring the peers back.
    keepAlive_.Stop();
    Logout(session_);
}

}  // namespace tn::peer

namespace tn::peer {

// ---- transfers --------------------------------------------------------------------------------

void PeerHost::startUploadServer() {
    sharing::MtpServiceParams params;
    params.loop = &loop_;
    params.port = static_cast<uint16_t>(options_.tcpPort);
    params.webRoot = (platform::userDataDir() / "www").string();
    // A server that already runs is kept, and only its settings below are applied again. If the
    // port cannot be bound, the session continues without uploads.
    if (!uploads_.running() && !uploads_.start(params)) {
        std::fprintf(stderr, "tn-peer: cannot listen on TCP port %d\n", options_.tcpPort);
        return;
    }
    uploads_.setLibraryFile(libraryFile_);
    uploads_.setLibraryDatabase(&library_);
    uploads_.setMaxUploads(options_.maxUploads);
    uploads_.setUploadRateLimit(options_.uploadRate);
    // cacheFolder_ is set exactly when the download folder is, so neither entry is ever empty.
    if (!options_.downloadFolder.empty()) uploads_.setServedFolders({options_.downloadFolder, cacheFolder_});
}

void PeerHost::stopUploadServer() { uploads_.stop(); }

void PeerHost::stopDownloads() { queue_.StopAll(); }

void PeerHost::addJob(const std::string& command, const std::string& a1, const std::string& a2,
                      const std::string& a3) {
    // There is no job object before Start() creates it or after stopJobThread(); jobs added then
    // are dropped.
    if (jobs_) jobs_->AddJob(command, a1, a2, a3);
}

void PeerHost::importSongList(const std::string& list) { sharing::ImportSongList(list, queue_); }

void PeerHost::stopJobThread() {
    if (jobs_) jobs_->Stop();
    jobs_ = nullptr;
}

// Picks the sources from the last search's results, in the order the queue is to get them. As with
// a search, Command() adds no ".", so the error path writes its own.
void PeerHost::StartDownload(const std::string& args) {
    std::istringstream in(args);
    std::string fileId, address;
    in >> fileId;
    std::vector<std::string> order;
    while (in >> address) order.push_back(address);
    sharing::ResultList sources;
    // Copies the record, because the queue takes ownership of its sources while results_ is
    // cleared by the next search.
    auto take = [&](const SEARCHRECORD& r) { sources.push_back(std::make_unique<SEARCHRECORD>(r)); };
    if (order.empty()) {
        std::vector<const SEARCHRECORD*> found;
        for (const auto& r : results_)
            if (r->FileId == fileId) found.push_back(r.get());
        // Fastest first; the stable sort keeps equal times in the order found. Times 120, 40, 40
        // give the two 40s as they came, then 120.
        std::stable_sort(found.begin(), found.end(),
                         [](const SEARCHRECORD* a, const SEARCHRECORD* b) { return a->ResponseMs < b->ResponseMs; });
        for (const auto* r : found) take(*r);
    } else {
        // The caller's order wins over speed. Each address adds at most its first matching result,
        // as the break leaves only the inner loop, and an address without a match is skipped.
        for (const auto& a : order)
            for (const auto& r : results_)
                if (r->FileId == fileId && r->Address == a) {
                    take(*r);
                    break;
                }
    }
    if (options_.downloadFolder.empty() || sources.empty()) {
        std::fprintf(out_, "error %s\n.\n", sources.empty() ? "no such result" : "no download folder");
        std::fflush(out_);
        return;
    }
    downloadReplies_.push_back(queue_.QueueDownload(std::move(sources), false));
}

// Rows are matched by pointer. Downloads not started by the command, such as those from
// importSongList(), are not in the list and print nothing.
void PeerHost::downloadEnded(sharing::DownloadRow& row) {
    auto it = std::find(downloadReplies_.begin(), downloadReplies_.end(), &row);
    if (it == downloadReplies_.end()) return;
    downloadReplies_.erase(it);
    std::fprintf(out_, "done %s %s\n.\n", utf8(row.status).c_str(), utf8(row.path).c_str());
    std::fflush(out_);
}

// The count comes first, so the reader knows how many record lines to expect.
void PeerHost::PrintLibrary() {
    std::fprintf(out_, "%d\n", library_.GetCount());
    for (int i = 0; i < library_.GetCount(); ++i) {
        const CMP3Data* r = library_.GetRecord(i);
        std::fprintf(out_, "%s %s\n", r->GetFileID(), utf8(r->GetPath()).c_str());
    }
}

// No count here: the lines run until the "." that Command() adds.
void PeerHost::PrintUploads() {
    for (const auto& c : uploads_.connections())
        std::fprintf(out_, "%d %lld %lld %s\n", c->kind, c->position, c->fileSize, utf8(c->path).c_str());
}

}  // namespace tn::peer
