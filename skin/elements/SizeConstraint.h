#pragma once
// The size of an element along one axis: what the skin or a script gave ("n" pixels, "n*" a
// weight, unset), what the element type proposes, and a minimum and maximum. Frames lay their
// children out with it. A plain value.

#include "platform/com/Variant.h"

#include <cstdint>

namespace tn::skin {

enum class SizeMode { Unset = 0, Fixed = 1, Weight = 2 };

struct SizeConstraint {
    com::Variant min;  // a VT_I4 when set
    com::Variant max;  // a VT_I4 when set
    com::Variant raw;  // the width or height exactly as given
    int32_t defaultValue = 1;
    SizeMode defaultMode = SizeMode::Weight;
    int32_t value = 1;
    SizeMode mode = SizeMode::Unset;

    // Reads "n", "n*", "*", "" or null. Invalid text: strict leaves everything and fails;
    // lenient makes the axis unset. A fixed size outside a set min or max becomes that bound.
    bool ParseSizeValue(const com::Variant& value, bool strict);
    // Set a bound (converted to a number; negative is 0) and keep the other bound and a fixed
    // size within it. True when the size's mode or value changed.
    bool SetMinSize(const com::Variant& value);
    bool SetMaxSize(const com::Variant& value);
    // min and max; -1 is no maximum. pinFixed: a fixed size is both.
    void GetConstraints(int32_t* minOut, int32_t* maxOut, bool pinFixed) const;
    int32_t ClampSize(int32_t length) const;
    int32_t ComputeLength(int32_t available, bool stretch) const;
    // Makes the size fixed at `length` (as the layout shrinks a child).
    void SetFixed(int32_t length);

    SizeMode EffectiveMode() const { return mode == SizeMode::Unset ? defaultMode : mode; }
    int32_t EffectiveValue() const { return mode == SizeMode::Unset ? defaultValue : value; }
    bool HasMin() const { return min.vt() == com::VT_I4; }
    bool HasMax() const { return max.vt() == com::VT_I4; }

private:
    bool Parse(const com::Variant& value, bool strict, bool bounded);
};

}  // namespace tn::skin
