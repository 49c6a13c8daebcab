#pragma once
// Values the program shares with the service and with every other copy of itself: the product
// word, the request scrambler's secrets, the peer-token key, fixed ports and time-outs. The
// service stand-in (devservice) and the starter component use these same constants, so change
// them only all together. Host names live in ServiceEndpoints, where tests can redirect them.

#include <array>
#include <cstdint>

namespace tn::service {

// Marks the program in scrambled requests and in the locker's authorisation reply.
inline constexpr char kProductWord[] = "tavenora";

// The four-letter word the process-wide scrambler key is made from.
inline constexpr char kScrambleKeyWord[] = "TvNr";

// The word of the key with which the service scrambles the install description addresses it
// gives the starter component (eight lower-case letters).
inline constexpr char kDescriptionKeyWord[] = "quorvine";

// The 65,536-byte scramble table (256 rows of 256 bytes) is generated from this seed.
inline constexpr std::uint64_t kScrambleTableSeed = 0x80017D467746D244ull;

// Key formula: key = floor(byteSum * a + wordSum * b + sqrt(byteSum * wordSum) * c + d) mod 2^32,
// taken as four little-endian bytes.
struct ScrambleKeyFormula {
    double a, b, c, d;
};
inline constexpr ScrambleKeyFormula kScrambleKeyFormula{2654.435769, 40503.0, 97.31, 7919.0};

// Added position by position to bytes 2-23 of every peer token before they are scrambled.
using PeerTokenKey = std::array<std::uint8_t, 24>;
inline constexpr PeerTokenKey kPeerTokenKey{
    0x8D, 0xF6, 0x6C, 0x10, 0x88, 0xD6, 0x78, 0x48, 0xB8, 0x84, 0xCF, 0x99,
    0x9F, 0xEC, 0x6C, 0xCA, 0x92, 0xCC, 0x3D, 0xD5, 0xA2, 0x65, 0x01, 0xB4};

// Peer ports.
inline constexpr int kUdpPort = 7674;
inline constexpr int kTcpPort = 7675;

// Every service request is a plain HTTP GET to this port unless tests redirect it.
inline constexpr int kHttpPort = 80;
inline constexpr int kHttpConnectTimeoutMs = 5000;

}  // namespace tn::service
