/*
 * Turns attribute and script values into the text, numbers, colours and sizes the skin works with.
 * Colours and sizes go through one text conversion, which treats empty, null and missing values
 * alike as no value, so a caller can keep its default. Size text is first split into a kind and a
 * number, then applied to a picture size.
 */
#include "skin/resources/SkinValues.h"

#include "platform/Text.h"

namespace tn::skin {

using com::Variant;

// A missing attribute gives null while an empty one gives empty text, so IsAbsent tells them
// apart.
Variant AttributeValue(const platform::xml::Node& element, std::string_view name)
{
    const auto text = element.attribute(name);
    if (!text)
        return Variant::null();
    // libxml2 hands over well-formed UTF-8 only.
    return Variant(platform::utf8ToUtf16(*text).value_or(std::u16string()));
}

bool IsAbsent(const Variant& value)
{
    return value.vt() == com::VT_EMPTY || value.vt() == com::VT_NULL || value.isMissing();
}

std::optional<std::u16string> ValueText(const Variant& value)
{
    if (IsAbsent(value))
        return std::nullopt;
    if (value.vt() == com::VT_BSTR)
        return value.bstrVal();
    Variant text;
    if (com::FAILED(com::ChangeType(text, value, com::VT_BSTR)) || text.vt() != com::VT_BSTR)
        return std::nullopt;
    return text.bstrVal();
}

std::optional<std::string> ValueUtf8(const Variant& value)
{
    const auto text = ValueText(value);
    return text ? platform::utf16ToUtf8(*text) : std::nullopt;
}

// Reads "r,g,b" leniently: blanks before a number and anything after its digits are skipped, and a
// part that is missing or has no digits is 0. "10" gives (10, 0, 0), and the fallback serves only
// values without text.
COLORREF ParseColor(const Variant& value, COLORREF fallback)
{
    const auto text = ValueText(value);
    if (!text)
        return fallback;
    uint8_t parts[3] = {};
    std::u16string_view rest = *text;
    for (uint8_t& part : parts) {
        const size_t comma = rest.find(u',');
        std::u16string_view piece = rest.substr(0, comma);
        rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
        size_t at = 0;
        while (at < piece.size() && (piece[at] == u' ' || (piece[at] >= u'\t' && piece[at] <= u'\r')))
            ++at;
        bool negative = false;
        if (at < piece.size() && (piece[at] == u'-' || piece[at] == u'+'))
            negative = piece[at++] == u'-';
        // Only the low 8 bits count, so the digits are summed modulo 256 (exact for any length).
        uint8_t number = 0;
        // "300" runs 3, 30, 300 - 256 = 44.
        for (; at < piece.size() && piece[at] >= u'0' && piece[at] <= u'9'; ++at)
            number = uint8_t(number * 10 + (piece[at] - u'0'));
        // "-1" becomes 255, the low byte of its two's complement.
        part = negative ? uint8_t(-number) : number;
    }
    return MakeColorRef(parts[0], parts[1], parts[2]);
}

std::optional<bool> ValueBool(const Variant& value)
{
    if (IsAbsent(value))
        return std::nullopt;
    Variant b;
    if (com::FAILED(com::ChangeType(b, value, com::VT_BOOL, com::VARIANT_ALPHABOOL)))
        return std::nullopt;
    return b.boolVal() != com::VARIANT_FALSE;
}

// Failure leaves `*out` untouched, so a caller may put its default there first.
com::HRESULT ValueInt(const Variant& value, int32_t* out)
{
    if (IsAbsent(value))
        return com::DISP_E_TYPEMISMATCH;
    Variant n;
    if (const com::HRESULT h = com::ChangeType(n, value, com::VT_I4); com::FAILED(h))
        return h;
    *out = n.i4Val();
    return com::S_OK;
}

// Numbers are not converted here. The length test compares UTF-16 units with UTF-8 bytes, which
// are equal in count for ASCII words.
bool TextIs(const com::Variant& value, std::string_view word)
{
    if (value.vt() != com::VT_BSTR || value.bstrVal().size() != word.size())
        return false;
    const auto text = platform::utf16ToUtf8(value.bstrVal());
    return text && platform::iequals(*text, word, platform::Charset::Utf8);
}

std::u16string_view TrimBlanks(std::u16string_view text)
{
    auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<int32_t> DecimalDigits(std::u16string_view text)
{
    if (text.empty())
        return std::nullopt;
    int64_t n = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c - u'0');
        // Stopping at the first excess also keeps the 64-bit sum from overflowing on long input.
        if (n > INT32_MAX)
            return std::nullopt;
    }
    return int32_t(n);
}

// "*" reads as weight 1, "3*" as weight 3 and "40" as fixed 40; "x*" is still a weight but carries
// no number.
SizeText ReadSizeText(std::u16string_view text)
{
    const std::u16string_view t = TrimBlanks(text);
    if (t.empty())
        return {};
    if (t.back() == u'*') {
        const std::u16string_view weight = t.substr(0, t.size() - 1);
        return {SizeText::Weight, weight.empty() ? std::optional<int32_t>(1) : DecimalDigits(weight)};
    }
    if (const auto fixed = DecimalDigits(t))
        return {SizeText::Fixed, fixed};
    return {SizeText::Invalid, std::nullopt};
}

// Absent or invalid text leaves `size` as it was.
void ParseImageDefSize(const Variant& value, ImageDefSize& size)
{
    const auto text = ValueText(value);
    if (!text)
        return;
    const SizeText read = ReadSizeText(*text);
    if (read.kind == SizeText::Weight) {
        size.relative = true;
        // With "x*" the size turns relative and keeps its former number.
        size.value = read.value.value_or(size.value);
    } else if (read.kind == SizeText::Fixed) {
        size.relative = false;
        size.value = *read.value;
    }
}

}  // namespace tn::skin
