/*
 * Scrambles text by XOR with a 256-byte mask and writes it as Base64, and reverses both steps.
 * mssl_make_key reduces a word to four bytes, each picking one row of a fixed table, and folds the
 * rows into the mask. Encoding and decoding only read the key, so one key serves many calls until
 * mssl_free_key releases it.
 */
#include "shell/Scrambler.h"

#include "shell/Base64.h"
#include "shell/ServiceConstants.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

namespace tn {
namespace {

// splitmix64: a fixed, well-mixed byte stream from the table seed.
constexpr std::array<std::uint8_t, 65536> makeTable(std::uint64_t seed) {
    std::array<std::uint8_t, 65536> t{};
    std::uint64_t s = seed;
    // One generator step fills eight bytes, low byte first; the table size is a multiple of 8, so
    // the last group ends exactly at its end.
    for (std::size_t i = 0; i < t.size(); i += 8) {
        s += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int b = 0; b < 8; ++b) t[i + b] = static_cast<std::uint8_t>(z >> (8 * b));
    }
    return t;
}

constexpr std::array<std::uint8_t, 65536> kTable = makeTable(service::kScrambleTableSeed);

void clearOut(char* out, std::size_t size) {
    if (out && size > 0) out[0] = '\0';
}

}  // namespace

mssl_key* mssl_make_key(const char* word) {
    if (!word) return nullptr;
    const auto* w = reinterpret_cast<const unsigned char*>(word);
    const std::size_t n = std::strlen(word);
    double byteSum = 0, wordSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        byteSum += w[i];
        // Pairs overlap, low byte first, and the last byte stands alone. For "ab" (97, 98) byteSum
        // is 195 and wordSum is 25185 + 98 = 25283.
        wordSum += i + 1 < n ? double(w[i] | (w[i + 1] << 8)) : double(w[i]);
    }
    const auto& f = service::kScrambleKeyFormula;
    const double v = byteSum * f.a + wordSum * f.b + std::sqrt(byteSum * wordSum) * f.c + f.d;
    // fmod brings the value below 2^32 before the cast, so the result fits the four key bytes.
    const auto k = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::floor(std::fmod(v, 4294967296.0))));

    auto* key = new mssl_key;
    for (int j = 0; j < 4; ++j) key->bytes[j] = static_cast<std::uint8_t>(k >> (8 * j));
    for (int col = 0; col < 256; ++col) {
        std::uint8_t m = 0;
        for (int j = 0; j < 4; ++j) m ^= kTable[key->bytes[j] * 256 + col];
        key->mask[col] = m;
    }
    return key;
}

void mssl_free_key(mssl_key* key) { delete key; }

int mssl_encode_bytes(const mssl_key* key, const char* text, std::size_t n, char* out, std::size_t size) {
    if (!key || !text || !out) {
        clearOut(out, size);
        return 0;
    }
    const std::size_t need = mssl_encoded_length(n) + 1;
    // The first test rejects lengths whose Base64 size would wrap around size_t, which would make
    // need too small. Otherwise 5 bytes need 8 characters plus the NUL, so size must be at least
    // 9.
    if (n > (SIZE_MAX - 3) / 4 * 3 || size < need) {
        clearOut(out, size);
        return 0;
    }
    // Blocks of 768 bytes: a multiple of 3 (whole Base64 groups) and of 256 (mask columns).
    constexpr std::size_t kBlock = 768;
    std::uint8_t buf[kBlock];
    const auto* in = reinterpret_cast<const std::uint8_t*>(text);
    char* o = out;
    for (std::size_t pos = 0; pos < n; pos += kBlock) {
        const std::size_t len = n - pos < kBlock ? n - pos : kBlock;
        // pos is a multiple of 256, so i & 255 is also the column for the whole text's position.
        // Only the last block can be padded: 1000 bytes give 1024 + 312 = 1336 characters.
        for (std::size_t i = 0; i < len; ++i) buf[i] = in[pos + i] ^ key->mask[i & 255];
        base64::encode(buf, len, o);
        o += base64::encodedLength(len);
    }
    *o = '\0';
    return 1;
}

int mssl_encode(const mssl_key* key, const char* text, char* out, std::size_t size) {
    if (!text) {
        clearOut(out, size);
        return 0;
    }
    return mssl_encode_bytes(key, text, std::strlen(text), out, size);
}

std::size_t mssl_decoded_length(const char* text) {
    if (!text) return 0;
    const std::ptrdiff_t n = base64::decodedLength(text);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

int mssl_decode(const mssl_key* key, const char* text, char* out, std::size_t size) {
    if (!key || !text || !out) {
        clearOut(out, size);
        return 0;
    }
    const std::string_view s(text);
    const std::ptrdiff_t n = base64::decodedLength(s);
    if (n < 0 || size < static_cast<std::size_t>(n) + 1) {
        clearOut(out, size);
        return 0;
    }
    auto* o = reinterpret_cast<std::uint8_t*>(out);
    base64::decode(s, o);
    // The same XOR that scrambled the bytes restores them. The result may hold NULs, so its length
    // comes from mssl_decoded_length, not strlen.
    for (std::ptrdiff_t i = 0; i < n; ++i) o[i] ^= key->mask[i & 255];
    out[n] = '\0';
    return 1;
}

}  // namespace tn
