/*
 * Handles the peer side of searching: it answers queries, keeps the peer list growing, collects
 * results and repeats background queries. HandlePeerDatagram parses a datagram and branches on its
 * command; answers go on to takeAnswer, which files records under BackgroundResults or the running
 * list. StartSearch allows one current search, to which current_ points while searches_ owns it
 * and any earlier ones not yet finished. CurrentQuery, current_ and running_ together decide
 * whether an answer is still wanted, and StopSearch clears all three. SendBackgroundQueries works
 * apart from that, on the first queued query, a few peers per call.
 */
#include "sharing/PeerSearch.h"

#include "platform/Net.h"
#include "platform/Text.h"
#include "shell/PeerList.h"
#include "sharing/AnswerPeerQuery.h"
#include "sharing/CMP3Data.h"
#include "sharing/PeerDatagram.h"
#include "sharing/Search.h"
#include "sharing/TUDPServer.h"

#include <algorithm>

namespace tn::sharing {

namespace {

constexpr uint32_t kStopSliceMs = 100;
constexpr size_t kCheckTextMax = 1024;

// Takes everything from the last dot, so "a.b.mp3" gives ".MP3" and passes. The whole path is
// searched: "x.mp3\song" gives ".MP3\SONG" and fails, as does a path without a dot.
bool hasSongExtension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = platform::asciiUpper(path.substr(dot));
    return ext == ".MP3" || ext == ".TAVE";
}

}  // namespace

// Splits the query into lines and sorts them by sign: each "+" term has to match and no "-" term
// may. Lines with another first character are ignored, so a query without signed lines accepts any
// record.
bool ResultMatchesQuery(const SEARCHRECORD& record) {
    const std::string& query = record.Query;
    // Queries holding "{" or "[" are accepted without comparing terms.
    if (query.find_first_of("{[") != std::string::npos) return true;
    std::vector<std::string_view> positive, negative;
    size_t pos = 0;
    while (pos < query.size()) {
        size_t nl = query.find('\n', pos);
        if (nl == std::string::npos) nl = query.size();
        const std::string_view line(query.data() + pos, nl - pos);
        pos = nl + 1;
        if (line.empty()) continue;
        if (line.front() == '+') {
            positive.push_back(line.substr(1));
            // One term too many rejects the record; the surplus is not just ignored.
            if (positive.size() > kMaxTermsPerSign) return false;
        } else if (line.front() == '-') {
            negative.push_back(line.substr(1));
            if (negative.size() > kMaxTermsPerSign) return false;
        }
    }
    // Only the file name takes part: "C:\Live\a.mp3" is checked as "a.mp3", so a folder name can
    // neither satisfy a "+" term nor trip a "-" term.
    const size_t cut = record.Path.find_last_of("\\:");
    std::string check = cut == std::string::npos ? record.Path : record.Path.substr(cut + 1);
    // The spaces keep the last word of one field from running into the first word of the next.
    check.append(1, ' ').append(record.Title).append(1, ' ').append(record.Artist).append(1, ' ').append(record.Album);
    const std::string text = NormalizeSearchText(check, kCheckTextMax);
    for (auto term : positive)
        if (!WordStartMatch(text, NormalizeSearchText(term))) return false;
    for (auto term : negative)
        if (WordStartMatch(text, NormalizeSearchText(term))) return false;
    return true;
}

PeerSearch::PeerSearch(platform::UiDispatcher* dispatcher)
    : dispatcher_(dispatcher ? dispatcher : &platform::UiDispatcher::instance()) {}

PeerSearch::~PeerSearch() {
    // This wait is limited and frees only searches that report finished, so some may be left for
    // the loop below.
    StopSearch();
    // A search that outlived its stop still calls back into this object: wait for it.
    for (auto& search : searches_) search->WaitFor();
    searches_.clear();
}

// ---- datagrams ------------------------------------------------------------------------------

long PeerSearch::SendPeerDatagram(std::string_view datagram, uint32_t address, int port) {
    if (!udp) return -1;
    return udp->SendPeerDatagram(datagram.data(), datagram.size(), address, port);
}

void PeerSearch::ShowUserCount() {
    if (view) view->showUserCount(peers ? peers->GetCount() : 0);
}

