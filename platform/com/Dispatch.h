#pragma once
// IDispatch from one static table per interface, type information and class information.
//
// A dual interface derives from IDispatch, declares its members as C++ virtual functions
// and names its table:
//
//   struct IThing : IDispatch {
//       TN_COM_INTERFACE(IDispatch, "{...}");
//       static const DispatchTable& table();
//       virtual HRESULT Echo(const BStrArg& text, BStr* result) = 0;   // [out,retval] last
//   };
//   const DispatchTable& IThing::table() {
//       static const DispatchTable t{IThing::kIid, "IThing", {method<&IThing::Echo>(1, "Echo")}};
//       return t;
//   }
//
// The member's C++ signature gives its argument and [retval] types: const BStrArg& (BSTR),
// int32_t (long), uint32_t (unsigned long), int16_t (short), double, VARIANT_BOOL,
// const Variant& (VARIANT, may be left out when trailing), IDispatch*, IUnknown*; a last
// parameter that is a pointer to one of BStr, int32_t, uint32_t, int16_t, double,
// VARIANT_BOOL, Variant, IDispatch*, IUnknown* is the [out,retval]. An event interface
// (dispinterface) lists its members with event<Args...>(id, name).
//
// Invoke follows the system's rules: DISPPARAMS hold the arguments last first; each is
// coerced to its declared type (a failure returns DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW with
// the argument's DISPPARAMS index in *argErr); a member that fails makes Invoke return
// DISP_E_EXCEPTION with the member's HRESULT and its error information in the EXCEPINFO.
// Objects are called on the thread their class allows (apartment objects: their creator's).

