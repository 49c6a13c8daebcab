/*
 * Converts text between CP949, UTF-8 and UTF-16 and does ASCII-only case folding, comparing and
 * searching that respects double-byte characters. Conversions to or from CP949 go through iconv
 * descriptors kept per thread, while UTF-8 and UTF-16 are converted into each other by
 * hand-written code that also serves as the validity check before CP949 output. The strict
 * conversions give nullopt for the whole text when any part fails; the replacing ones try the
 * strict path first and only then go character by character, putting "?" where nothing fits. The
 * folding and searching code steps by charLen, so the second byte of a CP949 pair isn't mistaken
 * for a letter of its own.
 */
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace tn::platform {
namespace {

// One iconv descriptor per direction and thread: descriptors keep shift state and are not
// safe to share between threads.
class Converter {
public:
    // A failed iconv_open does not throw: the descriptor stays at -1, the destructor skips closing
    // it, and each run returns nullopt.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    // A copy would share the descriptor and close it twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `in`; nullopt when any input does not convert.
    std::optional<std::string> run(const char* in, std::size_t inLen)
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            return std::nullopt;
        // The descriptor is reused by later calls, so state left by a run that stopped at an error
        // must not leak into this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        // The size is only a first guess, since the loop grows the buffer. The extra 16 bytes keep
        // it non-empty for empty input, so doubling it always makes progress.
        std::string out(inLen * 2 + 16, '\0');
        char* src = const_cast<char*>(in);
        std::size_t srcLeft = inLen;
        std::size_t used = 0;
        for (;;) {
            // The write pointer is rebuilt from the offset on each round because resize may move
            // the buffer.
            char* dst = out.data() + used;
            std::size_t dstLeft = out.size() - used;
            // With no input left, as for an empty text or after a flush that ran out of room, a
            // null source makes this a flush call instead of a conversion.
            const std::size_t rc = iconv(cd_, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
            // Must be updated before the error check: on E2BIG iconv has already written part of
            // the output and moved src past the matching input, so the next round resumes from
            // both.
            used = out.size() - dstLeft;
            if (rc == static_cast<std::size_t>(-1)) {
                if (errno != E2BIG)
                    return std::nullopt;  // EILSEQ: no mapping / bad byte; EINVAL: cut sequence
                out.resize(out.size() * 2);
                continue;
            }
            // glibc counts characters it could only approximate; those are failures here.
            if (rc != 0)
                return std::nullopt;
            if (srcLeft == 0) {
                // Flush once more for converters with trailing state, then stop.
                dst = out.data() + used;
                dstLeft = out.size() - used;
                if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
                    if (errno != E2BIG)
                        return std::nullopt;
                    out.resize(out.size() * 2);
                    continue;
                }
                used = out.size() - dstLeft;
                break;
            }
        }
        // Drops the unused tail of the buffer. Empty input arrives here with used at 0 and gives
        // an empty string, not nullopt.
        out.resize(used);
        return out;
    }

private:
    iconv_t cd_;
};

// Naming the byte order makes iconv write no byte order mark, and using the machine's own order
// lets bytesToU16 copy the bytes without swapping.
constexpr const char* kUtf16Native = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// The descriptor is opened on a thread's first call and kept until that thread ends. The reference
// must not be handed to another thread.
Converter& fromCp949ToUtf8()
{
    thread_local Converter c("UTF-8", "CP949");
    return c;
}
Converter& fromUtf8ToCp949()
{
    thread_local Converter c("CP949", "UTF-8");
    return c;
}
Converter& fromCp949ToUtf16()
{
    thread_local Converter c(kUtf16Native, "CP949");
    return c;
}
Converter& fromUtf16ToCp949()
{
    thread_local Converter c("CP949", kUtf16Native);
    return c;
}

std::u16string bytesToU16(const std::string& bytes)
{
    // Two bytes make one unit. Copying with memcpy avoids reading the char buffer through a
    // char16_t pointer, which would break aliasing rules.
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i, or -1 on error.
std::int32_t decodeUtf8(std::string_view s, std::size_t& i)
{
    // Callers must pass i < s.size(), as the lead byte is read without a check.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    std::uint32_t cp;
    // C0 and C1 are left out because they could only start overlong forms; F5 and above would
    // exceed U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return -1;
    }
    if (s.size() - i < static_cast<std::size_t>(len))
        return -1;
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return -1;
        // Each continuation byte adds six bits. E2 82 AC starts with 0x2, becomes 0x82 and then
        // 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 would decode to 0), values beyond U+10FFFF and encoded
    // surrogates.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    // Only success moves i. After -1 it still points at the bad lead byte, and
    // utf8ToCp949Replacing relies on this to step one byte itself.
    i += len;
    return static_cast<std::int32_t>(cp);
}

// Length of the character starting at text[i]: 2 for a CP949 double-byte character, else 1.
std::size_t charLen(std::string_view text, std::size_t i, Charset cs)
{
    // A lead byte at the very end of the text has no partner and counts as one byte, so stepping
    // by this length never passes the end.
    if (cs == Charset::Cp949 && i + 1 < text.size() &&
        isCp949Pair(static_cast<unsigned char>(text[i]), static_cast<unsigned char>(text[i + 1])))
        return 2;
    return 1;
}

// Only single bytes are folded. The second byte of a CP949 pair can have the value of an ASCII
// letter, and changing it would turn the pair into another character.
template <typename Fold>
void foldInPlace(std::string& text, Charset cs, Fold fold)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = charLen(text, i, cs);
        if (n == 1)
            text[i] = fold(text[i]);
        i += n;
    }
}