void PeerSearch::HandlePeerDatagram(const uint8_t* data, size_t length, uint32_t address, uint16_t port) {
    if (quitPending && quitPending()) return;
    const auto dg = ParsePeerDatagram(data, length);
    if (!dg) return;
    const std::string_view cmd = dg->command;
    if (cmd == kCmdQuery || cmd == kCmdQuery2) {
        // Counted before the library check, so queries that get no answer are included.
        ++QueriesReceived;
        if (!library) return;
        // Only kCmdQuery feeds the chart. SendQueryToPeer sends kCmdQuery2, so background repeats
        // do not raise the counts.
        const bool forChart = cmd == kCmdQuery && Chart.Counting();
        const std::string answer = AnswerPeerQuery(*library, dg->body, forChart, DottedAddress(address), &Chart, &QueryIndex);
        if (answer.empty()) return;
        const std::string header = AnswerHeader(nick ? nick() : std::string(), dg->body);
        // The asker's own tick bytes go back with the answer; takeAnswer on the other side works
        // out the response time from them. An answer may take several datagrams but counts once in
        // QueriesAnswered.
        const int sent = PackAnswer(answer, header, dg->tick[0], dg->tick[1],
                                    [&](std::string_view datagram, int lines) {
                                        SendPeerDatagram(datagram, address, port);
                                        ResultLinesSent += lines;
                                    });
        if (sent > 0) ++QueriesAnswered;
    } else if (cmd == kCmdAnswer) {
        takeAnswer(dg->body, dg->tick[0], dg->tick[1], address);
    } else if (cmd == kCmdPeer) {
        // The count is redrawn only if the token was new to the list.
        if (peers && dg->body.size() == kPeerTokenChars && peers->AddUnique(dg->body)) ShowUserCount();
    } else if (cmd == kCmdPeerQuery) {
        if (!peers) return;
        const std::string tokens = AnswerPeerListQuery(dg->body, *peers);
        if (!tokens.empty())
            SendPeerDatagram(BuildPeerDatagram(dg->tick[0], dg->tick[1], kCmdPeerReply, tokens), address, port);
    } else if (cmd == kCmdPeerReply) {
        if (!peers) return;
        bool added = false;
        // AddUnique has to stand left of the "||": the other way round, the first success would
        // short-circuit and the remaining tokens would never be added.
        for (auto token : SplitPeerTokens(dg->body)) added = peers->AddUnique(token) || added;
        if (added) ShowUserCount();
    }
}

// Chooses the target list by query text, then turns each complete line into a record. Background
// queries are looked up first, so a text that is also the current query goes to BackgroundResults.
void PeerSearch::takeAnswer(std::string_view body, uint8_t tickLow, uint8_t tickHigh, uint32_t address) {
    const auto head = ParseAnswerHead(body);
    if (!head) return;
    ResultList* target = nullptr;
    const auto sameText = [&](const auto& q) { return q.text == head->query; };
    if (std::any_of(BackgroundQueries.begin(), BackgroundQueries.end(), sameText) ||
        std::any_of(SentBackgroundQueries.begin(), SentBackgroundQueries.end(), sameText))
        target = &BackgroundResults;
    if (!target) {
        // Drops answers to another query, answers arriving after a stop, and anything for a list
        // already full.
        if (head->query != CurrentQuery || !current_ || !running_ ||
            running_->size() >= static_cast<size_t>(kResultMaximum))
            return;
        target = running_;
    }
    const int32_t responseMs = ResponseTimeMs(platform::tickMs(), tickLow, tickHigh);
    const std::string_view lines = body.substr(head->linesStart);
    if (lines.find("\r\n") == std::string_view::npos) return;
    const std::string sender = DottedAddress(address);

    bool restDropped = false;
    size_t pos = 0;
    while (target->size() < static_cast<size_t>(kResultMaximum)) {
        const size_t end = lines.find("\r\n", pos);
        if (end == std::string_view::npos) break;
        const std::string_view line = lines.substr(pos, end - pos);
        pos = end + 2;
        if (line.empty()) break;
        auto record = std::make_unique<SEARCHRECORD>();
        if (!ParseResultLine(line, *record)) continue;
        // An unusable line costs only itself; reading goes on with the next one.
        if (record->Size < 1 || record->FileId.size() != 32) continue;
        record->PeerId = head->nick;
        record->Address = sender;
        record->ResponseMs = responseMs;
        record->Query = head->query;
        record->Quantity = 1;
        record->Taken = 0;
        // A record that misses the query or is no song ends the whole datagram, though earlier
        // records stay. With lines good, size 0, good, ".exe", good, the first and third are kept
        // and the fifth is never read.
        if (!ResultMatchesQuery(*record) || !hasSongExtension(record->Path)) {
            restDropped = true;
            break;
        }
        target->push_back(std::move(record));
    }
    // Comes last because StopSearch pumps the dispatcher and clears running_; target is not used
    // after it.
    if (!restDropped && target->size() >= static_cast<size_t>(kResultMaximum)) StopSearch();
}

// ---- searching ------------------------------------------------------------------------------

void PeerSearch::FillTargets() {
    targets_.clear();
    if (!peers) return;
    targets_.reserve(static_cast<size_t>(peers->GetCount()));
    for (int i = 0; i < peers->GetCount(); ++i) targets_.push_back(peers->GetItem(i)->GetAddress().NetworkOrder());
}

bool PeerSearch::StartSearch(const std::string& keyword, ResultList* list, int speed, bool sendEnabled) {
    if (current_) return false;
    // The list, current_ and the live count are in place before the thread starts, and are taken
    // back if Start fails.
    running_ = list;
    reapSearches();
    auto search = std::make_unique<Search>(*this, keyword, speed, sendEnabled);
    current_ = search.get();
    liveSearches_.fetch_add(1);
    if (!search->Start()) {
        current_ = nullptr;
        running_ = nullptr;
        liveSearches_.fetch_sub(1);
        return false;
    }
    // Moving the pointer does not move the Search, so current_ stays valid.
    searches_.push_back(std::move(search));
    return true;
}

