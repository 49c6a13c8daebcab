/*
 * Tests the value type Variant and its conversion function ChangeType. A table of conversions runs
 * through one loop that compares the returned code and the output, and requires a failed
 * conversion to leave the output as it was. The helper show turns a value into text for the
 * failure messages. A second test covers null against empty text, left-out arguments and moving.
 */
#include "platform/com/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tn::com;

namespace {

// One row of the table: converting `from` to the type `to` must return `hr`. Rows that fail leave
// `expected` empty, and the loop does not read it.
struct Conversion {
    Variant from;
    VARTYPE to;
    HRESULT hr;
    Variant expected;  // when hr succeeds
    // Nonzero only in the rows that ask for the words True and False instead of a number.
    uint16_t flags = 0;
};

// Text is narrowed unit by unit, so only ASCII is sure to be readable. Whole numbers are widened
// to 64 bits, so a VT_UI4 of 4000000000 prints as itself and not as a negative number.
std::string show(const Variant& v)
{
    std::string s = "vt=" + std::to_string(v.vt());
    if (v.vt() == VT_BSTR)
        s += v.isNullBStr() ? " null" : " \"" + std::string(v.bstrVal().begin(), v.bstrVal().end()) + "\"";
    else if (v.vt() == VT_I4 || v.vt() == VT_I2 || v.vt() == VT_BOOL || v.vt() == VT_UI4)
        s += " " + std::to_string(v.vt() == VT_I4 ? v.i4Val() : v.vt() == VT_I2 ? v.i2Val() : v.vt() == VT_BOOL ? int(v.boolVal()) : int64_t(v.ui4Val()));
    else if (v.vt() == VT_R8)
        s += " " + std::to_string(v.r8Val());
    return s;
}

}  // namespace

