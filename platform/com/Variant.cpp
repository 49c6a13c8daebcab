/*
 * Holds one automation value and converts it between types. The tag vt_ says which storage counts:
 * numbers and the object pointer are in u_, text is in text_ with nullText_ marking a null BSTR,
 * and an object variant owns a reference. ChangeType replaces an object by its default property
 * where a plain value is wanted, copies values that already have the type, and sends numeric
 * targets through numericOf, which yields an int64 and a double. It writes dest only once a
 * conversion has succeeded, so dest and src may be the same variant.
 */
#include "platform/com/Variant.h"

#include "platform/com/Dispatch.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tn::com {

// ---- the value ---------------------------------------------------------------------------

Variant::Variant(const BStrArg& text) : vt_(VT_BSTR), text_(text.value_or(BStr())), nullText_(!text) {}

// Takes its own reference. A null object still makes a VT_DISPATCH value, not an empty one.
Variant::Variant(IDispatch* object) : vt_(VT_DISPATCH)
{
    u_.unk = object;
    if (object)
        object->AddRef();
}

Variant Variant::null()
{
    Variant v;
    v.vt_ = VT_NULL;
    return v;
}

// Automation passes an omitted optional argument as an error value with this code.
Variant Variant::missing() { return error(DISP_E_PARAMNOTFOUND); }

Variant Variant::error(HRESULT scode)
{
    Variant v;
    v.vt_ = VT_ERROR;
    v.u_.scode = scode;
    return v;
}

Variant Variant::i2(int16_t value)
{
    Variant v;
    v.vt_ = VT_I2;
    v.u_.i2 = value;
    return v;
}

Variant Variant::ui4(uint32_t value)
{
    Variant v;
    v.vt_ = VT_UI4;
    v.u_.ui4 = value;
    return v;
}

// True is stored as -1, so it also converts to the number -1.
Variant Variant::boolean(bool value) { return rawBool(value ? VARIANT_TRUE : VARIANT_FALSE); }

// Keeps a boolean exactly as given, such as a 1 from a member that does not answer -1.
Variant Variant::rawBool(VARIANT_BOOL value)
{
    Variant v;
    v.vt_ = VT_BOOL;
    v.u_.b = value;
    return v;
}

Variant Variant::nullBStr() { return Variant(BStrArg()); }

Variant Variant::unknown(IUnknown* object)
{
    Variant v;
    v.vt_ = VT_UNKNOWN;
    v.u_.unk = object;
    if (object)
        object->AddRef();
    return v;
}

Variant::Variant(const Variant& other) { copyFrom(other); }

Variant::Variant(Variant&& other) noexcept
    : vt_(other.vt_), u_(other.u_), text_(std::move(other.text_)), nullText_(other.nullText_)
{
    // The object reference moved over without an AddRef, so the source has to forget it, or its
    // destructor would release it a second time.
    other.vt_ = VT_EMPTY;
    other.u_ = {};
    other.nullText_ = false;
}