#include "platform/com/ErrorInfo.h"
#include "platform/com/Object.h"
#include "platform/com/Variant.h"

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tn::com {

inline constexpr uint16_t DISPATCH_METHOD = 0x1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 0x2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 0x4;
inline constexpr uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID MEMBERID_NIL = -1;

struct DISPPARAMS {
    Variant* rgvarg = nullptr;  // the arguments, last first
    DISPID* rgdispidNamedArgs = nullptr;
    unsigned cArgs = 0;
    unsigned cNamedArgs = 0;
};

struct EXCEPINFO {
    uint16_t wCode = 0;
    BStr bstrSource;
    BStr bstrDescription;
    BStr bstrHelpFile;
    DWORD dwHelpContext = 0;
    HRESULT scode = S_OK;
};

// An error object made from an EXCEPINFO (what a failed Invoke reported).
ErrorRecord errorRecordFrom(const EXCEPINFO& excep, const GUID& iid);

struct ITypeInfo;

struct IDispatch : IUnknown {
    TN_COM_INTERFACE(IUnknown, "{00020400-0000-0000-C000-000000000046}");
    virtual HRESULT GetTypeInfoCount(unsigned* count) = 0;
    virtual HRESULT GetTypeInfo(unsigned index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(const IID& iid, const char16_t* const* names, unsigned count,
                                  LCID lcid, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, const IID& iid, LCID lcid, uint16_t flags,
                           DISPPARAMS* params, Variant* result, EXCEPINFO* excep,
                           unsigned* argErr) = 0;

protected:
    ~IDispatch() = default;
};

// ---- tables ----------------------------------------------------------------------------

enum class MemberKind : uint16_t {
    Method = DISPATCH_METHOD,
    PropGet = DISPATCH_PROPERTYGET,
    PropPut = DISPATCH_PROPERTYPUT,
};

struct DispatchMember {
    DISPID id = 0;
    std::string_view name;
    MemberKind kind = MemberKind::Method;
    std::vector<VARTYPE> params;  // [in] arguments in declaration order; VT_VARIANT takes any
    VARTYPE retval = VT_EMPTY;    // VT_EMPTY: none
    // Calls the member on `self` with the arguments in declaration order, each already of its
    // declared type. Null for event members.
    HRESULT (*call)(IDispatch* self, Variant* args, Variant* result) = nullptr;
};

struct DispatchTable {
    IID iid;
    std::string_view name;
    std::vector<DispatchMember> members;

    // The member with this DISPID whose kind is among `flags`.
    const DispatchMember* find(DISPID id, uint16_t flags) const;
    // The first member of this name, ASCII letter case ignored.
    const DispatchMember* findName(std::u16string_view name) const;
    const DispatchMember* findName(std::string_view name) const;
};

namespace detail {

template <class T>
struct ArgType;
template <>
struct ArgType<const BStrArg&> {
    static constexpr VARTYPE vt = VT_BSTR;
    static BStrArg get(const Variant& v) { return v.bstrArg(); }
};
template <>
struct ArgType<int32_t> {
    static constexpr VARTYPE vt = VT_I4;
    static int32_t get(const Variant& v) { return v.i4Val(); }
};
template <>
struct ArgType<uint32_t> {
    static constexpr VARTYPE vt = VT_UI4;
    static uint32_t get(const Variant& v) { return v.ui4Val(); }
};
template <>
struct ArgType<int16_t> {
    static constexpr VARTYPE vt = VT_I2;
    static int16_t get(const Variant& v) { return v.i2Val(); }
};
template <>
struct ArgType<double> {
    static constexpr VARTYPE vt = VT_R8;
    static double get(const Variant& v) { return v.r8Val(); }
};
template <>
struct ArgType<VARIANT_BOOL> {
    static constexpr VARTYPE vt = VT_BOOL;
    static VARIANT_BOOL get(const Variant& v) { return v.boolVal(); }
};
template <>
struct ArgType<const Variant&> {
    static constexpr VARTYPE vt = VT_VARIANT;
    static const Variant& get(const Variant& v) { return v; }
};
template <>
struct ArgType<IDispatch*> {
    static constexpr VARTYPE vt = VT_DISPATCH;
    static IDispatch* get(const Variant& v) { return v.dispatchVal(); }
};
template <>
struct ArgType<IUnknown*> {
    static constexpr VARTYPE vt = VT_UNKNOWN;
    static IUnknown* get(const Variant& v) { return v.unknownVal(); }
};

// [out,retval] types: the value the member writes and how it becomes a Variant.
template <class T>
struct RetType {
    static constexpr bool valid = false;
};
template <class T>
struct PlainRet {
    static constexpr bool valid = true;
    using Value = T;
    static Variant wrap(Value& v) { return Variant(v); }
};
template <>
struct RetType<BStr*> : PlainRet<BStr> {
    static constexpr VARTYPE vt = VT_BSTR;
};
template <>
struct RetType<int32_t*> : PlainRet<int32_t> {
    static constexpr VARTYPE vt = VT_I4;
};
template <>
struct RetType<double*> : PlainRet<double> {
    static constexpr VARTYPE vt = VT_R8;
};
template <>
struct RetType<uint32_t*> : PlainRet<uint32_t> {
    static constexpr VARTYPE vt = VT_UI4;
    static Variant wrap(uint32_t& v) { return Variant::ui4(v); }
};
template <>
struct RetType<int16_t*> : PlainRet<int16_t> {
    static constexpr VARTYPE vt = VT_I2;
    static Variant wrap(int16_t& v) { return Variant::i2(v); }
};
template <>
struct RetType<VARIANT_BOOL*> : PlainRet<VARIANT_BOOL> {
    static constexpr VARTYPE vt = VT_BOOL;
    static Variant wrap(VARIANT_BOOL& v) { return Variant::rawBool(v); }
};
template <>
struct RetType<Variant*> : PlainRet<Variant> {
    static constexpr VARTYPE vt = VT_VARIANT;
    static Variant wrap(Variant& v) { return std::move(v); }
};
// Interface results carry a reference, which the Variant takes over.
template <>
struct RetType<IDispatch**> : PlainRet<IDispatch*> {
    static constexpr VARTYPE vt = VT_DISPATCH;
    static Variant wrap(IDispatch*& v)
    {
        Variant r(v);
        if (v)
            v->Release();
        v = nullptr;
        return r;
    }
};
template <>
struct RetType<IUnknown**> : PlainRet<IUnknown*> {
    static constexpr VARTYPE vt = VT_UNKNOWN;
    static Variant wrap(IUnknown*& v)
    {
        Variant r = Variant::unknown(v);
        if (v)
            v->Release();
        v = nullptr;
        return r;
    }
};

template <auto Fn>
struct MemberCall;

template <class C, class... A, HRESULT (C::*Fn)(A...)>
struct MemberCall<Fn> {
    static constexpr size_t kCount = sizeof...(A);
    using Last = std::tuple_element_t<kCount == 0 ? 0 : kCount - 1, std::tuple<A..., void>>;
    static constexpr bool kHasRet = kCount > 0 && RetType<Last>::valid;
    static constexpr size_t kIn = kHasRet ? kCount - 1 : kCount;
    template <size_t I>
    using Arg = std::tuple_element_t<I, std::tuple<A...>>;

    static std::vector<VARTYPE> params()
    {
        return paramsOf(std::make_index_sequence<kIn>());
    }
    template <size_t... I>
    static std::vector<VARTYPE> paramsOf(std::index_sequence<I...>)
    {
        return {ArgType<Arg<I>>::vt...};
    }
    static VARTYPE retval()
    {
        if constexpr (kHasRet)
            return RetType<Last>::vt;
        else
            return VT_EMPTY;
    }

    static HRESULT call(IDispatch* self, Variant* args, Variant* result)
    {
        C* object = static_cast<C*>(self);
        return callWith(object, args, result, std::make_index_sequence<kIn>());
    }
    template <size_t... I>
    static HRESULT callWith(C* object, Variant* args, Variant* result, std::index_sequence<I...>)
    {
        if constexpr (kHasRet) {
            typename RetType<Last>::Value value{};
            const HRESULT h = (object->*Fn)(ArgType<Arg<I>>::get(args[I])..., &value);
            Variant wrapped = RetType<Last>::wrap(value);
            if (SUCCEEDED(h) && result)
                *result = std::move(wrapped);
            return h;
        } else {
            return (object->*Fn)(ArgType<Arg<I>>::get(args[I])...);
        }
    }
};

}  // namespace detail

template <auto Fn>
DispatchMember tableMember(DISPID id, std::string_view name, MemberKind kind)
{
    using Call = detail::MemberCall<Fn>;
    return DispatchMember{id, name, kind, Call::params(), Call::retval(), &Call::call};
}
template <auto Fn>
DispatchMember method(DISPID id, std::string_view name)
{
    return tableMember<Fn>(id, name, MemberKind::Method);
}
template <auto Fn>
DispatchMember propGet(DISPID id, std::string_view name)
{
    return tableMember<Fn>(id, name, MemberKind::PropGet);
}
template <auto Fn>
DispatchMember propPut(DISPID id, std::string_view name)
{
    return tableMember<Fn>(id, name, MemberKind::PropPut);
}
// A member of an event interface: its arguments in declaration order.
template <class... Args>
DispatchMember event(DISPID id, std::string_view name)
{
    return DispatchMember{id, name, MemberKind::Method, {detail::ArgType<Args>::vt...}, VT_EMPTY, nullptr};
}

// Invokes a table member on `self` and returns the member's own HRESULT (S_FALSE and
// failures untouched). `memberCalled` tells a failure of the member from one of the lookup or
// the coercion. The thread's error information is emptied before the member runs.
HRESULT invokeMember(const DispatchTable& table, IDispatch* self, DISPID member, uint16_t flags,
                     DISPPARAMS* params, Variant* result, unsigned* argErr, bool* memberCalled);

// IDispatch::Invoke over a table: invokeMember, then a failing member becomes
// DISP_E_EXCEPTION with its HRESULT and error information in *excep.
HRESULT invokeTable(const DispatchTable& table, IDispatch* self, DISPID member, uint16_t flags,
                    DISPPARAMS* params, Variant* result, EXCEPINFO* excep, unsigned* argErr);

HRESULT idsOfNames(const DispatchTable& table, const char16_t* const* names, unsigned count, DISPID* ids);

// ---- type and class information ----------------------------------------------------------

inline constexpr int IMPLTYPE_DEFAULT = 0;
inline constexpr int IMPLTYPE_SOURCE = 1;

// A small stand-in of type information: enough to name members and to find a class's
// interfaces.
struct ITypeInfo : IUnknown {
    TN_COM_INTERFACE(IUnknown, "{00020401-0000-0000-C000-000000000046}");
    // The interface's IID or the class's CLSID.
    virtual HRESULT GetGuid(GUID* guid) = 0;
    // A member's name; with MEMBERID_NIL the type's own name. TYPE_E_ELEMENTNOTFOUND else.
    virtual HRESULT GetDocumentation(DISPID member, BStr* name) = 0;
    // A class's default or source interface (IMPLTYPE_*); TYPE_E_ELEMENTNOTFOUND when it has
    // none or this describes an interface.
    virtual HRESULT GetImplTypeInfo(int kind, ITypeInfo** info) = 0;
    // An interface's member table (null for a class); valid while this object lives.
    virtual const DispatchTable* GetTable() = 0;

protected:
    ~ITypeInfo() = default;
};

// What describes a class: its identity, its registration and its interfaces.
struct CoClassInfo {
    CLSID clsid;
    std::string_view name;                      // the coclass name ("CVersionCheck")
    std::string_view description;               // the registry's name ("CVersionCheck Object")
    std::string_view progId = {};                    // empty: none
    std::string_view versionIndependentProgId = {};  // empty: none
    std::string_view threadingModel = "Apartment";
    const DispatchTable* defaultInterface = nullptr;
    const DispatchTable* sourceInterface = nullptr;
    std::optional<GUID> appId = std::nullopt;
    std::optional<GUID> typeLib = std::nullopt;
    std::string_view typeLibVersion = "1.0";
    bool programmable = false;
};

// Type information of an interface table or a class (objects of the runtime module).
ComPtr<ITypeInfo> typeInfoOf(const DispatchTable& table);
ComPtr<ITypeInfo> typeInfoOf(const CoClassInfo& info);

struct IProvideClassInfo : IUnknown {
    TN_COM_INTERFACE(IUnknown, "{B196B283-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

protected:
    ~IProvideClassInfo() = default;
};

inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo2 : IProvideClassInfo {
    TN_COM_INTERFACE(IProvideClassInfo, "{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}");
    virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;

protected:
    ~IProvideClassInfo2() = default;
};

// ---- implementation bases --------------------------------------------------------------

// IDispatch of a dual interface Itf from Itf::table().
template <class Itf>
class DispatchImpl : public Itf {
public:
    using Interface = Itf;

    HRESULT GetTypeInfoCount(unsigned* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(unsigned index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        *info = typeInfoOf(Itf::table()).detach();
        return S_OK;
    }
    HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, unsigned count, LCID, DISPID* ids) override
    {
        return idsOfNames(Itf::table(), names, count, ids);
    }
    HRESULT Invoke(DISPID member, const IID&, LCID, uint16_t flags, DISPPARAMS* params,
                   Variant* result, EXCEPINFO* excep, unsigned* argErr) override
    {
        return invokeTable(Itf::table(), static_cast<Itf*>(this), member, flags, params, result, excep, argErr);
    }
};

HRESULT provideClassInfo(const CoClassInfo& info, ITypeInfo** out);
HRESULT provideSourceGuid(const CoClassInfo& info, DWORD kind, GUID* guid);

// IProvideClassInfo2 from the class description that `Info` returns.
template <const CoClassInfo& (*Info)()>
class ProvideClassInfo2Impl : public IProvideClassInfo2 {
public:
    using Interface = IProvideClassInfo2;
    HRESULT GetClassInfo(ITypeInfo** info) override { return provideClassInfo(Info(), info); }
    HRESULT GetGUID(DWORD kind, GUID* guid) override { return provideSourceGuid(Info(), kind, guid); }
};

// ---- calling by name -------------------------------------------------------------------

// Late-bound calls as a script makes them: the member's DISPID by name, then Invoke with the
// arguments given in their natural order. On DISP_E_EXCEPTION the EXCEPINFO's HRESULT is
// returned and its text becomes the thread's error information.
struct DispatchCall {
    HRESULT hr = S_OK;
    Variant result;
    unsigned argErr = 0;  // the failing argument's DISPPARAMS index, for coercion errors
};
DispatchCall invokeByName(IDispatch* object, std::u16string_view name, uint16_t flags,
                          const std::vector<Variant>& args);

}  // namespace tn::com