// VARIANT_TRUE is -1, so a true boolean becomes the long -1 and the text "-1", while a raw 1 stays
// 1 in both. On the way to bool, blanks are allowed around a number (" -1 ") but not around a word
// (" true"). An empty variant converts to 0, false or empty text, but VT_NULL is refused. For
// doubles "inf" and "0x10" are refused, although C's strtod would take both.
TEST(ChangeType, ConvertsAsTheAutomationRulesSay)
{
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.500001 is past the
    // half and gives 3. The range applies to the rounded value: 2147483646.5 becomes 2147483646
    // and fits, 2147483647.5 becomes 2147483648 and overflows. Text that is not a number is a type
    // mismatch; a number the target cannot hold is an overflow, and so is NaN.
    const Conversion cases[] = {
        // text to long: blanks, sign, fraction rounded half to even
        {Variant(u"  42 "), VT_I4, S_OK, Variant(42)},
        {Variant(u"+7"), VT_I4, S_OK, Variant(7)},
        {Variant(u"\t-7\n"), VT_I4, S_OK, Variant(-7)},
        {Variant(u"2.5"), VT_I4, S_OK, Variant(2)},
        {Variant(u"3.5"), VT_I4, S_OK, Variant(4)},
        {Variant(u"-2.5"), VT_I4, S_OK, Variant(-2)},
        {Variant(u"2.500001"), VT_I4, S_OK, Variant(3)},
        {Variant(u"0.49"), VT_I4, S_OK, Variant(0)},
        {Variant(u".5"), VT_I4, S_OK, Variant(0)},
        {Variant(u"5."), VT_I4, S_OK, Variant(5)},
        {Variant(u"2147483647"), VT_I4, S_OK, Variant(2147483647)},
        {Variant(u"-2147483648"), VT_I4, S_OK, Variant(std::numeric_limits<int32_t>::min())},
        {Variant(u"2147483646.5"), VT_I4, S_OK, Variant(2147483646)},
        {Variant(u"2147483647.5"), VT_I4, DISP_E_OVERFLOW, {}},
        {Variant(u"2147483648"), VT_I4, DISP_E_OVERFLOW, {}},
        {Variant(u"-2147483649"), VT_I4, DISP_E_OVERFLOW, {}},
        {Variant(u"123456789012345678901234567890"), VT_I4, DISP_E_OVERFLOW, {}},
        {Variant(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant(u"   "), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant(u"1 2"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant(u"-"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant::nullBStr(), VT_I4, DISP_E_TYPEMISMATCH, {}},
        // other sources to long
        {Variant(2.5), VT_I4, S_OK, Variant(2)},
        {Variant(-3.5), VT_I4, S_OK, Variant(-4)},
        {Variant(1e10), VT_I4, DISP_E_OVERFLOW, {}},
        {Variant(std::nan("")), VT_I4, DISP_E_OVERFLOW, {}},
        {Variant::rawBool(VARIANT_BOOL(1)), VT_I4, S_OK, Variant(1)},
        {Variant::boolean(true), VT_I4, S_OK, Variant(-1)},
        {Variant(), VT_I4, S_OK, Variant(0)},
        {Variant::null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant::missing(), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant::ui4(4000000000u), VT_I4, DISP_E_OVERFLOW, {}},
        // the narrower and unsigned kinds
        {Variant(u"-32768"), VT_I2, S_OK, Variant::i2(-32768)},
        {Variant(u"40000"), VT_I2, DISP_E_OVERFLOW, {}},
        {Variant(u"4294967295"), VT_UI4, S_OK, Variant::ui4(4294967295u)},
        {Variant(u"-1"), VT_UI4, DISP_E_OVERFLOW, {}},
        // to bool: the words in any case, or a number
        {Variant(u"true"), VT_BOOL, S_OK, Variant::rawBool(VARIANT_TRUE)},
        {Variant(u"FALSE"), VT_BOOL, S_OK, Variant::rawBool(VARIANT_FALSE)},
        {Variant(u"TrUe"), VT_BOOL, S_OK, Variant::rawBool(VARIANT_TRUE)},
        {Variant(u"1"), VT_BOOL, S_OK, Variant::rawBool(VARIANT_TRUE)},
        {Variant(u" -1 "), VT_BOOL, S_OK, Variant::rawBool(VARIANT_TRUE)},
        {Variant(u"0"), VT_BOOL, S_OK, Variant::rawBool(VARIANT_FALSE)},
        {Variant(u"0.0"), VT_BOOL, S_OK, Variant::rawBool(VARIANT_FALSE)},
        {Variant(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        {Variant(u" true"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        {Variant(u""), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        {Variant(5), VT_BOOL, S_OK, Variant::rawBool(VARIANT_TRUE)},
        {Variant(0.0), VT_BOOL, S_OK, Variant::rawBool(VARIANT_FALSE)},
        {Variant(), VT_BOOL, S_OK, Variant::rawBool(VARIANT_FALSE)},
        // a bool keeps its raw value when it stays a bool
        {Variant::rawBool(VARIANT_BOOL(1)), VT_BOOL, S_OK, Variant::rawBool(VARIANT_BOOL(1))},
        // to text
        {Variant(-12), VT_BSTR, S_OK, Variant(u"-12")},
        {Variant::rawBool(VARIANT_BOOL(1)), VT_BSTR, S_OK, Variant(u"1")},
        {Variant::boolean(true), VT_BSTR, S_OK, Variant(u"-1")},
        {Variant::boolean(true), VT_BSTR, S_OK, Variant(u"True"), VARIANT_ALPHABOOL},
        {Variant::boolean(false), VT_BSTR, S_OK, Variant(u"False"), VARIANT_ALPHABOOL},
        {Variant(0.1), VT_BSTR, S_OK, Variant(u"0.1")},
        {Variant(1e20), VT_BSTR, S_OK, Variant(u"1E+20")},
        {Variant(), VT_BSTR, S_OK, Variant(u"")},
        {Variant::nullBStr(), VT_BSTR, S_OK, Variant::nullBStr()},
        {Variant::null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
        // to double
        {Variant(u" 1.5e3 "), VT_R8, S_OK, Variant(1500.0)},
        {Variant(u"-0.25"), VT_R8, S_OK, Variant(-0.25)},
        {Variant(u"1e999"), VT_R8, DISP_E_OVERFLOW, {}},
        {Variant(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {Variant(u"0x10"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    };
    for (const auto& c : cases) {
        // No row expects this marker text, so finding it afterwards shows that ChangeType wrote
        // nothing.
        Variant out(u"untouched");
        const HRESULT h = ChangeType(out, c.from, c.to, c.flags);
        EXPECT_EQ(h, c.hr) << show(c.from) << " to " << c.to;
        // Branches on the expected code, not the returned one, so a conversion that succeeds
        // against the table is also caught by its changed output.
        if (SUCCEEDED(c.hr))
            EXPECT_EQ(out, c.expected) << show(c.from) << " gave " << show(out);
        else
            EXPECT_EQ(out, Variant(u"untouched")) << show(c.from);
    }
}

TEST(Variant, TellsNullTextFromEmptyAndCopiesItsReferences)
{
    EXPECT_TRUE(Variant::nullBStr().isNullBStr());
    EXPECT_FALSE(Variant(u"").isNullBStr());
    // Both have the type VT_BSTR and no characters, yet equality must keep them apart.
    EXPECT_FALSE(Variant::nullBStr() == Variant(u""));
    // A null text goes in as nullopt and must come back as nullopt, not as empty text.
    EXPECT_EQ(Variant(BStrArg()).bstrArg(), std::nullopt);
    EXPECT_EQ(Variant(BStrArg(u"x")).bstrArg(), BStrArg(u"x"));
    EXPECT_TRUE(Variant::missing().isMissing());
    // Missing is one particular error value; another error such as E_FAIL must not pass for a
    // left-out argument.
    EXPECT_FALSE(Variant::error(E_FAIL).isMissing());

    Variant moved = Variant(u"text");
    Variant target = std::move(moved);
    // The moved-from value is read on purpose: Variant must leave VT_EMPTY behind, not just some
    // valid state.
    EXPECT_EQ(moved.vt(), VT_EMPTY);
    EXPECT_EQ(target, Variant(u"text"));
}