// Compares a and b character by character (walking a's characters); a double-byte character
// compares unfolded. Orders by the first differing byte, then by length.
int compareFolded(std::string_view a, std::string_view b, Charset cs)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n) {
        const std::size_t len = charLen(a, i, cs);
        // The second bound stops inside a pair when the shorter text ends there; the length
        // comparison below then decides.
        for (std::size_t k = 0; k < len && i + k < n; ++k) {
            // Bytes compare as unsigned, so those from 0x80 up sort after ASCII whether or not
            // plain char is signed.
            const auto ca = static_cast<unsigned char>(len == 1 ? asciiLower(a[i + k]) : a[i + k]);
            const auto cb = static_cast<unsigned char>(len == 1 ? asciiLower(b[i + k]) : b[i + k]);
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        i += len;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool isBoundary(std::string_view text, std::size_t pos, Charset cs)
{
    if (cs != Charset::Cp949)
        return true;
    // A byte alone does not tell whether it is the first or second half of a pair, so the walk has
    // to begin at the start of the text. It lands on pos exactly, or one past it when pos splits a
    // pair.
    std::size_t i = 0;
    while (i < pos)
        i += charLen(text, i, cs);
    return i == pos;
}

}  // namespace

// Returns the longest prefix of at most maxBytes bytes that splits no pair. With three ASCII
// letters followed by a pair and maxBytes 4, the pair would end at 5, so three bytes are returned.
std::string CutAnsiText(std::string_view text, std::size_t maxBytes)
{
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + charLen(text, end, Charset::Cp949);
        if (next > maxBytes)
            break;
        end = next;
    }
    return std::string(text.substr(0, end));
}

std::optional<std::string> cp949ToUtf8(std::string_view cp949)
{
    return fromCp949ToUtf8().run(cp949.data(), cp949.size());
}

std::optional<std::string> utf8ToCp949(std::string_view utf8)
{
    // Validate first: converters differ in how strictly they treat malformed UTF-8.
    if (!isValidUtf8(utf8))
        return std::nullopt;
    return fromUtf8ToCp949().run(utf8.data(), utf8.size());
}

std::optional<std::u16string> cp949ToUtf16(std::string_view cp949)
{
    auto bytes = fromCp949ToUtf16().run(cp949.data(), cp949.size());
    if (!bytes)
        return std::nullopt;
    return bytesToU16(*bytes);
}

std::optional<std::string> utf16ToCp949(std::u16string_view utf16)
{
    auto utf8 = utf16ToUtf8(utf16);  // rejects unpaired surrogates
    if (!utf8)
        return std::nullopt;
    // The UTF-8 text served only as a check; the original units are what is converted. run counts
    // bytes, hence the doubling.
    return fromUtf16ToCp949().run(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
}

std::string utf16ToCp949Replacing(std::u16string_view utf16)
{
    if (auto exact = utf16ToCp949(utf16))
        return std::move(*exact);
    // Rare: go character by character.
    std::string out;
    out.reserve(utf16.size() * 2);
    for (std::size_t i = 0; i < utf16.size();) {
        const char16_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            // Code page 949 has no supplementary characters; a lone surrogate is no character.
            const bool pair = c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF;
            // A proper pair is consumed whole and gives one "?", so D83D DE00 becomes a single
            // "?"; a lone surrogate also gives one.
            i += pair ? 2 : 1;
            out.push_back('?');
            continue;
        }
        // Surrogates are handled above, so one 2-byte unit is a whole character here.
        const auto one = fromUtf16ToCp949().run(reinterpret_cast<const char*>(&utf16[i]), 2);
        out += one ? *one : std::string("?");
        ++i;
    }
    return out;
}

