/*
 * Runs one keyword query over HTTP on a worker thread and turns the tab-separated reply into
 * search records. The keyword passes to Execute through keyword_, a successful body comes back
 * through reply_ under mutex_, and ParseLockerResults works on a copy of it. Until the request has
 * ended reply_ stays empty, so results have to be read after StopAndWait.
 */
#include "sharing/TSearchBrelio.h"

#include "shell/Base64.h"
#include "shell/ServiceEndpoints.h"
#include "shell/Utility.h"
#include "sharing/CMP3Data.h"

#include <algorithm>
#include <cstring>

namespace tn::sharing {

namespace {

constexpr size_t kFileIdChars = 32;

}  // namespace

TSearchBrelio::TSearchBrelio(std::string host, int port, platform::UiDispatcher* dispatcher)
    : Thread(dispatcher), host_(std::move(host)), port_(port) {}

// The thread uses http_, mutex_ and reply_, so it must have ended before these members are
// destroyed.
TSearchBrelio::~TSearchBrelio() { StopAndWait(); }

void TSearchBrelio::SearchLocker(const std::string& keyword) {
    // Execute reads keyword_ without a lock; this is sound because it is written only before the
    // single start.
    if (Started()) return;
    keyword_ = keyword;
    Start();
}

std::string TSearchBrelio::RequestPath(std::string_view keyword) {
    const std::string text(keyword);
    std::string encoded(base64::encodedLength(text.size()) + 1, '\0');
    const size_t n = Base64EncodeText(text.c_str(), encoded.data(), encoded.size());
    // Cuts the spare bytes, which would otherwise be escaped into the path as NULs. Escaping is
    // still needed after Base64, whose alphabet includes "+", "/" and "=".
    encoded.resize(n);
    return std::string(service::kLockerSearchPath) + EscapeUrlText(encoded);
}

void TSearchBrelio::Execute() {
    Running.store(1);
    // An error page is no list of songs: its lines would become results named by HTML.
    if (!Terminated() && http_.Request(host_, port_, RequestPath(keyword_)) && !Terminated() &&
        http_.GetStatus() >= 200 && http_.GetStatus() < 300) {
        // Locked only for the copy, not during the transfer, so Reply never waits for the network.
        std::lock_guard lock(mutex_);
        reply_.assign(http_.GetData(), http_.GetLength());
    }
    Running.store(0);
}

void TSearchBrelio::StopAndWait() {
    if (!Started()) return;
    Terminate();
    // A close that lands just before the request opens its socket would be missed: repeat it
    // until the thread has noticed.
    while (!WaitFor(50)) http_.Close();
}

std::string TSearchBrelio::Reply() const {
    std::lock_guard lock(mutex_);
    return reply_;
}

std::vector<SEARCHRECORD> TSearchBrelio::ParseLockerReply(std::string_view reply) {
    std::vector<SEARCHRECORD> out;
    size_t pos = 0;
    while (true) {
        const size_t nl = reply.find('\n', pos);
        // Text after the last newline is dropped, as it may be a record cut short.
        if (nl == std::string_view::npos) break;
        const std::string_view line = reply.substr(pos, nl - pos);
        pos = nl + 1;
        std::string_view fields[8];
        size_t start = 0;
        for (int i = 0; i < 8; ++i) {
            if (i == 7) {
                fields[i] = line.substr(std::min(start, line.size()));
                break;
            }
            const size_t tab = line.find('\t', start);
            if (tab == std::string_view::npos) {
                fields[i] = start <= line.size() ? line.substr(start) : std::string_view();
                // Moves start past the end so the remaining fields come out empty: "ab" tab "5"
                // has size 4, start becomes 5, and fields 2 to 7 are empty.
                start = line.size() + 1;
                continue;
            }
            fields[i] = line.substr(start, tab - start);
            start = tab + 1;
        }
        if (fields[0].size() < kFileIdChars) continue;
        SEARCHRECORD r;
        r.PeerId = kLockerPeerId;
        r.Address = kLockerResultAddress;
        r.Quantity = 1;
        r.FileId = fields[0];
        r.Size = LeadingInt(fields[1]);
        r.Path = fields[2];
        r.Title = fields[3];
        r.Artist = fields[4];
        r.Album = fields[5];
        r.LengthText = FormatPlayLength(LeadingInt(fields[6]));
        std::string_view bitrate = fields[7];
        // "128 kbps" is cut at the "k" to "128 " and then trimmed to "128".
        if (const size_t k = bitrate.find('k'); k != std::string_view::npos) bitrate = bitrate.substr(0, k);
        while (!bitrate.empty() && bitrate.front() == ' ') bitrate.remove_prefix(1);
        while (!bitrate.empty() && bitrate.back() == ' ') bitrate.remove_suffix(1);
        r.BitrateText = bitrate;
        out.push_back(std::move(r));
    }
    return out;
}

int TSearchBrelio::ParseLockerResults(ResultList& list) const {
    const std::string reply = Reply();
    if (reply.empty()) return 0;
    auto records = ParseLockerReply(reply);
    for (auto& r : records) list.push_back(std::make_unique<SEARCHRECORD>(std::move(r)));
    // Moving the elements out leaves the vector's length unchanged, so this still counts the songs
    // added.
    return static_cast<int>(records.size());
}

}  // namespace tn::sharing
