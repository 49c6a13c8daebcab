#pragma once
// VARIANT: a value of one of the automation types, and the conversions between them.
//
// A Variant owns what it holds: a text, or a reference on an interface (released when the
// variant changes or dies). Copying copies the text or takes another reference. A Variant is
// a plain value; use one from one thread at a time.

#include "platform/com/Types.h"

#include <cstdint>

namespace tn::com {

struct IUnknown;
struct IDispatch;

using VARTYPE = uint16_t;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_UI4 = 19;

// ChangeType flags.
inline constexpr uint16_t VARIANT_ALPHABOOL = 0x2;  // bool to text gives "True" / "False"

class Variant {
public:
    Variant() = default;  // VT_EMPTY
    Variant(int32_t value) : vt_(VT_I4) { u_.i4 = value; }
    Variant(double value) : vt_(VT_R8) { u_.r8 = value; }
    Variant(BStr text) : vt_(VT_BSTR), text_(std::move(text)) {}
    Variant(const char16_t* text) : Variant(BStr(text)) {}
    Variant(const BStrArg& text);  // a null text gives a null BSTR
    // VT_DISPATCH; takes a reference (a null pointer is allowed).
    Variant(IDispatch* object);

    static Variant null();
    // VT_ERROR DISP_E_PARAMNOTFOUND: an optional argument left out.
    static Variant missing();
    static Variant error(HRESULT scode);
    static Variant i2(int16_t value);
    static Variant ui4(uint32_t value);
    // VT_BOOL of a C++ bool: VARIANT_TRUE or VARIANT_FALSE.
    static Variant boolean(bool value);
    // VT_BOOL with exactly this 16-bit value (some servers answer 1 instead of -1).
    static Variant rawBool(VARIANT_BOOL value);
    static Variant nullBStr();
    // VT_UNKNOWN; takes a reference.
    static Variant unknown(IUnknown* object);

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    VARTYPE vt() const { return vt_; }
    void clear();

    int16_t i2Val() const { return u_.i2; }
    int32_t i4Val() const { return u_.i4; }
    uint32_t ui4Val() const { return u_.ui4; }
    double r8Val() const { return u_.r8; }
    VARIANT_BOOL boolVal() const { return u_.b; }
    HRESULT scode() const { return u_.scode; }
    const BStr& bstrVal() const { return text_; }
    bool isNullBStr() const { return vt_ == VT_BSTR && nullText_; }
    BStrArg bstrArg() const;
    IDispatch* dispatchVal() const;  // borrowed
    IUnknown* unknownVal() const;    // borrowed; for VT_DISPATCH too

    bool isMissing() const { return vt_ == VT_ERROR && u_.scode == DISP_E_PARAMNOTFOUND; }

    friend bool operator==(const Variant& a, const Variant& b);

private:
    void copyFrom(const Variant& other);

    VARTYPE vt_ = VT_EMPTY;
    union {
        int16_t i2;
        int32_t i4;
        uint32_t ui4;
        double r8;
        VARIANT_BOOL b;
        HRESULT scode;
        IUnknown* unk;
    } u_{};
    BStr text_;
    bool nullText_ = false;
};

// VariantChangeType: `dest` receives `src` as type `vt`.
// Texts to numbers take blanks around, a sign and a fraction (rounded half to even for
// integers); to VT_BOOL, "true" / "false" in any case or a number. An object converts through
// its default property. A value out of the type's range gives DISP_E_OVERFLOW, anything else
// that does not convert DISP_E_TYPEMISMATCH; dest is then left unchanged.
HRESULT ChangeType(Variant& dest, const Variant& src, VARTYPE vt, uint16_t flags = 0);

}  // namespace tn::com
