#pragma once
// Peer identity: the address record, the 32-character peer token that carries a user's
// address, library size and name, the peer record, and the session's peer list.

#include "shell/ServiceConstants.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace tn {

struct PeerAddress {
    std::uint8_t address[4] = {0, 0, 0, 0};  // network order: address[0] is the first number
    std::int32_t port = 0;                   // host order

    void Clear() { *this = PeerAddress{}; }
    void Set(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::int32_t p);
    void GetParts(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c, std::uint8_t& d) const;
    void GetParts(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c, std::uint8_t& d, std::int32_t& p) const;
    // The address as in in_addr.s_addr.
    std::uint32_t NetworkOrder() const;
    void SetNetworkOrder(std::uint32_t addr, std::int32_t p);
    bool IsCleared() const { return NetworkOrder() == 0; }
    // "a.b.c.d".
    std::string ToText() const;

    sockaddr_in ToSockAddr() const;
    void FromSockAddr(const sockaddr_in& sa);

    // A dotted address is taken as it stands; a name goes to the system resolver (first IPv4
    // address). When nothing is found the record is cleared and the result is false.
    bool Resolve(const std::string& host, std::int32_t port);

    bool operator==(const PeerAddress&) const = default;
};

// Length of a peer token's text and of the identity it encodes.
inline constexpr std::size_t kPeerTokenChars = 32;
inline constexpr std::size_t kPeerTokenBytes = 24;
inline constexpr int kMaxPeerFileCount = 32767;

struct PeerRecord {
    PeerAddress address;
    char name[13] = {};
    std::int16_t fileCount = 0;
    std::uint16_t reserved = 0;
    char token[kPeerTokenChars + 1] = {};

    void Clear() { *this = PeerRecord{}; }

    // Each setter re-encodes the token.
    void SetAddress(const PeerAddress& a);
    // Counts above 32,767 (and below 0) are clamped into the 16-bit field.
    void SetFileCount(int count);
    // At most 12 bytes of the text.
    void SetName(std::string_view text);
    // Takes a 32-character token and decodes the record from it. A token of another length or
    // with a character outside the Base64 alphabet is no peer: false, and the record is cleared.
    bool SetToken(std::string_view token32);

    const PeerAddress& GetAddress() const { return address; }
    std::string GetName() const;
    int GetFileCount() const { return fileCount; }
    std::string_view GetToken() const { return std::string_view(token, ::strnlen(token, kPeerTokenChars)); }
};

// Token format: byte 0 version 1, byte 1 the tick t, bytes 2-5 address, 6-7 file count (LE),
// 8-9 reserved (LE), 10-11 0xFF, 12-23 name; bytes 2-23 scrambled with t and the token key;
// all 24 bytes in Base64.
void EncodePeerToken(PeerRecord& record);  // t from the millisecond tick
void EncodePeerToken(PeerRecord& record, std::uint8_t t,
                     const service::PeerTokenKey& key = service::kPeerTokenKey);
// Decodes record.token into the other fields (port 0). False, with the fields cleared, when the
// token is not 32 Base64 characters.
bool DecodePeerToken(PeerRecord& record, const service::PeerTokenKey& key = service::kPeerTokenKey);

// The session's list of online peers: allocated once, records overwritten in place.
class CPIDList {
public:
    static constexpr int kSessionCapacity = 50000;

    // Frees an earlier array and allocates `capacity` cleared records; the count stays.
    void Allocate(int capacity);
    int GetCount() const { return count_; }
    int GetCapacity() const { return capacity_; }
    // The record at i, or nullptr when i is outside [0, count).
    PeerRecord* GetItem(int i);
    const PeerRecord* GetItem(int i) const;
    void Clear() { count_ = 0; }

    // Appends the first n 32-character tokens of run, in order, until the list is full. n is
    // bounded by what run holds; a token that is not valid Base64 is skipped. Returns the
    // number added.
    int AddTokens(std::string_view run, int n);
    // Appends one token unless the list is full, the same 32 characters are already listed,
    // or it is not a valid token.
    bool AddUnique(std::string_view token);
    // The first record whose name equals the text exactly, or nullptr.
    const PeerRecord* FindByName(std::string_view name) const;
    // Index of the first record whose token is exactly these characters, or -1.
    int FindToken(std::string_view token) const;

private:
    std::unique_ptr<PeerRecord[]> records_;
    int count_ = 0;
    int capacity_ = 0;
};

}  // namespace tn
