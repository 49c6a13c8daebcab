/*
 * Turns a peer's identity into a 32-character token and back, and keeps peers in an array sized by
 * Allocate. Token and plain fields mirror each other: SetAddress, SetFileCount and SetName change
 * a field and encode again, while SetToken stores the text and decodes the fields from it.
 * AddTokens and AddUnique fill the slot just past the count and raise the count only when its
 * token decoded. Allocate has to run first, since a new list has capacity 0 and takes nothing.
 */
#include "shell/PeerList.h"

#include "platform/Net.h"
#include "shell/Base64.h"

#include <arpa/inet.h>

#include <algorithm>

namespace tn {

// ---- PeerAddress ----------------------------------------------------------------------------

void PeerAddress::Set(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::int32_t p) {
    address[0] = a;
    address[1] = b;
    address[2] = c;
    address[3] = d;
    port = p;
}

void PeerAddress::GetParts(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c, std::uint8_t& d) const {
    a = address[0];
    b = address[1];
    c = address[2];
    d = address[3];
}

void PeerAddress::GetParts(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c, std::uint8_t& d,
                           std::int32_t& p) const {
    GetParts(a, b, c, d);
    p = port;
}

// Copies the bytes in memory order, so the value fits s_addr on a host of either byte order.
std::uint32_t PeerAddress::NetworkOrder() const {
    std::uint32_t v;
    std::memcpy(&v, address, 4);
    return v;
}

void PeerAddress::SetNetworkOrder(std::uint32_t addr, std::int32_t p) {
    std::memcpy(address, &addr, 4);
    port = p;
}

std::string PeerAddress::ToText() const { return platform::formatIPv4(NetworkOrder()); }

sockaddr_in PeerAddress::ToSockAddr() const {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    std::memcpy(&sa.sin_addr.s_addr, address, 4);
    return sa;
}

void PeerAddress::FromSockAddr(const sockaddr_in& sa) {
    std::memcpy(address, &sa.sin_addr.s_addr, 4);
    port = ntohs(sa.sin_port);
}

bool PeerAddress::Resolve(const std::string& host, std::int32_t p) {
    const auto addr = platform::resolveIPv4(host);
    if (!addr) {
        Clear();
        return false;
    }
    SetNetworkOrder(*addr, p);
    return true;
}

// ---- Peer token -----------------------------------------------------------------------------

void EncodePeerToken(PeerRecord& record) {
    EncodePeerToken(record, static_cast<std::uint8_t>(platform::tickMs()));
}

// The fields are laid out plain, then scrambled in place. Bytes 0 and 1 stay clear because the
// decoder must read t before it can undo the rest.
void EncodePeerToken(PeerRecord& record, std::uint8_t t, const service::PeerTokenKey& key) {
    std::uint8_t b[kPeerTokenBytes] = {};
    b[0] = 1;
    b[1] = t;
    std::memcpy(b + 2, record.address.address, 4);
    // Low byte first whatever the host: a count of 300 is written as 44 and 1, and read back as 44
    // + 1 * 256.
    const auto count = static_cast<std::uint16_t>(record.fileCount);
    b[6] = static_cast<std::uint8_t>(count);
    b[7] = static_cast<std::uint8_t>(count >> 8);
    b[8] = static_cast<std::uint8_t>(record.reserved);
    b[9] = static_cast<std::uint8_t>(record.reserved >> 8);
    b[10] = 0xFF;
    b[11] = 0xFF;
    std::memcpy(b + 12, record.name, 12);
    // Each step wraps at 8 bits, which keeps it reversible. With t = 5 and i = 2, a byte that is
    // 10 after its key byte is added becomes 10 + 7 = 17, then 17 ^ 3 = 18.
    for (unsigned i = 2; i < kPeerTokenBytes; ++i) {
        std::uint8_t v = static_cast<std::uint8_t>(b[i] + key[i]);
        v = static_cast<std::uint8_t>(v + i + t);
        b[i] = static_cast<std::uint8_t>(v ^ static_cast<std::uint8_t>(t - i));
    }
    base64::encode(b, kPeerTokenBytes, record.token);
    record.token[kPeerTokenChars] = '\0';
}

bool DecodePeerToken(PeerRecord& record, const service::PeerTokenKey& key) {
    std::uint8_t b[kPeerTokenBytes];
    const std::string_view text(record.token, ::strnlen(record.token, kPeerTokenChars));
    // Both lengths are checked before decode writes, because b has room for exactly 24 bytes.
    if (text.size() != kPeerTokenChars || base64::decodedLength(text) != kPeerTokenBytes) {
        record.Clear();
        return false;
    }
    base64::decode(text, b);
    const std::uint8_t t = b[1];
    // Undoes the encoder's steps in reverse order: 18 ^ 3 = 17, 17 - 7 = 10, then the key byte
    // comes off.
    for (unsigned i = 2; i < kPeerTokenBytes; ++i) {
        std::uint8_t v = b[i] ^ static_cast<std::uint8_t>(t - i);
        v = static_cast<std::uint8_t>(v - (i + t));
        b[i] = static_cast<std::uint8_t>(v - key[i]);
    }
    std::memcpy(record.address.address, b + 2, 4);
    record.address.port = 0;
    record.fileCount = static_cast<std::int16_t>(b[6] | (b[7] << 8));
    record.reserved = static_cast<std::uint16_t>(b[8] | (b[9] << 8));
    std::memcpy(record.name, b + 12, 12);
    return true;
}

// ---- PeerRecord -----------------------------------------------------------------------------

void PeerRecord::SetAddress(const PeerAddress& a) {
    address = a;
    EncodePeerToken(*this);
}

void PeerRecord::SetFileCount(int count) {
    // The clamp comes before the cast: 40000 is kept as 32767, where the cast alone would give
    // -25536.
    fileCount = static_cast<std::int16_t>(std::clamp(count, 0, kMaxPeerFileCount));
    EncodePeerToken(*this);
}

void PeerRecord::SetName(std::string_view text) {
    // Zeroing first removes the tail of a longer earlier name, which would otherwise reach GetName
    // and the token. Byte 12 stays NUL as the terminator.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), std::min<std::size_t>(text.size(), 12));
    EncodePeerToken(*this);
}

bool PeerRecord::SetToken(std::string_view token32) {
    if (token32.size() != kPeerTokenChars) {
        Clear();
        return false;
    }
    std::memcpy(token, token32.data(), kPeerTokenChars);
    token[kPeerTokenChars] = '\0';
    return DecodePeerToken(*this);
}

std::string PeerRecord::GetName() const { return std::string(name, ::strnlen(name, sizeof name)); }

// ---- CPIDList -------------------------------------------------------------------------------

void CPIDList::Allocate(int capacity) {
    capacity = std::max(capacity, 0);
    records_ = std::make_unique<PeerRecord[]>(static_cast<std::size_t>(capacity));
    capacity_ = capacity;
    // Keeps the count within the new array, so GetItem's range check still guards every access.
    count_ = std::min(count_, capacity_);
}

PeerRecord* CPIDList::GetItem(int i) { return i >= 0 && i < count_ ? &records_[i] : nullptr; }
const PeerRecord* CPIDList::GetItem(int i) const { return i >= 0 && i < count_ ? &records_[i] : nullptr; }

int CPIDList::AddTokens(std::string_view run, int n) {
    n = std::clamp(n, 0, static_cast<int>(run.size() / kPeerTokenChars));
    int added = 0;
    for (int k = 0; k < n && count_ < capacity_; ++k) {
        // A rejected token leaves count_ alone, so the next one reuses the slot and no gap
        // appears: good, bad, good on an empty list fills records 0 and 1 and returns 2.
        if (records_[count_].SetToken(run.substr(k * kPeerTokenChars, kPeerTokenChars))) {
            ++count_;
            ++added;
        }
    }
    return added;
}

bool CPIDList::AddUnique(std::string_view token) {
    if (count_ >= capacity_ || token.size() != kPeerTokenChars) return false;
    // Compares listed records only, newest first; the slot at count_ may hold leftovers from
    // before a Clear.
    for (int i = count_ - 1; i >= 0; --i)
        if (std::memcmp(records_[i].token, token.data(), kPeerTokenChars) == 0) return false;
    if (!records_[count_].SetToken(token)) return false;
    ++count_;
    return true;
}

const PeerRecord* CPIDList::FindByName(std::string_view name) const {
    for (int i = 0; i < count_; ++i)
        if (records_[i].GetName() == name) return &records_[i];
    return nullptr;
}

int CPIDList::FindToken(std::string_view token) const {
    if (token.size() != kPeerTokenChars) return -1;
    for (int i = 0; i < count_; ++i)
        if (std::memcmp(records_[i].token, token.data(), kPeerTokenChars) == 0) return i;
    return -1;
}

}  // namespace tn
