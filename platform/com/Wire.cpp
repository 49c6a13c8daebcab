/*
 * Turns requests and replies into little-endian payloads and back. Each encode drives a Writer
 * that appends the fields one after another, and the matching decode drives a Reader through the
 * same order, so a field added or moved on one side must change on the other too. A leading tag
 * byte tells requests from replies. Decoding accepts one spelling per value: tag or flag values
 * that encode never writes are refused, and so are bytes left over. After a false result the
 * output may be partly filled and must not be used.
 */
#include "platform/com/Wire.h"

#include <cstring>

namespace tn::com::wire {

namespace {

class Writer {
public:
    // Earlier contents are dropped, so a reused string never mixes two payloads.
    explicit Writer(std::string& out) : out_(out) { out_.clear(); }
    void u8(uint8_t v) { out_.push_back(char(v)); }
    void u16(uint16_t v) { raw(v, 2); }
    void u32(uint32_t v) { raw(v, 4); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void u64(uint64_t v) { raw(v, 8); }
    void guid(const GUID& g)
    {
        u32(g.Data1);
        u16(g.Data2);
        u16(g.Data3);
        // Data4 is a plain byte array and goes out as it stands; the integer fields before it need
        // a fixed byte order.
        out_.append(reinterpret_cast<const char*>(g.Data4), 8);
    }
    void text(const BStr& s)
    {
        // The count is in 16-bit units, not bytes: a text of 3 units takes 4 + 6 = 10 bytes.
        u32(uint32_t(s.size()));
        for (char16_t c : s)
            u16(uint16_t(c));
    }
    bool variant(const Variant& v)
    {
        u16(v.vt());
        switch (v.vt()) {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_I2:
            u16(uint16_t(v.i2Val()));
            return true;
        case VT_I4:
            i32(v.i4Val());
            return true;
        case VT_UI4:
            u32(v.ui4Val());
            return true;
        case VT_R8: {
            uint64_t bits;
            const double d = v.r8Val();
            std::memcpy(&bits, &d, 8);
            u64(bits);
            return true;
        }
        case VT_BOOL:
            u16(uint16_t(v.boolVal()));
            return true;
        case VT_ERROR:
            i32(v.scode());
            return true;
        case VT_BSTR:
            // Null and empty texts both travel with length 0, so this byte is what tells them
            // apart.
            u8(v.isNullBStr() ? 1 : 0);
            text(v.bstrVal());
            return true;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            // A null pointer needs no bytes beyond its type; any other makes the whole encode
            // fail.
            return v.unknownVal() == nullptr;  // objects stay in their process
        }
        return false;
    }

private:
    void raw(uint64_t v, int bytes)
    {
        // Lowest byte first whatever the host's order: 0x0102 written as two bytes gives 02 01.
        for (int i = 0; i < bytes; ++i)
            out_.push_back(char((v >> (8 * i)) & 0xFF));
    }
    std::string& out_;
};

// Failure is sticky: once ok_ is false, integer reads return 0 and the position stays put. Callers
// can therefore read a run of fields and test ok() once, but must test it before trusting a value.
// The view is borrowed, so the bytes must outlive the Reader.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == in_.size(); }

    uint8_t u8() { return uint8_t(raw(1)); }
    uint16_t u16() { return uint16_t(raw(2)); }
    uint32_t u32() { return uint32_t(raw(4)); }
    int32_t i32() { return int32_t(u32()); }
    uint64_t u64() { return raw(8); }
    GUID guid()
    {
        GUID g;
        g.Data1 = u32();
        g.Data2 = u16();
        g.Data3 = u16();
        if (need(8)) {
            std::memcpy(g.Data4, in_.data() + pos_, 8);
            pos_ += 8;
        }
        return g;
    }
    BStr text()
    {
        const uint32_t n = u32();
        BStr s;
        // Checked before resize, so a forged length cannot cause a huge allocation. Dividing what
        // is left avoids the 32-bit wrap that doubling n could bring; with 5 bytes left, n may be
        // at most 2.
        if (!ok_ || n > (in_.size() - pos_) / 2) {
            ok_ = false;
            return s;
        }
        s.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            s[i] = char16_t(u16());
        return s;
    }
    Variant variant()
    {
        const VARTYPE vt = u16();
        if (!ok_)
            return {};
        switch (vt) {
        case VT_EMPTY:
            return {};
        case VT_NULL:
            return Variant::null();
        case VT_I2:
            return Variant::i2(int16_t(u16()));
        case VT_I4:
            return Variant(i32());
        case VT_UI4:
            return Variant::ui4(u32());
        case VT_R8: {
            const uint64_t bits = u64();
            double d;
            std::memcpy(&d, &bits, 8);
            return Variant(d);
        }
        case VT_BOOL:
            // The exact 16-bit value is kept, so a 1 sent as true does not come back as -1.
            return Variant::rawBool(VARIANT_BOOL(int16_t(u16())));
        case VT_ERROR:
            return Variant::error(i32());
        case VT_BSTR: {
            const uint8_t isNull = u8();
            BStr s = text();
            // A null text must have no characters, and its marker must be 0 or 1; otherwise two
            // payloads could mean the same value.
            if (isNull > 1 || (isNull && !s.empty()))
                ok_ = false;
            return isNull ? Variant::nullBStr() : Variant(std::move(s));
        }
        case VT_DISPATCH:
            return Variant(static_cast<IDispatch*>(nullptr));
        case VT_UNKNOWN:
            return Variant::unknown(nullptr);
        }
        ok_ = false;
        return {};
    }

private:
    bool need(size_t n)
    {
        // pos_ never passes the end, so the subtraction cannot wrap, whereas pos_ + n might.
        if (!ok_ || in_.size() - pos_ < n) {
            ok_ = false;
            return false;
        }
        return true;
    }
    uint64_t raw(int bytes)
    {
        if (!need(size_t(bytes)))
            return 0;
        uint64_t v = 0;
        // Going through unsigned char matters where char is signed: 0xFF would otherwise extend
        // into all the higher bits.
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(static_cast<unsigned char>(in_[pos_ + size_t(i)])) << (8 * i);
        pos_ += size_t(bytes);
        return v;
    }

