/*
 * Turns a given width or height into a mode and a value, keeps them in step with an optional
 * minimum and maximum, and answers the layout's questions about the resulting length. Parsing and
 * the two bound setters write the same fields, and the setters parse a bound again to move a fixed
 * size onto it. The queries read mode and value through the Effective accessors, so an unset axis
 * falls back to the element type's default.
 */
#include "skin/elements/SizeConstraint.h"

#include "skin/resources/SkinValues.h"

#include <algorithm>

namespace tn::skin {

using com::Variant;

namespace {

// The value as a VT_I4 in place; left as it is when it does not convert.
void ToInt(Variant& v)
{
    Variant converted;
    if (com::ChangeType(converted, v, com::VT_I4) == com::S_OK)
        v = std::move(converted);
}

}  // namespace

bool SizeConstraint::ParseSizeValue(const Variant& given, bool strict)
{
    // With bounds applied: given "30" and a minimum of 50, the axis becomes fixed at 50, and raw
    // holds the bound, not "30".
    return Parse(given, strict, true);
}

bool SizeConstraint::Parse(const Variant& given, bool strict, bool bounded)
{
    // Kept apart from `given`, which may be one of our own bounds.
    const Variant source = given;
    SizeMode newMode = SizeMode::Unset;
    int32_t newValue = 1;
    bool valid = true;
    if (source.vt() != com::VT_NULL) {
        std::optional<std::u16string> text = source.vt() == com::VT_EMPTY ? std::u16string() : ValueText(source);
        const SizeText read = text ? ReadSizeText(*text) : SizeText{SizeText::Invalid, std::nullopt};
        if (read.kind == SizeText::Weight) {
            // A weight without a number is invalid; the 1 is only a filler.
            valid = read.value.has_value();
            newMode = SizeMode::Weight;
            newValue = read.value.value_or(1);
        } else if (read.kind == SizeText::Fixed) {
            const int32_t n = *read.value;
            // A bound replaces the size once; bounds that cross each other cannot loop.
            if (bounded && HasMin() && min.i4Val() > n)
                return Parse(min, false, false);
            if (bounded && HasMax() && max.i4Val() < n)
                return Parse(max, false, false);
            newMode = SizeMode::Fixed;
            newValue = n;
        } else if (read.kind == SizeText::Invalid) {
            valid = false;
        }
    }
    if (!valid) {
        // Nothing has been written yet, so a strict failure keeps the old mode, value and raw.
        if (strict)
            return false;
        newMode = SizeMode::Unset;
        newValue = 1;
    }
    mode = newMode;
    value = newValue;
    raw = source;
    return true;
}

bool SizeConstraint::SetMinSize(const Variant& given)
{
    const SizeMode oldMode = mode;
    const int32_t oldValue = value;
    min = given;
    // A value that does not convert stays in min but is no VT_I4, so HasMin() is false and it acts
    // as no minimum.
    ToInt(min);
    if (HasMin()) {
        if (min.i4Val() < 0)
            min = Variant(0);
        // Before the size is parsed again, since that parse checks the maximum too. With maximum
        // 60, fixed size 40 and a new minimum of 80, the maximum goes to 80 and then the size to
        // 80; with the old maximum the size would stop at 60.
        if (HasMax() && max.i4Val() < min.i4Val())
            max = min;
        if (mode == SizeMode::Fixed && value < min.i4Val())
            ParseSizeValue(min, false);
    }
    return mode != oldMode || value != oldValue;
}

bool SizeConstraint::SetMaxSize(const Variant& given)
{
    const SizeMode oldMode = mode;
    const int32_t oldValue = value;
    max = given;
    ToInt(max);
    if (HasMax()) {
        if (max.i4Val() < 0) {
            max = Variant(0);
        } else {
            if (HasMin() && min.i4Val() > max.i4Val())
                min = max;
            if (mode == SizeMode::Fixed && value > max.i4Val())
                ParseSizeValue(max, false);
        }
    }
    // A bound that changed alone gives false.
    return mode != oldMode || value != oldValue;
}

void SizeConstraint::GetConstraints(int32_t* minOut, int32_t* maxOut, bool pinFixed) const
{
    // Unpinned, a set bound wins and the fixed size only fills in for a missing one: fixed 40 with
    // minimum 10 and no maximum gives 10 and 40, pinned 40 and 40.
    const bool fixed = EffectiveMode() == SizeMode::Fixed;
    const int32_t fixedValue = EffectiveValue();
    if (pinFixed) {
        if (fixed) {
            *minOut = *maxOut = fixedValue;
        } else {
            *minOut = HasMin() ? min.i4Val() : 0;
            *maxOut = HasMax() ? max.i4Val() : -1;
        }
        return;
    }
    *minOut = HasMin() ? min.i4Val() : fixed ? fixedValue : 0;
    *maxOut = HasMax() ? max.i4Val() : fixed ? fixedValue : -1;
}

int32_t SizeConstraint::ClampSize(int32_t length) const
{
    // The minimum wins over a maximum below it.
    if (HasMax() && length > max.i4Val())
        length = max.i4Val();
    if (HasMin() && length < min.i4Val())
        length = min.i4Val();
    return length;
}

int32_t SizeConstraint::ComputeLength(int32_t available, bool stretch) const
{
    // No room gives 0 even for a fixed size or a set minimum.
    if (available == 0)
        return 0;
    switch (EffectiveMode()) {
    case SizeMode::Fixed:
        return EffectiveValue();
    case SizeMode::Weight:
        // Without stretch the weight number itself comes back, 3 for "3*", unclamped.
        if (!stretch)
            return EffectiveValue();
        return EffectiveValue() <= 0 ? ClampSize(0) : ClampSize(available);
    case SizeMode::Unset:
        // Reached only when the default mode is Unset as well.
        break;
    }
    return 0;
}

void SizeConstraint::SetFixed(int32_t length)
{
    // Bounds are not consulted, and raw loses the text given before, so a weight does not come
    // back by itself.
    mode = SizeMode::Fixed;
    value = length;
    raw = Variant(length);
}

}  // namespace tn::skin
