/*
 * Runs one search for a PeerSearch page on a worker thread. Execute picks one of two paths by the
 * keyword: a query paced over the targets and then a wait for late answers, or a fetch of one
 * user's library over TCP that is parsed into result records. Both paths end in OnFinished on the
 * UI thread, which also collects the locker request started beside a keyword search. Steps that
 * change the view first test that owner_.current_ is still this search, since the page may have
 * given it up meanwhile. AbortNetwork cuts pauses and the socket short from outside.
 */
#include "sharing/Search.h"

#include "platform/Net.h"
#include "shell/AnsiText.h"
#include "sharing/CMP3Database.h"
#include "sharing/PeerDatagram.h"
#include "sharing/PeerSearch.h"
#include "sharing/TSearchBrelio.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <unordered_set>

namespace tn::sharing {

namespace {

// The late wait tests Progress before adding a step, so 0 to 100 in tens gives eleven pauses, the
// last one after Progress has reached 110.
constexpr int kLateWaitEnd = 100;
constexpr int kLateWaitStep = 10;
constexpr int kClearKeywordAt = 400;

// The whole text as an integer, else nullopt-like false.
bool wholeNumber(std::string_view text, long long& value) {
    // from_chars takes no leading plus, so one is skipped here. The end test refuses trailing
    // text: "12" passes, while "12k" and an empty text fail.
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto r = std::from_chars(first, last, value);
    return first != last && r.ec == std::errc() && r.ptr == last;
}

// Clamps instead of wrapping: 3000000000 becomes 2147483647, not a negative size.
int32_t toInt32(long long v) { return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// The settings are copied here so that the worker thread does not read them from the page while it
// runs. Speed is raised to at least 1 because keywordSearch divides by it.
Search::Search(PeerSearch& owner, std::string keyword, int speed, bool sendEnabled)
    : Thread(owner.dispatcher_),
      Keyword(std::move(keyword)),
      SendEnabled(sendEnabled),
      Speed(std::max(speed, 1)),
      owner_(owner),
      targets_(owner.Targets()),
      udpPort_(owner.peerUdpPort),
      tcpPort_(owner.peerTcpPort),
      pauseMs_(owner.pauseMs),
      lateStepMs_(owner.lateStepMs),
      browseTimeoutMs_(owner.browseTimeoutMs),
      lockerEnabled_(owner.lockerSearchEnabled),
      lockerHost_(owner.lockerHost),
      lockerPort_(owner.lockerPort) {}

// OnFinished takes the locker search out of the pointer, so one is left here only when OnFinished
// did not run after it was stored.
Search::~Search() { delete LockerSearch.load(); }

// False before the locker search is stored, and again once OnFinished has taken it away.
bool Search::LockerFinished() const {
    const TSearchBrelio* locker = LockerSearch.load();
    return locker && locker->Finished();
}

// "[a]" is a browse; "[]" is a plain keyword, as it would leave an empty name. The length test
// comes first because front() and back() need a text that is not empty.
bool Search::IsBrowse(std::string_view keyword) {
    return keyword.size() > 2 && keyword.front() == '[' && keyword.back() == ']';
}

// Terminate comes first, so whoever is woken already sees the flag. Taking sleepMutex_ before the
// notify closes the gap between a sleeper's test of the flag and its wait, where a wake-up would
// be lost.
void Search::AbortNetwork() {
    Terminate();
    {
        std::lock_guard lock(sleepMutex_);
        sleepCv_.notify_all();
    }
    // BrowsePeerLibrary tests the flag and creates its socket under this same lock: either the
    // socket exists and is closed here, or it is not created at all.
    std::lock_guard lock(socketMutex_);
    socket_.Close();
}

void Search::sleepMs(int ms) {
    if (ms <= 0) return;
    std::unique_lock lock(sleepMutex_);
    sleepCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Terminated(); });
}

// Running drops to 0 before searchEnded, so code that reacts to that call no longer finds the
// search running.
void Search::Execute() {
    Running.store(1);
    if (IsBrowse(Keyword))
        browse();
    else
        keywordSearch();
    Running.store(0);
    // The last touch of the page.
    owner_.searchEnded();
}

void Search::keywordSearch() {
    if (lockerEnabled_) {
        auto* locker = new TSearchBrelio(lockerHost_, lockerPort_, &Dispatcher());
        // Stored before the request starts, so that OnFinished finds it on whichever way the
        // search ends.
        LockerSearch.store(locker);
        locker->SearchLocker(Keyword);
    }
    Query = BuildQuery(Keyword);
    // A keyword that gives no query terms reaches no peer, but the locker request already started
    // is still collected by OnFinished.
    if (Query.empty()) {
        Synchronize([this] { OnFinished(); });
        return;
    }
    std::string_view command = kCmdQuery;
    // NextSearchIsQ2 holds for one search: it is read and cleared in one step on the UI thread,
    // and a search the page has dropped leaves it for the next one. The lambda may write the local
    // command because Synchronize waits for it.
    Synchronize([&] {
        if (owner_.current_ != this) return;
        owner_.CurrentQuery = Query;
        if (owner_.NextSearchIsQ2) {
            command = kCmdQuery2;
            owner_.NextSearchIsQ2 = false;
        }
    });
    const bool linkSearch = command == kCmdQuery2;
    const int count = static_cast<int>(targets_.size());
    // The cursor lives on in the owner, so a search goes on where the last one stopped. With 1000
    // targets and a stop after 300 from 0, the next starts at 300. A list that has shrunk below
    // the cursor starts again at 0.
    Cursor = owner_.TargetCursor();
    if (Cursor < 0 || Cursor >= count) Cursor = 0;

    bool stopped = false;
    bool keywordCleared = false;
    // The list may name one address under many tokens (greetings anyone can forge): each
    // address gets this search's query once, however often it is listed.
    std::unordered_set<uint32_t> reached;
    for (int sent = 0; sent < count; ++sent) {
        // Built anew for each target, so the tick inside belongs to this send and not to the start
        // of the search.
        const std::string datagram = BuildPeerDatagram(platform::tickMs(), command, Query);
        const uint32_t address = targets_[static_cast<size_t>(Cursor)];
        // 0.0.0.0 is a peer without an address; on this system it would reach this host.
        if (SendEnabled && address != 0 && reached.insert(address).second)
            Synchronize([&] { owner_.SendPeerDatagram(datagram, address, udpPort_); });
        // A skipped address still moves the cursor and the progress on, so each listed target
        // counts as one step.
        Cursor = (Cursor + 1) % count;
        owner_.SetTargetCursor(Cursor);
        Progress.store(sent + 1);
        // The pause follows the cursor, not the number sent. With Speed 5 and 12 targets from
        // cursor 0 it comes at cursors 5, 10 and, after the wrap, 0.
        if (Cursor % Speed == 0) {
            Synchronize([this] {
                if (owner_.current_ == this && owner_.view) owner_.view->showProgress(Progress.load());
            });
            sleepMs(pauseMs_);
        }
        // A link search clears the keyword once, after its 400th target; with fewer targets it
        // stays.
        if (linkSearch && !keywordCleared && Progress.load() >= kClearKeywordAt) {
            keywordCleared = true;
            Synchronize([this] {
                if (owner_.current_ == this && owner_.view) owner_.view->clearKeyword();
            });
        }
        if (Terminated()) {
            stopped = true;
            break;
        }
    }
    // A stopped search skips the late wait. Otherwise Progress starts again from 0 and now counts
    // waiting steps, which is why the view gets a new maximum.
    if (!stopped && !Terminated()) {
        Progress.store(0);
        Synchronize([this] {
            if (owner_.current_ != this || !owner_.view) return;
            owner_.view->showStatusAction(Ansi("결과정리"));
            owner_.view->setProgressMax(100);
        });
        while (Progress.load() <= kLateWaitEnd && !Terminated()) {
            Progress.fetch_add(kLateWaitStep);
            Synchronize([this] {
                if (owner_.current_ == this && owner_.view) owner_.view->showProgress(Progress.load());
            });
            sleepMs(lateStepMs_);
        }
    }
    Synchronize([this] { OnFinished(); });
}

void Search::browse() {
    // "[bob]" gives "bob".
    BrowseName = Keyword.substr(1, Keyword.size() - 2);
    if (!Terminated()) {
        Synchronize([this] {
            if (owner_.current_ != this || !owner_.peers) return;
            if (const PeerRecord* r = owner_.peers->FindByName(BrowseName)) {
                // The record is copied on the UI thread, so the fetch that follows does not depend
                // on the peer list staying unchanged.
                BrowsePeer = *r;
                hasBrowsePeer_ = true;
            }
        });
    }
    // Returns at once when no peer was found; LibraryText is then empty and the parse adds
    // nothing.
    BrowsePeerLibrary();
    if (!Terminated()) Synchronize([this] { ParseLibraryReply(); });
    Synchronize([this] { OnFinished(); });
}

void Search::BrowsePeerLibrary() {
    if (!hasBrowsePeer_) return;
    LibraryText.clear();
    const uint32_t address = BrowsePeer.GetAddress().NetworkOrder();
    if (address == 0) return;
    {
        std::lock_guard lock(socketMutex_);
        if (Terminated() || !socket_.Create(true)) return;
    }
    auto done = [this] {
        socket_.Close();
    };
    socket_.remote.SetNetworkOrder(address, tcpPort_);
    if (!socket_.Connect(kConnectTimeoutMs) || Terminated()) return done();
    static constexpr std::string_view kRequest = "GETLIBRARY\r\n\r\n";
    // A request sent only in part counts as failed.
    if (socket_.Send(kRequest.data(), kRequest.size()) != static_cast<long>(kRequest.size()) || Terminated())
        return done();

    // The reply header, up to its blank line, within one time-out as a whole: a peer dripping
    // it byte by byte must not hold the browse.
    std::string head;
    size_t headerEnd = std::string::npos;
    char piece[16384];
    const uint32_t headerStart = platform::tickMs();
    while (headerEnd == std::string::npos) {
        // The receive below takes at most this much, so the header and any body bytes that come
        // with it stay within kMaxReplyHeader. A full buffer without a blank line ends the browse.
        const size_t room = kMaxReplyHeader - head.size();
        // Unsigned subtraction stays right when the tick counter wraps. With a time-out of 10000
        // and 4000 ms gone, the next receive may wait 6000.
        const uint32_t waited = platform::tickMs() - headerStart;
        if (room == 0 || waited >= static_cast<uint32_t>(browseTimeoutMs_)) return done();
        socket_.SetReceiveTimeout(browseTimeoutMs_ - static_cast<int>(waited));
        const long n = socket_.Recv(piece, std::min(room, sizeof piece));
        if (n <= 0 || Terminated()) return done();
        // The four-byte end mark can be split between two receives, so the search starts three
        // bytes back: "\r\n\r" at the old end and "\n" in the new piece are still found.
        const size_t from = head.size() >= 3 ? head.size() - 3 : 0;
        head.append(piece, static_cast<size_t>(n));
        headerEnd = head.find("\r\n\r\n", from);
    }
    const std::string_view header(head.data(), headerEnd);
    // The first test also proves that the header has at least eight characters, without which the
    // second substr would throw.
    if (header.substr(0, 8) != "MTP 1.0 " || header.substr(8, 3) != "000") return done();
    long long fileSize = -1;
    size_t pos = 0;
    while (pos < header.size()) {
        size_t eol = header.find("\r\n", pos);
        if (eol == std::string_view::npos) eol = header.size();
        const std::string_view line = header.substr(pos, eol - pos);
        pos = eol + 2;
        if (line.substr(0, 10) == "Filesize: ") fileSize = LeadingInt(line.substr(10));
    }
    // Covers both a missing size line, where fileSize is still -1, and a size of zero.
    if (fileSize <= 0) return done();
    const size_t expected = static_cast<size_t>(std::min<long long>(fileSize, kMaxLibraryText));
    // Body bytes that arrived with the header come first. They are cut to the announced size, so
    // the subtraction in the loop below cannot go under zero.
    LibraryText.assign(head, headerEnd + 4, std::string::npos);
    if (LibraryText.size() > expected) LibraryText.resize(expected);
    socket_.SetReceiveTimeout(browseTimeoutMs_);
    // Here the time-out applies to each receive, not to the whole body. When the peer closes
    // early, what has come is kept and parsed.
    while (LibraryText.size() < expected && !Terminated()) {
        const long n = socket_.Recv(piece, std::min(sizeof piece, expected - LibraryText.size()));
        if (n <= 0) break;
        LibraryText.append(piece, static_cast<size_t>(n));
    }
    done();
}

void Search::ParseLibraryText(std::string_view text, const std::string& name, const std::string& address,
                              ResultList& list, size_t maxRecords) {
    SEARCHRECORD* record = nullptr;
    size_t pos = 0;
    while (true) {
        const size_t nl = text.find('\n', pos);
        // Text after the last newline is dropped, so a record line cut off by a broken transfer is
        // not taken as complete.
        if (nl == std::string_view::npos) break;
        const std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.size() > kMaxLibraryLine) continue;
        if (line == "[MP3]") {
            // Counts what the list already held as well as what this text adds.
            if (list.size() >= maxRecords) break;
            auto r = std::make_unique<SEARCHRECORD>();
            r->PeerId = name;
            r->Address = address;
            r->Quantity = 1;
            record = r.get();
            list.push_back(std::move(r));
            continue;
        }
        // A field is a two-letter key, one separator that is not checked, and a value. Fields
        // before the first "[MP3]" belong to no record and are skipped.
        if (line.size() <= 3 || !record) continue;
        const std::string_view key = line.substr(0, 2);
        const std::string_view value = line.substr(3);
        if (key == "FI") {
            record->FileId = value;
        } else if (key == "FP" || key == "FN") {
            // One folder and one name fill a path; further lines of a hostile library would
            // only grow it, each at the cost of a copy of the whole path.
            if (record->Path.size() + value.size() > kMaxBrowsePath) continue;
            std::string part(value);
            std::replace(part.begin(), part.end(), '/', '\\');
            // The folder goes in front and the name behind, so the two lines may come in either
            // order: "Music/" and "a.mp3" give "Music\a.mp3".
            if (key == "FP")
                record->Path.insert(0, part);
            else
                record->Path += part;
        } else if (key == "TI") {
            record->Title = value;
        } else if (key == "AR") {
            record->Artist = value;
        } else if (key == "AL") {
            record->Album = value;
        } else if (key == "TR") {
            const long long n = LeadingInt(value);
            record->Track = n > 0 ? std::to_string(n) : std::string();
        } else if (key == "BR") {
            const long long n = LeadingInt(value);
            record->BitrateText = n < 0 ? "VBR" : std::to_string(n);
        } else if (key == "LE") {
            record->LengthText = FormatPlayLength(LeadingInt(value));
        } else if (key == "FS") {
            long long n = 0;
            record->Size = wholeNumber(value, n) ? toInt32(n) : 0;
        }
    }
}

