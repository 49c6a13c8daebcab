// The scrambler's text wrappers, Base64 texts and percent encodings (declared in Utility.h).
#include "shell/Base64.h"
#include "shell/Scrambler.h"
#include "shell/ServiceConstants.h"
#include "shell/Utility.h"

#include <cstring>
#include <memory>
#include <mutex>

namespace tn {
namespace {

// The process key. Requests may be built on a worker thread while the UI thread builds
// others, so every use takes a reference under the lock instead of reading a bare pointer.
std::mutex g_keyMutex;
// Null until InitTextScrambler has run and again after FreeTextScrambler; ScrambleText and
// UnscrambleText then give empty texts.
std::shared_ptr<const mssl_key> g_key;

// The lock covers only the copy of the pointer, not the scrambling that follows. A caller keeps
// its key alive through that copy, so a key replaced or dropped meanwhile is freed when its last
// holder lets go.
std::shared_ptr<const mssl_key> processKey() {
    std::lock_guard lock(g_keyMutex);
    return g_key;
}

// The value of one hexadecimal digit in either case, or -1, which PercentDecode uses to tell an
// escape from plain text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

void InitTextScrambler() { InitTextScrambler(service::kScrambleKeyWord); }

void InitTextScrambler(const char* word) {
    // The key is made before the lock is taken, so threads that scramble meanwhile wait only for
    // the pointer swap.
    std::shared_ptr<const mssl_key> key(mssl_make_key(word), mssl_free_key);
    std::lock_guard lock(g_keyMutex);
    g_key = std::move(key);
}

void FreeTextScrambler() {
    std::lock_guard lock(g_keyMutex);
    g_key.reset();
}

std::string ScrambleText(std::string_view text) {
    // Without a NUL, find gives npos and the whole text stays. The cut comes before the size test,
    // so only the bytes ahead of the NUL count against the limit.
    text = text.substr(0, text.find('\0'));
    if (text.size() > kMaxScrambleInput) return {};
    const auto key = processKey();
    if (!key) return {};
    // The extra byte is room for the closing NUL; pop_back takes it off again, leaving exactly
    // mssl_encoded_length characters.
    std::string out(mssl_encoded_length(text.size()) + 1, '\0');
    if (!mssl_encode_bytes(key.get(), text.data(), text.size(), out.data(), out.size())) return {};
    out.pop_back();
    return out;
}

std::string UnscrambleText(std::string_view scrambled) {
    if (scrambled.size() > kMaxUnscrambleInput) return {};
    const auto key = processKey();
    if (!key) return {};
    const std::string in(scrambled);  // NUL-terminated copy; an inner NUL ends the text
    std::string out(mssl_decoded_length(in.c_str()) + 1, '\0');
    if (!mssl_decode(key.get(), in.c_str(), out.data(), out.size())) return {};
    // The buffer is sized before decoding, so the result is cut back to the bytes ahead of the
    // first NUL.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string ParseServiceReply(std::string_view reply) {
    // The percent escapes must go first, because "+", "/" and "=" of the scrambled text may arrive
    // as "%2B", "%2F" and "%3D". PercentDecode turns a reply of 1024 or more bytes into an empty
    // text.
    const std::string plain = UnscrambleText(PercentDecode(reply));
    std::size_t start = 0;
    // In "a|b|c|d" the bars are found at 1, 3 and 5, so start moves from 0 to 2 to 4 and the third
    // pass returns "c". "a|b|c" gives "" because its third field is not closed.
    for (int field = 0; field < 3; ++field) {
        const std::size_t bar = plain.find('|', start);
        if (bar == std::string::npos) return {};
        if (field == 2) return plain.substr(start, bar - start);
        start = bar + 1;
    }
    return {};
}

std::size_t Base64EncodeText(const char* text, char* out, std::size_t capacity) {
    if (!out || capacity == 0) return 0;
    // Emptied before the other tests, so each later failure leaves a valid empty text.
    out[0] = '\0';
    if (!text) return 0;
    const std::size_t n = std::strlen(text);
    const std::size_t chars = base64::encodedLength(n);
    if (capacity < chars + 1) return 0;
    base64::encode(reinterpret_cast<const std::uint8_t*>(text), n, out);
    out[chars] = '\0';
    return chars;
}

std::size_t Base64DecodeText(const char* text, char* out, std::size_t capacity) {
    if (!out || capacity == 0) return 0;
    out[0] = '\0';
    if (!text) return 0;
    std::string_view s(text);
    if (s.starts_with("+ ")) s.remove_prefix(2);
    // A carriage return after a group ends the text; one inside a group makes it malformed.
    if (const std::size_t cr = s.find('\r'); cr != std::string_view::npos) s = s.substr(0, cr);
    const std::ptrdiff_t n = base64::decodedLength(s);
    // This is the only bound on the write below, since decode is not told the capacity. The sign
    // is tested before the cast, which would turn a negative length into a huge one.
    if (n <= 0 || static_cast<std::size_t>(n) + 1 > capacity) return 0;
    base64::decode(s, reinterpret_cast<std::uint8_t*>(out));
    out[n] = '\0';
    // The decoded bytes may include NULs, so this count, not strlen, is the true length.
    return static_cast<std::size_t>(n);
}

std::string EscapeUrlText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        switch (c) {
        case '&': case '+': case '=': case '?': case '/': case ' ':
            out += '%';
            // The cast keeps the shift on a non-negative value. "+" is 0x2B, so the digits are "2"
            // and "B".
            out += kHex[static_cast<unsigned char>(c) >> 4];
            out += kHex[c & 15];
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string EscapeSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

std::string PercentDecode(std::string_view text) {
    if (text.size() >= 1024) return {};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape cut off by the end of the text, as in "ab%4", fails the length test and is
        // copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Together with the loop's own step this passes both digits. A decoded byte is not
            // looked at again, so "%2541" becomes "%41" and not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace tn
