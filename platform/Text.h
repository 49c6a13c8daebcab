#pragma once
// Text conversions and ASCII case helpers.
//
// The program's "ANSI" texts are std::string holding code page 949 (Korean, UHC) bytes. They are
// converted to UTF-8 only at the boundaries that need it (file names, Qt, the registry store).
// Every conversion is exact: a byte sequence or character that has no form in the target
// encoding makes the whole conversion fail (nullopt); nothing is replaced or dropped, except
// by the replacing conversions, which are named so.
// The functions are safe to call from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tn::platform {

// ---- Conversions -------------------------------------------------------------------------

std::optional<std::string> cp949ToUtf8(std::string_view cp949);
std::optional<std::string> utf8ToCp949(std::string_view utf8);

std::optional<std::u16string> cp949ToUtf16(std::string_view cp949);
std::optional<std::string> utf16ToCp949(std::u16string_view utf16);

// Replacing conversions, for texts shown or stored "as ANSI" where something readable beats a
// failure: each character code page 949 cannot spell (a supplementary character counts once)
// and each unpaired surrogate or malformed UTF-8 byte becomes "?".
std::string utf16ToCp949Replacing(std::u16string_view utf16);
std::string utf8ToCp949Replacing(std::string_view utf8);

// Rejects malformed UTF-8 (overlong forms, surrogates, code points above U+10FFFF) and
// unpaired surrogates in UTF-16.
std::optional<std::u16string> utf8ToUtf16(std::string_view utf8);
std::optional<std::string> utf16ToUtf8(std::u16string_view utf16);

bool isValidUtf8(std::string_view text);

// ---- Byte limits -------------------------------------------------------------------------

// The CP949 text cut to at most maxBytes without splitting a double-byte character: fixed
// fields and byte limits of stored files and window messages count CP949 bytes.
std::string CutAnsiText(std::string_view cp949, std::size_t maxBytes);

// ---- ASCII case folding and comparison ---------------------------------------------------
//
// Only the letters A-Z / a-z are folded. The text's encoding decides which bytes are letters:
// in CP949 the second byte of a double-byte character may lie in 0x41-0x5A or 0x61-0x7A, so the
// CP949 walk steps over whole characters and never folds or matches inside one. In UTF-8 every
// byte of a multibyte character is >= 0x80, so a plain byte walk is exact.

enum class Charset { Cp949, Utf8 };

constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
constexpr char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// True when `lead` followed by `trail` is one double-byte CP949 character.
constexpr bool isCp949Pair(unsigned char lead, unsigned char trail)
{
    if (lead < 0x81 || lead > 0xFE)
        return false;
    const bool kscTrail = trail >= 0xA1 && trail <= 0xFE;
    const bool extTrail = (trail >= 0x41 && trail <= 0x5A) || (trail >= 0x61 && trail <= 0x7A) ||
                          (trail >= 0x81 && trail <= 0xA0);
    if (lead <= 0xA0)
        return kscTrail || extTrail;
    if (lead <= 0xC6)
        return kscTrail || extTrail;
    return kscTrail;
}

std::string asciiLower(std::string_view text, Charset cs = Charset::Cp949);
std::string asciiUpper(std::string_view text, Charset cs = Charset::Cp949);
void asciiLowerInPlace(std::string& text, Charset cs = Charset::Cp949);
void asciiUpperInPlace(std::string& text, Charset cs = Charset::Cp949);

bool iequals(std::string_view a, std::string_view b, Charset cs = Charset::Cp949);
// <0, 0 or >0, ordering by the lower-cased bytes (unsigned), like _stricmp.
int icompare(std::string_view a, std::string_view b, Charset cs = Charset::Cp949);
bool istartsWith(std::string_view text, std::string_view prefix, Charset cs = Charset::Cp949);
bool iendsWith(std::string_view text, std::string_view suffix, Charset cs = Charset::Cp949);
// Position of the first match at or after `from` that starts on a character boundary, or npos.
std::size_t ifind(std::string_view haystack, std::string_view needle, std::size_t from = 0,
                  Charset cs = Charset::Cp949);

// Strict-weak "less" for case-insensitive ordered containers (std::map<std::string, T, ILess>).
struct ILess {
    using is_transparent = void;
    Charset cs = Charset::Cp949;
    bool operator()(std::string_view a, std::string_view b) const { return icompare(a, b, cs) < 0; }
};

}  // namespace tn::platform
