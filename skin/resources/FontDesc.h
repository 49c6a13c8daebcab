#pragma once
// Fonts of a skin: the 60-byte logical font record every font is described by (`FontDesc`),
// the font rule that fills it from a `font` definition or an element's font attributes, and
// the QFont it stands for.
//
// FontDesc and the rule are plain values and functions (any thread); MakeFont belongs to the
// thread that draws with the font.

#include "platform/com/Variant.h"

#include <QFont>

#include <array>
#include <cstdint>
#include <string>

namespace tn::skin {

// LOGFONTA: every field, compared field by field. The face is CP949, NUL-terminated, at most
// 31 bytes.
struct FontDesc {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::array<char, 32> faceName{};

    friend bool operator==(const FontDesc&, const FontDesc&) = default;

    // The face name as CP949 text.
    std::string Face() const;
    void SetFace(std::string_view cp949);
};

// The six font attributes of a definition or an element, as read (absent ones are null).
struct FontAttributes {
    com::Variant face, size, bold, italic, strikethru, underline;
};

// a x b / c rounded half away from zero, as the system's MulDiv; -1 when c is 0 or the result
// does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The font rule on `desc`: a face given as text (CP949, cut at 31 bytes), a size in points
// (height -(size x dpi / 72)), and the booleans bold (weight 700 or 0), italic, strikethru and
// underline when they convert. *counted tells whether any of the six did. A size that does not
// convert to a number ends the rule with the conversion's HRESULT, the fields before it
// applied.
com::HRESULT ApplyFontRule(FontDesc& desc, const FontAttributes& attributes, int dpi, bool* counted);

// The QFont of a description: pixel size |height| (the default size for 0), the weight, italic,
// underline and strike-out, the face through the Korean substitutions ("굴림" is NanumGothic);
// an empty face is the default family. The substitutions are installed on the first call.
QFont MakeFont(const FontDesc& desc);

}  // namespace tn::skin