Variant& Variant::operator=(const Variant& other)
{
    if (this != &other) {
        // The copy is made before the old value is cleared, because `other` may live inside an
        // object that only this variant keeps alive.
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    if (this != &other) {
        clear();
        vt_ = std::exchange(other.vt_, VT_EMPTY);
        u_ = std::exchange(other.u_, {});
        text_ = std::move(other.text_);
        nullText_ = std::exchange(other.nullText_, false);
    }
    return *this;
}

Variant::~Variant() { clear(); }

// Expects nothing to be held here: it overwrites the pointer without releasing it, so an object
// still held would leak.
void Variant::copyFrom(const Variant& other)
{
    vt_ = other.vt_;
    u_ = other.u_;
    text_ = other.text_;
    nullText_ = other.nullText_;
    if ((vt_ == VT_DISPATCH || vt_ == VT_UNKNOWN) && u_.unk)
        u_.unk->AddRef();
}

void Variant::clear()
{
    // The pointer is set aside and the variant emptied first, so code that runs during the release
    // finds a valid empty value.
    IUnknown* held = (vt_ == VT_DISPATCH || vt_ == VT_UNKNOWN) ? u_.unk : nullptr;
    vt_ = VT_EMPTY;
    u_ = {};
    text_.clear();
    nullText_ = false;
    if (held)
        held->Release();  // last: the release may end objects that look at us
}

BStrArg Variant::bstrArg() const
{
    // Other types give nullopt as well; a number is not converted to text here.
    if (vt_ != VT_BSTR || nullText_)
        return std::nullopt;
    return text_;
}

// The pointer is kept as IUnknown, so the cast down is valid only under the VT_DISPATCH tag.
IDispatch* Variant::dispatchVal() const { return vt_ == VT_DISPATCH ? static_cast<IDispatch*>(u_.unk) : nullptr; }

IUnknown* Variant::unknownVal() const { return vt_ == VT_DISPATCH || vt_ == VT_UNKNOWN ? u_.unk : nullptr; }

bool operator==(const Variant& a, const Variant& b)
{
    // No conversion takes place: the number 1 as VT_I2 differs from 1 as VT_I4.
    if (a.vt_ != b.vt_)
        return false;
    switch (a.vt_) {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_I2:
        return a.u_.i2 == b.u_.i2;
    case VT_I4:
        return a.u_.i4 == b.u_.i4;
    case VT_UI4:
        return a.u_.ui4 == b.u_.ui4;
    case VT_R8:
        return a.u_.r8 == b.u_.r8;
    case VT_BOOL:
        // Raw values are compared, so a true stored as 1 differs from one stored as -1.
        return a.u_.b == b.u_.b;
    case VT_ERROR:
        return a.u_.scode == b.u_.scode;
    case VT_BSTR:
        // A null BSTR and an empty one are different values here.
        return a.nullText_ == b.nullText_ && a.text_ == b.text_;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        // Compares the stored pointers without asking the objects, so two different interface
        // pointers of one object are unequal.
        return a.u_.unk == b.u_.unk;
    }
    return false;
}

// ---- conversions -------------------------------------------------------------------------

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view trimBlanks(std::u16string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A decimal number written as blanks, sign, digits, an optional fraction and an optional
// exponent, blanks. Returns its value rounded to the nearest double; nullopt when the text is
// not such a number. `integral` receives it rounded half to even when it fits an int64.
struct ParsedNumber {
    double value = 0;
    // `rounded` has a meaning only when this is set.
    bool fitsInt64 = false;
    int64_t rounded = 0;
};

// Collects the digits as text and evaluates them twice, once as a double and once as an exact
// integer. " -12.50e1 " gives -125 both ways. "1." and ".5" are accepted, while ".", "1e" and
// "12abc" are not.
std::optional<ParsedNumber> parseNumber(std::u16string_view text)
{
    text = trimBlanks(text);
    std::string ascii;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    std::string intDigits, fracDigits;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        intDigits += char(text[i++]);
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            fracDigits += char(text[i++]);
    }
    if (intDigits.empty() && fracDigits.empty())
        return std::nullopt;
    long exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            expNegative = text[i++] == u'-';
        std::string expDigits;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            expDigits += char(text[i++]);
        if (expDigits.empty())
            return std::nullopt;
        // The cutoff also keeps `exponent` from overflowing on a long run of digits.
        for (char d : expDigits) {
            exponent = exponent * 10 + (d - '0');
            if (exponent > 100000)
                break;  // far beyond any double anyway
        }
        if (expNegative)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;

    ParsedNumber out;
    // Rebuilt in a form from_chars accepts, which allows neither blanks nor a leading plus: "+.5"
    // becomes "0.5e0".
    ascii = (negative ? "-" : "") + (intDigits.empty() ? "0" : intDigits) + "." + fracDigits + "e" +
            std::to_string(exponent);
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), out.value);
    if (ec == std::errc::result_out_of_range) {
        out.value = std::numeric_limits<double>::infinity();  // a tiny value is 0 anyway
        if (exponent < 0)
            out.value = 0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }

    // The exact integer rounding, digit by digit, so that 2.5 and 2.50000000000000001 round
    // as they are written and not as their nearest double.
    std::string digits = intDigits + fracDigits;
    // The point is tracked as a position in the joined digits. "12.5e1" has digits "125" and
    // position 2 + 1 = 3, thus 125.
    long pointAt = long(intDigits.size()) + exponent;  // digits before the decimal point
    size_t first = digits.find_first_not_of('0');
    // All digits are zero, so the value is 0 whatever the exponent says.
    if (first == std::string::npos) {
        out.fitsInt64 = true;
        out.rounded = 0;
        return out;
    }
    digits.erase(0, first);
    // Each leading zero removed moves the position back by one: "0.05" becomes digit "5" at
    // position -1.
    pointAt -= long(first);
    // At most 18 digits are below 10^18, so `whole` cannot overflow, even when rounded up. Longer
    // numbers count as too big, which costs nothing because the widest integer target here is 32
    // bits.
    if (pointAt > 18) {
        out.fitsInt64 = false;
        return out;
    }
    int64_t whole = 0;
    // Positions past the last digit count as zeros: "5e3" has one digit and position 4, giving
    // 5000.
    for (long k = 0; k < pointAt; ++k)
        whole = whole * 10 + (k < long(digits.size()) ? digits[size_t(k)] - '0' : 0);
    // The rest decides the rounding: above, below or exactly half.
    int cmp = -1;  // rest < half
    if (pointAt >= 0 && size_t(pointAt) < digits.size()) {
        const int next = digits[size_t(pointAt)] - '0';
        // Any nonzero digit after a 5 puts the rest above half.
        const bool tail = digits.find_first_not_of('0', size_t(pointAt) + 1) != std::string::npos;
        cmp = next > 5 || (next == 5 && tail) ? 1 : next == 5 ? 0 : -1;
    } else if (pointAt < 0) {
        cmp = -1;
    }
    // An exact half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4, but 2.50000000000000001
    // gives 3. The sign is applied afterwards, so -2.5 gives -2.
    if (cmp > 0 || (cmp == 0 && (whole % 2) != 0))
        ++whole;
    out.fitsInt64 = true;
    out.rounded = negative ? -whole : whole;
    return out;
}

