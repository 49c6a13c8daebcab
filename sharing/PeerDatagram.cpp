/*
 * Turns peer messages into bytes and back, without keeping state between calls. An incoming
 * datagram is split into command and body, and the body then goes to the reader for its command.
 * For answers, AnswerHeader makes the head line, PackAnswer repeats it in front of each batch of
 * result lines, and ParseAnswerHead and ParseResultLine undo this at the other end. The parsed
 * datagram and the split tokens are views into the caller's buffer, which must outlive them.
 */
#include "sharing/PeerDatagram.h"

#include "shell/PeerList.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tn::sharing {

namespace {

// The whole text as a signed decimal number, else 0 (also when it overflows).
long long decimalOrZero(std::string_view text) {
    long long value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes a minus sign but no plus, so a leading plus is skipped here.
    if (first != last && *first == '+') ++first;
    const auto r = std::from_chars(first, last, value);
    // Trailing characters void the number: "12x" gives 0, not 12.
    if (r.ec != std::errc() || r.ptr != last || first == last) return 0;
    return value;
}

}  // namespace

std::string FormatPlayLength(long long seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    // Minutes are not carried into hours: 3725 seconds gives "62:05".
    std::snprintf(text, sizeof text, "%02lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

std::optional<DatagramView> ParsePeerDatagram(const uint8_t* data, size_t length) {
    if (data == nullptr || length < kMinDatagram || length > kMaxDatagram) return std::nullopt;
    if (data[0] != kDatagramKind) return std::nullopt;
    DatagramView view;
    view.tick[0] = data[1];
    view.tick[1] = data[2];
    const char* text = reinterpret_cast<const char*>(data + kDatagramHeader);
    // The bounded length matters because the received bytes need not hold a zero byte.
    const size_t textLength = ::strnlen(text, length - kDatagramHeader);
    const std::string_view all(text, textLength);
    const size_t colon = all.find(':');
    // A text without a colon still yields a view, with command and body empty; later colons stay
    // in the body.
    if (colon != std::string_view::npos) {
        view.command = all.substr(0, colon + 1);
        view.body = all.substr(colon + 1);
    }
    return view;
}

std::string BuildPeerDatagram(uint8_t tickLow, uint8_t tickHigh, std::string_view command,
                              std::string_view body) {
    std::string out;
    out.reserve(kDatagramHeader + command.size() + body.size());
    out += static_cast<char>(kDatagramKind);
    out += static_cast<char>(tickLow);
    out += static_cast<char>(tickHigh);
    out.append(command).append(body);
    return out;
}

std::string BuildPeerDatagram(uint32_t tick, std::string_view command, std::string_view body) {
    return BuildPeerDatagram(static_cast<uint8_t>(tick & 0xFF), static_cast<uint8_t>((tick >> 8) & 0xFF),
                             command, body);
}

std::string BuildQuery(std::string_view keyword) {
    std::string query;
    // Only the first dash divides the keyword: "blue sky-live" gives "+blue\n+sky\n-live\n", while
    // "a-b-c" gives "+a\n-b-c\n".
    const size_t dash = keyword.find('-');
    auto addWords = [&query](std::string_view part, char sign) {
        size_t i = 0;
        while (i < part.size()) {
            while (i < part.size() && part[i] == ' ') ++i;
            size_t end = i;
            while (end < part.size() && part[end] != ' ') ++end;
            if (end > i) {
                query += sign;
                query.append(part.substr(i, end - i));
                query += '\n';
            }
            i = end;
        }
    };
    if (dash == std::string_view::npos) {
        addWords(keyword, '+');
    } else {
        addWords(keyword.substr(0, dash), '+');
        addWords(keyword.substr(dash + 1), '-');
    }
    return query;
}

std::string AnswerPeerListQuery(std::string_view body, const CPIDList& peers) {
    std::string_view startText, countText = body;
    if (const size_t comma = body.find(','); comma != std::string_view::npos) {
        startText = body.substr(0, comma);
        countText = body.substr(comma + 1);
    }
    // Within 32 bits, so that "T" minus any count stays in range.
    long long count = std::clamp<long long>(decimalOrZero(countText), INT32_MIN, INT32_MAX);
    const long long size = peers.GetCount();
    // "T" counts back from the end: "T,4" with 50 peers starts at 46. Without a comma the start
    // text is empty and reads as 0, so "5" asks for the first five.
    const long long start = startText == "T" ? size - count : decimalOrZero(startText);
    if (start < 0 || start >= size) return {};
    // The cap comes after the start is fixed, so "T,30" with 50 peers sends entries 20 to 29, not
    // the last ten. A negative count leaves the loop without a turn.
    count = std::min<long long>(count, kMaxPeerReplyTokens);
    std::string tokens;
    for (long long i = start; i < start + count && i < size; ++i) {
        if (const PeerRecord* r = peers.GetItem(static_cast<int>(i))) tokens.append(r->GetToken());
    }
    return tokens;
}

std::vector<std::string_view> SplitPeerTokens(std::string_view body) {
    std::vector<std::string_view> tokens;
    if (body.size() < kPeerTokenChars || body.size() % kPeerTokenChars != 0) return tokens;
    for (size_t i = 0; i < body.size(); i += kPeerTokenChars) tokens.push_back(body.substr(i, kPeerTokenChars));
    return tokens;
}

std::string AnswerHeader(std::string_view nick, std::string_view query) {
    std::string header(nick);
    header += '\t';
    // A newline left in the query would end the head line early, as ParseAnswerHead stops at the
    // first one.
    for (char c : query) header += c == '\n' ? '|' : c;
    header += '\t';
    return header;
}

// Fills datagrams greedily without splitting a line. With a 20-byte header the fixed start takes
// 26 bytes, leaving 997 for lines; of three 400-byte lines, two go in the first datagram and the
// third in a second one.
int PackAnswer(std::string_view lines, std::string_view header, uint8_t tickLow, uint8_t tickHigh,
               const std::function<void(std::string_view datagram, int lineCount)>& send) {
    std::string start = BuildPeerDatagram(tickLow, tickHigh, kCmdAnswer, header);
    start += '\n';
    int sent = 0;
    size_t pos = 0;
    while (pos < lines.size()) {
        std::string datagram = start;
        int count = 0;
        while (pos < lines.size()) {
            // The fields inside a line end in a bare "\n", so the search must be for the full
            // "\r\n". A last line without it is taken up to the end of the text.
            size_t end = lines.find("\r\n", pos);
            end = end == std::string_view::npos ? lines.size() : end + 2;
            const std::string_view line = lines.substr(pos, end - pos);
            if (datagram.size() + line.size() > kMaxDatagram) {
                // Too big even for a datagram of its own: drop it rather than loop on it.
                if (count == 0) pos = end;
                // When lines are already packed, pos stays on this one, and the next round retries
                // it in a fresh datagram.
                break;
            }
            datagram.append(line);
            pos = end;
            ++count;
        }
        if (count > 0) {
            send(datagram, count);
            sent += count;
        }
    }
    return sent;
}

std::optional<AnswerHead> ParseAnswerHead(std::string_view body) {
    const size_t newline = body.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    const std::string_view first = body.substr(0, newline);
    AnswerHead head;
    const size_t tab1 = first.find('\t');
    // Missing tabs are tolerated: with none the whole line is the nick and the query stays empty,
    // and with one the query runs to the end of the line.
    if (tab1 == std::string_view::npos) {
        head.nick = std::string(first);
    } else {
        head.nick = std::string(first.substr(0, tab1));
        const size_t tab2 = first.find('\t', tab1 + 1);
        const std::string_view q =
            first.substr(tab1 + 1, tab2 == std::string_view::npos ? std::string_view::npos : tab2 - tab1 - 1);
        head.query.reserve(q.size());
        for (char c : q) head.query += c == '|' ? '\n' : c;
    }
    head.linesStart = newline + 1;
    return head;
}

bool ParseResultLine(std::string_view line, SEARCHRECORD& record) {
    // The fields are collected first and stored only once all nine are found, so a failed parse
    // leaves the record untouched. Text after the ninth newline is ignored.
    std::string_view parts[9];
    size_t pos = 0;
    for (auto& part : parts) {
        const size_t nl = line.find('\n', pos);
        if (nl == std::string_view::npos) return false;
        part = line.substr(pos, nl - pos);
        pos = nl + 1;
    }
    record.Path = parts[0];
    // A size beyond 32 bits is held at the limit, so "3000000000" becomes 2147483647; text that is
    // no number becomes 0.
    record.Size = static_cast<int32_t>(std::clamp<long long>(decimalOrZero(parts[1]), INT32_MIN, INT32_MAX));
    record.LengthText = parts[2];
    record.BitrateText = parts[3];
    record.Artist = parts[4];
    record.Title = parts[5];
    record.Album = parts[6];
    record.Track = parts[7];
    record.FileId = parts[8];
    return true;
}

int32_t ResponseTimeMs(uint32_t nowTick, uint8_t tickLow, uint8_t tickHigh) {
    // Echoed bytes 0x10 and 0x27 stand for 10000, so at tick 10250 the result is 250. A tick sent
    // at 65520 and answered at 65552 compares 16 with 65520, and the negative difference becomes
    // 1000.
    const int32_t ms = static_cast<int32_t>(nowTick & 0xFFFF) - (tickLow + 256 * tickHigh);
    return ms < 0 ? 1000 : ms;
}

std::string DottedAddress(uint32_t networkOrder) {
    // Network order puts the first part of the address at the lowest memory address, so reading
    // the bytes in place needs no swap on either kind of host.
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

}  // namespace tn::sharing
