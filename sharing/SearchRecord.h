#pragma once
// One copy of one song at one source: a peer's answer, a browsed library entry, a locker
// result or a locker source. Records travel from the result lists to the download rows; each
// has exactly one owner, and whoever passes one on passes a copy or gives it up.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct SEARCHRECORD {
    std::string PeerId;       // the answering or browsed user's name; "~TNC~" for the locker
    std::string Address;      // dotted IPv4 of a peer; "BRELIO" locker result; "LK" locker source
    int32_t ResponseMs = 0;   // query to answer; 0 for browse and locker records
    std::string Path;         // as the source named it ("\" separators for peers)
    int32_t Size = 0;         // bytes; -1 marks a locker source
    std::string LengthText;   // "%02d:%02d"
    std::string BitrateText;  // decimal kbit/s or "VBR"
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Track;        // decimal, empty when none
    std::string FileId;       // 32 hexadecimal digits
    int32_t Taken = 0;        // queued for download, or a failed source
    std::string Query;        // the query answered, lines of sign, term and "\n"
    int32_t Quantity = 0;     // 1 in every record the program makes
};

namespace tn::sharing {

inline constexpr std::string_view kLockerPeerId = "~TNC~";
inline constexpr std::string_view kLockerResultAddress = "BRELIO";
inline constexpr std::string_view kLockerSourceAddress = "LK";

inline bool IsLockerRecord(const SEARCHRECORD& r) { return r.PeerId == kLockerPeerId; }
inline bool IsLockerResult(const SEARCHRECORD& r) { return r.Address == kLockerResultAddress; }

// A result tab's list (or the background list): it owns its records.
using ResultList = std::vector<std::unique_ptr<SEARCHRECORD>>;

// "%02d:%02d" of minutes and seconds.
std::string FormatPlayLength(long long seconds);

}  // namespace tn::sharing
