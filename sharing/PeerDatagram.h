#pragma once
// The peer datagram: kind byte 1, the sender's 16-bit millisecond tick in two bytes, then the
// command word with its colon and the body, 5 to 1,023 bytes. This file holds every builder
// and reader of the bodies ("Q:", "Q2:", "R:", "P:", "PQ:", "PR:"), kept free of sockets and
// windows so the wire format can be checked byte for byte.

#include "sharing/SearchRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tn {
class CPIDList;
}

namespace tn::sharing {

inline constexpr uint8_t kDatagramKind = 1;
inline constexpr size_t kDatagramHeader = 3;
inline constexpr size_t kMinDatagram = 5;
inline constexpr size_t kMaxDatagram = 1023;
inline constexpr size_t kReceiveBufferSize = 2048;
// The receiver hands on anything of at least this many bytes; the dispatcher decides the rest.
inline constexpr size_t kMinHandedOver = 4;

inline constexpr std::string_view kCmdQuery = "Q:";
inline constexpr std::string_view kCmdQuery2 = "Q2:";
inline constexpr std::string_view kCmdAnswer = "R:";
inline constexpr std::string_view kCmdPeer = "P:";
inline constexpr std::string_view kCmdPeerQuery = "PQ:";
inline constexpr std::string_view kCmdPeerReply = "PR:";

// Most tokens one "PR:" carries.
inline constexpr int kMaxPeerReplyTokens = 10;

struct DatagramView {
    uint8_t tick[2] = {0, 0};
    std::string_view command;  // up to and including the first colon; empty without one
    std::string_view body;     // after the colon
};

// Checks size (5..1023) and kind, then splits. The text ends at the received length or at
// the first zero byte, whichever comes first. nullopt: drop it.
std::optional<DatagramView> ParsePeerDatagram(const uint8_t* data, size_t length);

// Kind byte, the two tick bytes, command and body.
std::string BuildPeerDatagram(uint8_t tickLow, uint8_t tickHigh, std::string_view command,
                              std::string_view body);
// The same with the low 16 bits of a tick.
std::string BuildPeerDatagram(uint32_t tick, std::string_view command, std::string_view body);

// ---- queries -----------------------------------------------------------------------------

// The query of a typed keyword: words before the first "-" as "+word\n", words after it as
// "-word\n", in their order, case kept. Empty when the keyword has no word.
std::string BuildQuery(std::string_view keyword);

// ---- peer-list commands --------------------------------------------------------------------

// The tokens a "PQ:" body asks for, back to back; empty when nothing is to be sent.
std::string AnswerPeerListQuery(std::string_view body, const CPIDList& peers);

// The 32-character pieces of a "PR:" body; empty unless its length is a non-zero multiple
// of 32.
std::vector<std::string_view> SplitPeerTokens(std::string_view body);

// ---- answers -------------------------------------------------------------------------------

// nick, "\t", the query with every "\n" turned into "|", "\t".
std::string AnswerHeader(std::string_view nick, std::string_view query);

// Packs answer lines (each ending "\r\n") into "R:" datagrams of at most 1,023 bytes, each
// carrying the query's tick bytes and the header. A line that cannot fit even an empty
// datagram is dropped. send() gets each datagram and the number of lines in it. Returns the
// number of lines sent.
int PackAnswer(std::string_view lines, std::string_view header, uint8_t tickLow, uint8_t tickHigh,
               const std::function<void(std::string_view datagram, int lineCount)>& send);

// The first line of an "R:" body: the answerer's nick and the query ("|" back to "\n").
struct AnswerHead {
    std::string nick;
    std::string query;
    size_t linesStart = 0;  // offset of the first result line in the body
};
std::optional<AnswerHead> ParseAnswerHead(std::string_view body);

// One result line (the text before its "\r\n") into a record's nine wire fields.
// False when it does not hold nine "\n"-terminated fields.
bool ParseResultLine(std::string_view line, SEARCHRECORD& record);

// Milliseconds from the echoed tick bytes to now; 1,000 when the 16-bit tick wrapped.
int32_t ResponseTimeMs(uint32_t nowTick, uint8_t tickLow, uint8_t tickHigh);

// The dotted text of an address held in network order.
std::string DottedAddress(uint32_t networkOrder);

}  // namespace tn::sharing
