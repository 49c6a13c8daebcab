// The value syntax of skin attributes: colours, booleans, numbers and image definition sizes.

#include "skin/resources/SkinValues.h"

#include "platform/com/Dispatch.h"

#include <gtest/gtest.h>

namespace tn::skin {
namespace {

using com::Variant;

TEST(SkinValues, ColoursAreThreeDecimalPartsKeptToEightBits)
{
    // No parsed case yields this value, so a returned default can't be mistaken for a parsed
    // colour or for black.
    const COLORREF kDefault = 0x00ABCDEF;
    struct Case {
        Variant value;
        COLORREF expected;
    };
    // A COLORREF holds red in its lowest byte, so "255,0,128" becomes 0x008000FF. Missing or empty
    // parts count as 0, a fourth part is ignored, and 256 keeps just its low byte, 0. In " -1, 2x
    // ,3" the parts become 0xFF, 2 and 3.
    const Case cases[] = {
        {Variant(u"255,0,128"), 0x008000FF},
        {Variant(u"255"), 0x000000FF},
        {Variant(u""), 0},  // present but empty: black, not the default
        {Variant(u"256,0,0"), 0},
        {Variant(u"0,255"), 0x0000FF00},
        {Variant(u" -1, 2x ,3"), 0x000302FF},
        {Variant(u"1,,3,99"), 0x00030001},
        {Variant(u"99999999999999999999,+7,abc"), MakeColorRef(0xFF, 7, 0)},  // 10^20 - 1 ends in 0xFF
        {Variant(int32_t(255)), 0x000000FF},  // numbers become text first
        {Variant::null(), kDefault},
        {Variant(), kDefault},
        {Variant::missing(), kDefault},
        {Variant(static_cast<com::IDispatch*>(nullptr)), kDefault},  // no text to be had
    };
    // Iterating by reference is what makes the pointer difference the zero-based case number.
    for (const auto& c : cases)
        EXPECT_EQ(ParseColor(c.value, kDefault), c.expected) << "case " << (&c - cases);
}

TEST(SkinValues, ImageDefSizesTakeDigitsStarsAndNothingElse)
{
    struct Case {
        std::u16string text;
        ImageDefSize expected;
    };
    // Neither field matches what "*" gives, {true, 1}, so a kept weight of 7 and an unchanged size
    // are both visible.
    const ImageDefSize start{false, 7};
    // A number past 2147483647 is not taken, but a trailing star still makes the size relative:
    // "99999999999*" changes the flag and keeps 7.
    const Case cases[] = {
        {u"*", {true, 1}},
        {u"3*", {true, 3}},
        {u"x*", {true, 7}},  // relative, the weight kept
        {u" 12 ", {false, 12}},
        {u"-5", start},
        {u"99999999999", start},
        {u"2147483647", {false, 2147483647}},
        {u"99999999999*", {true, 7}},
        {u"12px", start},
        {u"1.5", start},
        {u"", start},
    };
    for (const auto& c : cases) {
        // The parser updates the size in place, so each case needs a new copy of the start value.
        ImageDefSize size = start;
        ParseImageDefSize(Variant(c.text), size);
        EXPECT_EQ(size, c.expected) << std::string(c.text.begin(), c.text.end());
    }
    ImageDefSize size = start;
    ParseImageDefSize(Variant::null(), size);
    EXPECT_EQ(size, start);
}

TEST(SkinValues, BooleansAndNumbersByTheAutomationConversion)
{
    EXPECT_EQ(ValueBool(Variant(u"TRUE")), true);
    EXPECT_EQ(ValueBool(Variant(u"false")), false);
    EXPECT_EQ(ValueBool(Variant(u"0")), false);
    EXPECT_EQ(ValueBool(Variant(u"-3")), true);
    // Text that is neither a boolean word nor a number gives no value at all, which differs from
    // false.
    EXPECT_EQ(ValueBool(Variant(u"yes")), std::nullopt);
    EXPECT_EQ(ValueBool(Variant::null()), std::nullopt);

    int32_t n = 42;
    EXPECT_EQ(ValueInt(Variant(u" 17 "), &n), com::S_OK);
    EXPECT_EQ(n, 17);
    EXPECT_EQ(ValueInt(Variant(u"ten"), &n), com::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(ValueInt(Variant(u"99999999999"), &n), com::DISP_E_OVERFLOW);
    EXPECT_EQ(ValueInt(Variant::null(), &n), com::DISP_E_TYPEMISMATCH);
    // Still 17 after three failed conversions: a failure must leave the caller's number untouched.
    EXPECT_EQ(n, 17);
}

}  // namespace
}  // namespace tn::skin
