/*
 * Turns raw bytes into Base64 text and back, in buffers the caller has sized. Both directions rest
 * on one alphabet string: encoding indexes it, and decoding uses a reverse table built from it at
 * compile time, so the two cannot disagree. decode first has decodedLength check the whole text
 * and then reads the table without further tests.
 */
#include "shell/Base64.h"

#include <array>

namespace tn::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet keep -1, "=" among them, which is how a misplaced pad is found.
constexpr std::array<std::int8_t, 256> makeValues() {
    std::array<std::int8_t, 256> v{};
    for (auto& x : v) x = -1;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return v;
}
constexpr std::array<std::int8_t, 256> kValues = makeValues();

}  // namespace

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
int value(char c) { return kValues[static_cast<unsigned char>(c)]; }

void encode(const std::uint8_t* in, std::size_t n, char* out) {
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes become four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5, 46 and so
        // "TWFu".
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = kAlphabet[(v >> 6) & 63];
        out[3] = kAlphabet[v & 63];
        out += 4;
    }
    // One or two bytes are left; the missing low bits are zero. "M" gives 19, 16 and two pads:
    // "TQ==".
    if (const std::size_t rest = n - i; rest > 0) {
        std::uint32_t v = std::uint32_t{in[i]} << 16;
        if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
    }
}

std::ptrdiff_t decodedLength(std::string_view text) {
    const std::size_t n = text.size();
    // An empty text passes and decodes to 0 bytes.
    if (n % 4 != 0) return -1;
    std::size_t pad = 0;
    if (n >= 4) {
        if (text[n - 1] == '=') ++pad;
        if (text[n - 2] == '=') {
            if (pad == 0) return -1;  // "x=y" style: a pad followed by data
            ++pad;
        }
    }
    for (std::size_t i = 0; i < n - pad; ++i)
        if (kValues[static_cast<unsigned char>(text[i])] < 0) return -1;
    // "TQ==" gives 4 / 4 * 3 - 2 = 1.
    return static_cast<std::ptrdiff_t>(n / 4 * 3 - pad);
}

std::ptrdiff_t decode(std::string_view text, std::uint8_t* out) {
    const std::ptrdiff_t total = decodedLength(text);
    if (total < 0) return -1;
    const std::size_t n = text.size();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* o = out;
    // Whole groups without padding.
    const std::size_t full = (total / 3) * 4;
    // The division drops a partial group: "TWFuTQ==" has total 4, so full is 4 and the last four
    // characters are left to the code below.
    for (std::size_t i = 0; i < full; i += 4) {
        const std::uint32_t v = (std::uint32_t(kValues[s[i]]) << 18) | (std::uint32_t(kValues[s[i + 1]]) << 12) |
                                (std::uint32_t(kValues[s[i + 2]]) << 6) | std::uint32_t(kValues[s[i + 3]]);
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
        o[2] = static_cast<std::uint8_t>(v);
        o += 3;
    }
    if (full < n) {  // the last group carries one or two bytes
        const std::uint32_t v = (std::uint32_t(kValues[s[full]]) << 18) | (std::uint32_t(kValues[s[full + 1]]) << 12) |
                                (s[full + 2] == '=' ? 0u : std::uint32_t(kValues[s[full + 2]]) << 6);
        *o++ = static_cast<std::uint8_t>(v >> 16);
        if (s[full + 2] != '=') *o++ = static_cast<std::uint8_t>(v >> 8);
    }
    return o - out;
}

}  // namespace tn::base64