std::string utf8ToCp949Replacing(std::string_view utf8)
{
    if (auto exact = utf8ToCp949(utf8))
        return std::move(*exact);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        if (decodeUtf8(utf8, i) < 0) {
            ++i;  // one "?" per byte that starts no valid sequence
            out.push_back('?');
            continue;
        }
        // decodeUtf8 has moved i past the sequence, so start to i spans exactly one character.
        const auto one = fromUtf8ToCp949().run(utf8.data() + start, i - start);
        out += one ? *one : std::string("?");
    }
    return out;
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
        if (decodeUtf8(text, i) < 0)
            return false;
    return true;
}

std::optional<std::u16string> utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::int32_t cp = decodeUtf8(utf8, i);
        if (cp < 0)
            return std::nullopt;
        // Code points above U+FFFF become a surrogate pair. For U+1F600 the offset 0xF600 splits
        // into 0x3D and 0x200, giving D83D DE00.
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::optional<std::string> utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    // Three bytes per unit is the upper bound: a single unit needs at most three, and a surrogate
    // pair needs four for its two units.
    out.reserve(utf16.size() * 3);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        std::uint32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF)
                return std::nullopt;
            // Reverses the split in utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of i skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string asciiLower(std::string_view text, Charset cs)
{
    std::string out(text);
    asciiLowerInPlace(out, cs);
    return out;
}

std::string asciiUpper(std::string_view text, Charset cs)
{
    std::string out(text);
    asciiUpperInPlace(out, cs);
    return out;
}

void asciiLowerInPlace(std::string& text, Charset cs)
{
    // The char argument selects the single-character asciiLower, not the string overload that
    // calls this function.
    foldInPlace(text, cs, [](char c) { return asciiLower(c); });
}

void asciiUpperInPlace(std::string& text, Charset cs)
{
    foldInPlace(text, cs, [](char c) { return asciiUpper(c); });
}

bool iequals(std::string_view a, std::string_view b, Charset cs)
{
    // Comparing sizes first settles unequal lengths without looking at the bytes.
    return a.size() == b.size() && compareFolded(a, b, cs) == 0;
}

int icompare(std::string_view a, std::string_view b, Charset cs) { return compareFolded(a, b, cs); }

bool istartsWith(std::string_view text, std::string_view prefix, Charset cs)
{
    return text.size() >= prefix.size() && compareFolded(text.substr(0, prefix.size()), prefix, cs) == 0;
}

bool iendsWith(std::string_view text, std::string_view suffix, Charset cs)
{
    if (text.size() < suffix.size())
        return false;
    const std::size_t pos = text.size() - suffix.size();
    // Matching bytes are not enough in CP949: in a text of 81 41, the suffix "A" equals the last
    // byte, but position 1 lies inside the pair, so the result is false.
    return compareFolded(text.substr(pos), suffix, cs) == 0 && isBoundary(text, pos, cs);
}

std::size_t ifind(std::string_view haystack, std::string_view needle, std::size_t from, Charset cs)
{
    if (from > haystack.size())
        return std::string_view::npos;
    // Walk to the first character boundary at or after `from`.
    std::size_t i = 0;
    // Starting inside a pair moves the search to the character after it.
    while (i < from)
        i += charLen(haystack, i, cs);
    // Testing only at character boundaries prevents a match that begins on the second byte of a
    // pair. An empty needle matches at the first boundary reached, even at the end of the
    // haystack.
    for (; i + needle.size() <= haystack.size(); i += charLen(haystack, i, cs)) {
        if (compareFolded(haystack.substr(i, needle.size()), needle, cs) == 0)
            return i;
    }
    return std::string_view::npos;
}

}  // namespace tn::platform