std::u16string toU16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string formatDouble(double v)
{
    char buf[64];
    // Fifteen significant digits hide binary noise, so 0.1 prints as "0.1"; large values take an
    // exponent, as in "1E+20".
    std::snprintf(buf, sizeof buf, "%.15G", v);
    return toU16(buf);
}

// Folds only the ASCII letters, which is enough for the two words it is used with.
bool equalsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

// A source value as a number: the integer (rounded half to even) and the double.
struct Numeric {
    bool integral = false;  // `i` is exact
    int64_t i = 0;
    double d = 0;
    // When this is set, `i` holds no usable value and must not be read.
    bool big = false;  // outside int64
};

HRESULT numericOf(const Variant& src, Numeric& n)
{
    switch (src.vt()) {
    case VT_EMPTY:
        n = {true, 0, 0, false};
        return S_OK;
    case VT_I2:
        n = {true, src.i2Val(), double(src.i2Val()), false};
        return S_OK;
    case VT_I4:
        n = {true, src.i4Val(), double(src.i4Val()), false};
        return S_OK;
    case VT_UI4:
        n = {true, src.ui4Val(), double(src.ui4Val()), false};
        return S_OK;
    // The raw value counts: VARIANT_TRUE is -1, and a true stored as 1 is 1.
    case VT_BOOL:
        n = {true, src.boolVal(), double(src.boolVal()), false};
        return S_OK;
    case VT_R8: {
        const double d = src.r8Val();
        if (std::isnan(d))
            return DISP_E_OVERFLOW;
        n.d = d;
        // The limit lies just below 2^63, about 9.22e18, so the cast to int64 stays in range.
        if (std::fabs(d) < 9.2e18) {
            n.integral = true;
            n.i = int64_t(std::nearbyint(d));  // the default rounding: half to even
        } else {
            n.big = true;
        }
        return S_OK;
    }
    case VT_BSTR: {
        // An empty text is no number and fails as a type mismatch, while an empty variant counts
        // as 0.
        const auto parsed = parseNumber(src.bstrVal());
        if (!parsed)
            return DISP_E_TYPEMISMATCH;
        n.d = parsed->value;
        n.integral = parsed->fitsInt64;
        n.i = parsed->rounded;
        n.big = !parsed->fitsInt64;
        return S_OK;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

template <class T>
HRESULT toInteger(const Variant& src, T& out)
{
    Numeric n;
    if (HRESULT h = numericOf(src, n); FAILED(h))
        return h;
    // `big` is tested first because `i` is unset in that case. 40000 overflows an int16, and -1
    // overflows an unsigned target, so a true of -1 does not convert to VT_UI4.
    if (n.big || n.i < int64_t(std::numeric_limits<T>::min()) || n.i > int64_t(std::numeric_limits<T>::max()))
        return DISP_E_OVERFLOW;
    out = T(n.i);
    return S_OK;
}

template <class T, class Make>
HRESULT intoInteger(const Variant& src, Variant& dest, Make make)
{
    T v;
    if (HRESULT h = toInteger(src, v); FAILED(h))
        return h;
    // Assigned only after the range check, so a failure leaves dest untouched.
    dest = make(v);
    return S_OK;
}

// The default property of an object, as ChangeType reads it.
HRESULT defaultValue(const Variant& src, Variant& value)
{
    IDispatch* object = src.dispatchVal();
    if (!object)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none;
    const HRESULT h = object->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                     &value, nullptr, nullptr);
    // An object whose default is another object is refused, so a chain of objects is not followed.
    // Every failure of the call itself is reported as a type mismatch too.
    if (FAILED(h) || value.vt() == VT_DISPATCH)
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}

}  // namespace

HRESULT ChangeType(Variant& dest, const Variant& src, VARTYPE vt, uint16_t flags)
{
    // The excluded targets want the object itself. The recursion goes one level deep, since
    // defaultValue does not succeed with a VT_DISPATCH value.
    if (src.vt() == VT_DISPATCH && vt != VT_DISPATCH && vt != VT_UNKNOWN && vt != VT_VARIANT) {
        Variant value;
        if (HRESULT h = defaultValue(src, value); FAILED(h))
            return h;
        return ChangeType(dest, value, vt, flags);
    }
    // Copies without normalizing, so a boolean of 1 stays 1. It must come before the next test,
    // which would otherwise refuse to copy a null or an error to its own type.
    if (vt == VT_VARIANT || vt == src.vt()) {
        dest = src;
        return S_OK;
    }
    if (src.vt() == VT_NULL || src.vt() == VT_ERROR)
        return DISP_E_TYPEMISMATCH;

    switch (vt) {
    case VT_EMPTY:
        dest.clear();
        return S_OK;
    case VT_I2:
        return intoInteger<int16_t>(src, dest, &Variant::i2);
    case VT_I4:
        return intoInteger<int32_t>(src, dest, [](int32_t v) { return Variant(v); });
    case VT_UI4:
        return intoInteger<uint32_t>(src, dest, &Variant::ui4);
    case VT_R8: {
        Numeric n;
        if (HRESULT h = numericOf(src, n); FAILED(h))
            return h;
        // A text such as "1e400" parses to infinity and is refused here.
        if (std::isinf(n.d))
            return DISP_E_OVERFLOW;
        dest = Variant(n.d);
        return S_OK;
    }
    case VT_BOOL: {
        if (src.vt() == VT_BSTR) {
            // The words are matched without trimming, so " true " goes on to the number parser and
            // fails there, while "2" becomes true.
            if (equalsNoCase(src.bstrVal(), u"true")) {
                dest = Variant::rawBool(VARIANT_TRUE);
                return S_OK;
            }
            if (equalsNoCase(src.bstrVal(), u"false")) {
                dest = Variant::rawBool(VARIANT_FALSE);
                return S_OK;
            }
        }
        Numeric n;
        if (HRESULT h = numericOf(src, n); FAILED(h))
            return h;
        // Tests the double and not the rounded integer, so 0.4 is true although it rounds to 0.
        dest = Variant::boolean(n.d != 0);
        return S_OK;
    }
    case VT_BSTR:
        switch (src.vt()) {
        case VT_EMPTY:
            dest = Variant(BStr());
            return S_OK;
        case VT_I2:
            dest = Variant(toU16(std::to_string(src.i2Val())));
            return S_OK;
        case VT_I4:
            dest = Variant(toU16(std::to_string(src.i4Val())));
            return S_OK;
        case VT_UI4:
            dest = Variant(toU16(std::to_string(src.ui4Val())));
            return S_OK;
        case VT_R8:
            dest = Variant(formatDouble(src.r8Val()));
            return S_OK;
        case VT_BOOL:
            // Without the flag a boolean is written as its number, "-1" for VARIANT_TRUE and "0"
            // for VARIANT_FALSE.
            if (flags & VARIANT_ALPHABOOL)
                dest = Variant(BStr(src.boolVal() ? u"True" : u"False"));
            else
                dest = Variant(toU16(std::to_string(src.boolVal())));
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
        }
    case VT_DISPATCH: {
        // An empty value becomes a null object, but a null VT_UNKNOWN is a mismatch, because there
        // is no object to ask.
        if (src.vt() == VT_EMPTY) {
            dest = Variant(static_cast<IDispatch*>(nullptr));
            return S_OK;
        }
        if (src.vt() != VT_UNKNOWN || !src.unknownVal())
            return DISP_E_TYPEMISMATCH;
        ComPtr<IDispatch> d;
        if (FAILED(src.unknownVal()->QueryInterface(IDispatch::kIid, d.putVoid())))
            return DISP_E_TYPEMISMATCH;
        // dest takes its own reference; the one from QueryInterface ends with `d`.
        dest = Variant(d.get());
        return S_OK;
    }
    case VT_UNKNOWN:
        if (src.vt() == VT_EMPTY) {
            dest = Variant::unknown(nullptr);
            return S_OK;
        }
        if (src.vt() != VT_DISPATCH)
            return DISP_E_TYPEMISMATCH;
        // An IDispatch is already an IUnknown, so the same pointer is kept and the object is not
        // queried.
        dest = Variant::unknown(src.unknownVal());
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
}

}  // namespace tn::com