bool PeerSearch::LockerSearchDone() const { return current_ && current_->LockerFinished(); }

// Both callers have current_ null at this point, so freeing a search cannot leave it dangling.
void PeerSearch::reapSearches() {
    std::erase_if(searches_, [](const std::unique_ptr<Search>& s) { return s->Finished(); });
}

void PeerSearch::searchEnded() {
    // Posted through the dispatcher, so LiveSearches() drops only when the queue delivers it.
    dispatcher_->notify([this] { liveSearches_.fetch_sub(1); });
}

void PeerSearch::StopSearch() {
    // Cleared before the wait, so that answers handled while pumping no longer match the query
    // being stopped.
    CurrentQuery.clear();
    if (Search* search = current_) {
        search->Terminate();
        // The finishing step runs during this wait and clears current_.
        for (uint32_t waited = 0; current_ == search && waited < stopWaitMs; waited += kStopSliceMs) {
            search->AbortNetwork();
            dispatcher_->pumpUntil([this, search] { return current_ != search; }, kStopSliceMs);
        }
        // After a timeout the search is given up as current but stays in searches_ until a later
        // reap or the destructor.
        current_ = nullptr;
    }
    running_ = nullptr;
    reapSearches();
    // Reported even when no search was running.
    if (view) view->searchStopped();
}

// ---- background re-queries --------------------------------------------------------------------

void PeerSearch::AddBackgroundQuery(const std::string& text) {
    if (text.empty()) return;
    // Stored upper-cased, and takeAnswer compares exactly, so an answer must bring back this form.
    // Duplicates are not filtered.
    BackgroundQueries.push_back({platform::asciiUpper(text), 0, {}});
}

// Each line is compared with its "\n" and without changing case, so callers pass the stored form.
// A last part without "\n" is ignored: "+A\n+B" removes only "+A\n". One entry per list goes for
// each line.
void PeerSearch::RemoveBackgroundQueries(std::string_view text) {
    size_t pos = 0;
    while (true) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) break;
        const std::string_view line = text.substr(pos, nl + 1 - pos);
        pos = nl + 1;
        const auto it = std::find_if(BackgroundQueries.begin(), BackgroundQueries.end(),
                                     [&](const BackgroundQuery& q) { return q.text == line; });
        if (it != BackgroundQueries.end()) BackgroundQueries.erase(it);
        const auto sent = std::find_if(SentBackgroundQueries.begin(), SentBackgroundQueries.end(),
                                       [&](const SentQuery& q) { return q.text == line; });
        if (sent != SentBackgroundQueries.end()) SentBackgroundQueries.erase(sent);
    }
}

// Gives the first queued query n + 1 turns, one peer each. With 3 peers, n = 1 and the cursor at
// 0, the first call serves peers 0 and 1; the second serves peer 2, reaches the limit of 3 and
// retires the query.
void PeerSearch::SendBackgroundQueries(int n) {
    const uint32_t now = platform::tickMs();
    // Unsigned subtraction survives the tick counter's wrap: sent at 4294967290 and now 10 gives
    // 16 ms. It runs before the early return, so entries expire even without peers.
    std::erase_if(SentBackgroundQueries, [now](const SentQuery& q) { return now - q.tick >= kLateAnswerMs; });
    const int count = peers ? peers->GetCount() : 0;
    if (count == 0 || BackgroundQueries.empty()) return;
    // The peer list may have shrunk since the last call.
    if (BackgroundCursor >= count || BackgroundCursor < 0) BackgroundCursor = 0;
    BackgroundSendLimit = std::min(BackgroundSendLimit, count);
    BackgroundQuery& query = BackgroundQueries.front();
    for (int i = 0; i < n + 1; ++i) {
        // A turn that would repeat an address is spent without a datagram.
        if (query.reached.insert(peers->GetItem(BackgroundCursor)->GetAddress().NetworkOrder()).second)
            SendQueryToPeer(query.text, BackgroundCursor);
        BackgroundCursor = (BackgroundCursor + 1) % count;
        if (++query.sends >= BackgroundSendLimit) {
            // The text is copied before the erase, which invalidates the query reference; hence
            // also the immediate return.
            SentBackgroundQueries.push_back({query.text, now});
            BackgroundQueries.erase(BackgroundQueries.begin());
            return;
        }
    }
}

// An index out of range falls back to the first peer, and an empty list sends nothing.
void PeerSearch::SendQueryToPeer(const std::string& text, int index) {
    if (!peers || peers->GetCount() == 0) return;
    if (index < 0 || index >= peers->GetCount()) index = 0;
    const uint32_t address = peers->GetItem(index)->GetAddress().NetworkOrder();
    // A record without an address would reach this very host.
    if (address == 0) return;
    // The tick sent here is what the answer carries back for its response time.
    SendPeerDatagram(BuildPeerDatagram(platform::tickMs(), kCmdQuery2, text), address, peerUdpPort);
}

}  // namespace tn::sharing