    std::string_view in_;
    size_t pos_ = 0;
    bool ok_ = true;
};

constexpr uint8_t kRequestTag = 0x51;  // 'Q'
constexpr uint8_t kReplyTag = 0x52;    // 'R'

}  // namespace

bool encode(const Request& r, std::string& payload)
{
    Writer w(payload);
    w.u8(kRequestTag);
    w.u8(uint8_t(r.kind));
    switch (r.kind) {
    case Kind::Create:
        w.guid(r.clsid);
        break;
    case Kind::QueryInterface:
        w.u32(r.handle);
        w.guid(r.iid);
        break;
    case Kind::AddRef:
    case Kind::Release:
        w.u32(r.handle);
        break;
    case Kind::GetIDsOfNames:
        w.u32(r.handle);
        w.text(r.name);
        break;
    case Kind::Invoke:
        if (r.args.size() > kMaxArgs)
            return false;
        w.u32(r.handle);
        w.i32(r.dispid);
        w.u16(r.flags);
        // Bit 0 is namedPut and bit 1 wantResult, so both together give 3, the largest value
        // decode accepts.
        w.u8(uint8_t((r.namedPut ? 1 : 0) | (r.wantResult ? 2 : 0)));
        w.u32(uint32_t(r.args.size()));
        for (const Variant& a : r.args)
            if (!w.variant(a))
                return false;
        break;
    default:
        return false;
    }
    // The limit covers the payload alone; the 4 prefix bytes come on top.
    return payload.size() <= kMaxFrame;
}

bool decode(std::string_view payload, Request& r)
{
    // Fields that the decoded kind does not carry keep their defaults instead of values from an
    // earlier request.
    r = Request();
    Reader in(payload);
    if (in.u8() != kRequestTag)
        return false;
    const uint8_t kind = in.u8();
    r.kind = Kind(kind);
    switch (r.kind) {
    case Kind::Create:
        r.clsid = in.guid();
        break;
    case Kind::QueryInterface:
        r.handle = in.u32();
        r.iid = in.guid();
        break;
    case Kind::AddRef:
    case Kind::Release:
        r.handle = in.u32();
        break;
    case Kind::GetIDsOfNames:
        r.handle = in.u32();
        r.name = in.text();
        break;
    case Kind::Invoke: {
        r.handle = in.u32();
        r.dispid = in.i32();
        r.flags = in.u16();
        const uint8_t bits = in.u8();
        if (bits > 3)
            return false;
        r.namedPut = bits & 1;
        r.wantResult = bits & 2;
        const uint32_t count = in.u32();
        // The count is bounded before any argument is read, and the loop stops at the first one
        // that fails.
        if (!in.ok() || count > kMaxArgs)
            return false;
        for (uint32_t i = 0; i < count && in.ok(); ++i)
            r.args.push_back(in.variant());
        break;
    }
    default:
        return false;
    }
    return in.ok() && in.atEnd();
}

bool encode(const Reply& r, std::string& payload)
{
    Writer w(payload);
    w.u8(kReplyTag);
    w.i32(r.hr);
    w.u8(r.memberCalled ? 1 : 0);
    w.u32(r.handle);
    w.i32(r.dispid);
    w.u32(r.argErr);
    if (!w.variant(r.result))
        return false;
    w.u8(r.hasError ? 1 : 0);
    if (r.hasError) {
        w.guid(r.error.guid);
        w.text(r.error.source);
        w.text(r.error.description);
        w.text(r.error.helpFile);
        w.u32(r.error.helpContext);
    }
    return payload.size() <= kMaxFrame;
}

bool decode(std::string_view payload, Reply& r)
{
    r = Reply();
    Reader in(payload);
    if (in.u8() != kReplyTag)
        return false;
    // No check is needed between these reads: on a short payload the rest come back as zeros, and
    // the final ok() refuses it.
    r.hr = in.i32();
    const uint8_t called = in.u8();
    r.memberCalled = called == 1;
    r.handle = in.u32();
    r.dispid = in.i32();
    r.argErr = in.u32();
    r.result = in.variant();
    const uint8_t hasError = in.u8();
    if (called > 1 || hasError > 1)
        return false;
    r.hasError = hasError;
    if (r.hasError) {
        r.error.guid = in.guid();
        r.error.source = in.text();
        r.error.description = in.text();
        r.error.helpFile = in.text();
        r.error.helpContext = in.u32();
    }
    return in.ok() && in.atEnd();
}

std::string frame(const std::string& payload)
{
    std::string out;
    Writer w(out);
    w.u32(uint32_t(payload.size()));
    // Appended after the Writer has put the length, since constructing the Writer empties out.
    out += payload;
    return out;
}

std::optional<uint32_t> frameLength(const unsigned char prefix[4])
{
    // Each byte is widened before shifting, as prefix[3] << 24 in int could reach the sign bit.
    // Bytes 00 00 10 00 give 1048576, exactly kMaxFrame, and pass; 01 00 10 00 is refused.
    const uint32_t n = uint32_t(prefix[0]) | (uint32_t(prefix[1]) << 8) | (uint32_t(prefix[2]) << 16) |
                       (uint32_t(prefix[3]) << 24);
    if (n > kMaxFrame)
        return std::nullopt;
    return n;
}

}  // namespace tn::com::wire
