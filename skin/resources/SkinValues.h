#pragma once
// The value syntax every skin attribute shares: colours ("r,g,b" as COLORREF 0x00BBGGRR),
// booleans ("true"/"false" in any case, or a number), 32-bit numbers, and the sizes of image
// definitions ("n", "*", "n*"). Values are VARIANTs: the text of an attribute as read, or
// whatever a script assigned. An absent attribute is a null VARIANT (what the DOM answers), and
// an absent value is never an empty one: "" is black, absent is the default.
//
// Plain functions on values; any thread.

#include "platform/com/Variant.h"
#include "platform/xml/Xml.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tn::skin {

using COLORREF = uint32_t;

constexpr COLORREF MakeColorRef(uint8_t red, uint8_t green, uint8_t blue)
{
    return COLORREF(red) | COLORREF(green) << 8 | COLORREF(blue) << 16;
}
constexpr uint8_t RedOf(COLORREF c) { return uint8_t(c); }
constexpr uint8_t GreenOf(COLORREF c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueOf(COLORREF c) { return uint8_t(c >> 16); }

// An attribute's value as a VARIANT: its text, or a null VARIANT when the element has none.
com::Variant AttributeValue(const platform::xml::Node& element, std::string_view name);

// Whether a value stands for nothing: empty, null, or an optional argument left out.
bool IsAbsent(const com::Variant& value);

// The value as text (numbers too); nullopt when it is absent or cannot become text (an object
// without a default value).
std::optional<std::u16string> ValueText(const com::Variant& value);
// The same in UTF-8, for names.
std::optional<std::string> ValueUtf8(const com::Variant& value);

// Colours: "red,green,blue"; each part is the decimal number at its start (blanks and a sign
// before it, anything after it ignored, nothing numeric is 0), kept to its low 8 bits; missing
// parts are 0. An absent value, or one that cannot become text, gives `fallback`.
COLORREF ParseColor(const com::Variant& value, COLORREF fallback);

// A boolean by the automation conversion; nullopt when absent or it does not convert.
std::optional<bool> ValueBool(const com::Variant& value);
// A 32-bit number by the automation conversion: S_OK with *out set, or the conversion's
// HRESULT (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW) with *out untouched. An absent value does not
// convert.
com::HRESULT ValueInt(const com::Variant& value, int32_t* out);

// Whether the value is a text equal to `word` (ASCII letters in any case).
bool TextIs(const com::Variant& value, std::string_view word);

// Text with the white space at both ends cut.
std::u16string_view TrimBlanks(std::u16string_view text);
// The number an all-decimal-digit text holds; nullopt for an empty text, anything not a digit,
// or a value above 2,147,483,647.
std::optional<int32_t> DecimalDigits(std::u16string_view text);

// A size as skins write it, blanks around allowed: "n" pixels, "n*" a weight of n, "*" a
// weight of 1. `value` is nullopt for a weight whose number is no number.
struct SizeText {
    enum Kind { Empty, Fixed, Weight, Invalid } kind = Empty;
    std::optional<int32_t> value;
};
SizeText ReadSizeText(std::u16string_view text);

// The size of an image definition along one axis: a fixed size in pixels, or a weight in the
// share of the free space.
struct ImageDefSize {
    bool relative = true;
    int32_t value = 1;
    friend bool operator==(const ImageDefSize&, const ImageDefSize&) = default;
};

// Reads "n" (fixed), "n*" (weight n) or "*" (weight 1), blanks around allowed. Any other text
// ending in "*" makes the size relative and keeps its weight. An absent value, and anything
// else (signs, units, fractions, numbers past 32 bits), leave `size` as it is.
void ParseImageDefSize(const com::Variant& value, ImageDefSize& size);

}  // namespace tn::skin
