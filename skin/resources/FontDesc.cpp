/*
 * Fills a logical font record from font attributes and turns such a record into a QFont.
 * ApplyFontRule changes only the fields whose attribute is given, so it can run on an empty record
 * or on top of a base font's. MakeFont reads the result and leaves Qt's defaults where face,
 * height or weight say nothing.
 */
#include "skin/resources/FontDesc.h"

#include "platform/Text.h"
#include "skin/resources/SkinValues.h"
#include "ui/Fonts.h"

#include <algorithm>
#include <cstring>

namespace tn::skin {

std::string FontDesc::Face() const { return std::string(faceName.data(), strnlen(faceName.data(), faceName.size())); }

void FontDesc::SetFace(std::string_view cp949)
{
    // Cleared first because records are compared over all 32 bytes: remains of a longer earlier
    // name would make equal faces differ. The last byte stays NUL.
    faceName.fill('\0');
    const std::string cut = platform::CutAnsiText(cp949, faceName.size() - 1);
    std::copy(cut.begin(), cut.end(), faceName.begin());
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return -1;
    // The product is taken in 64 bits so it cannot overflow. Half the divisor is added to the
    // magnitude before dividing: 10 x 96 / 72 is (960 + 36) / 72 = 13.
    const int64_t product = int64_t(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const int64_t magnitude = (std::abs(product) + std::abs(int64_t(c)) / 2) / std::abs(int64_t(c));
    const int64_t result = negative ? -magnitude : magnitude;
    return result < INT32_MIN || result > INT32_MAX ? -1 : int32_t(result);
}

com::HRESULT ApplyFontRule(FontDesc& desc, const FontAttributes& a, int dpi, bool* counted)
{
    bool any = false;
    if (a.face.vt() == com::VT_BSTR) {
        // A face CP949 cannot write names no font there is: the default face then.
        desc.SetFace(platform::utf16ToCp949(a.face.bstrVal()).value_or(std::string()));
        any = true;
    }
    if (!IsAbsent(a.size)) {
        int32_t points = 0;
        if (const com::HRESULT h = ValueInt(a.size, &points); com::FAILED(h)) {
            // `counted` is set on this way out too, and then tells only of the face.
            if (counted)
                *counted = any;
            return h;
        }
        // A negative height means the character height without internal leading, in the system's
        // convention: 9 points at 96 dpi give -12.
        desc.height = -MulDiv(points, dpi, 72);
        any = true;
    }
    // A value of false counts as well, and takes away the weight a base font brought along.
    if (const auto bold = ValueBool(a.bold)) {
        desc.weight = *bold ? 700 : 0;
        any = true;
    }
    for (auto [value, field] : {std::pair{&a.italic, &desc.italic}, std::pair{&a.strikethru, &desc.strikeOut},
                                std::pair{&a.underline, &desc.underline}})
        if (const auto on = ValueBool(*value)) {
            *field = *on ? 1 : 0;
            any = true;
        }
    if (counted)
        *counted = any;
    return com::S_OK;
}

QFont MakeFont(const FontDesc& desc)
{
    ui::InstallFontSubstitutions();
    QFont font;
    const std::string face = desc.Face();
    if (!face.empty())
        if (const auto utf8 = platform::cp949ToUtf8(face))
            font.setFamily(QString::fromUtf8(utf8->data(), qsizetype(utf8->size())));
    // Widened to 64 bits before abs, since the smallest 32-bit value has no positive counterpart.
    if (desc.height != 0)
        font.setPixelSize(int(std::min<int64_t>(std::abs(int64_t(desc.height)), 0xFFFF)));
    if (desc.weight > 0)
        font.setWeight(QFont::Weight(std::clamp(desc.weight, 1, 1000)));
    font.setItalic(desc.italic != 0);
    font.setUnderline(desc.underline != 0);
    font.setStrikeOut(desc.strikeOut != 0);
    return font;
}

}  // namespace tn::skin