void Search::ParseLibraryReply() {
    // Runs on the UI thread, where current_ and running_ cannot change between this test and their
    // use.
    if (LibraryText.empty() || owner_.current_ != this || !owner_.running_) return;
    ParseLibraryText(LibraryText, BrowseName, BrowsePeer.GetAddress().ToText(), *owner_.running_,
                     static_cast<size_t>(CMP3Database::kMaxRecords));
    if (owner_.view) owner_.view->resultsAdded(*owner_.running_);
}

void Search::OnFinished() {
    // The exchange makes this call the locker's one owner. It is stopped and waited for before
    // either delete below.
    TSearchBrelio* locker = LockerSearch.exchange(nullptr);
    if (locker) locker->StopAndWait();
    // A search the page already gave up on (a stop that timed out) touches nothing.
    if (owner_.current_ != this) {
        delete locker;
        return;
    }
    if (locker) {
        if (owner_.running_ && locker->ParseLockerResults(*owner_.running_) > 0 && owner_.view)
            owner_.view->resultsAdded(*owner_.running_);
        delete locker;
    }
    SearchView* view = owner_.view;
    // Cleared before the view is told, so its handlers already find the page without a running
    // search.
    owner_.current_ = nullptr;
    owner_.running_ = nullptr;
    if (view) {
        view->showStatusAction(Ansi("검색완료"));
        view->showProgress(Progress.load());
        view->searchFinished();
        view->showStatusFor(Ansi("검색이 끝났습니다."), Ansi("P2P 검색 상태"), 1);
    }
    Dispatcher().notify();
}

}  // namespace tn::sharing
