/*
 * Serves calls by name and DISPID from member tables, and makes such calls too. idsOfNames turns a
 * name into a DISPID, and invokeTable runs the member through invokeMember and folds its failure
 * into an EXCEPINFO. For a caller, invokeByName does the reverse, unpacking the EXCEPINFO into a
 * plain result code and the thread's error information. The same tables and class descriptions
 * back the type information objects, which keep them by pointer, so they must outlive those
 * objects.
 */
#include "platform/com/Dispatch.h"

namespace tn::com {

namespace {

char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Each byte of a goes through unsigned char because a signed char 0xE9 would widen to 0xFFE9, not
// 0x00E9. Folding covers A to Z only.
template <class A, class B>
bool sameNameNoCase(A a, B b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(char16_t(static_cast<unsigned char>(a[i]))) != lowerAscii(char16_t(b[i])))
            return false;
    return true;
}

}  // namespace

ErrorRecord errorRecordFrom(const EXCEPINFO& excep, const GUID& iid)
{
    ErrorRecord r;
    r.guid = iid;
    r.source = excep.bstrSource;
    r.description = excep.bstrDescription;
    r.helpFile = excep.bstrHelpFile;
    r.helpContext = excep.dwHelpContext;
    return r;
}

// ---- tables ----------------------------------------------------------------------------

const DispatchMember* DispatchTable::find(DISPID id, uint16_t flags) const
{
    // flags is a mask, and the first entry that has the id and shares a bit with it wins, so a
    // property's get and put can be separate entries under one id.
    for (const auto& m : members)
        if (m.id == id && (static_cast<uint16_t>(m.kind) & flags))
            return &m;
    return nullptr;
}

const DispatchMember* DispatchTable::findName(std::u16string_view name) const
{
    // Returns the first entry of that name whatever its kind, so entries that share a name must
    // share their id for idsOfNames to serve them all.
    for (const auto& m : members)
        if (sameNameNoCase(m.name, name))
            return &m;
    return nullptr;
}

const DispatchMember* DispatchTable::findName(std::string_view name) const
{
    for (const auto& m : members)
        if (m.name.size() == name.size() && sameNameNoCase(m.name, std::u16string(name.begin(), name.end())))
            return &m;
    return nullptr;
}

// memberCalled tells the caller whether a failure came from the checks here or from the member
// itself, which the HRESULT alone cannot show.
HRESULT invokeMember(const DispatchTable& table, IDispatch* self, DISPID id, uint16_t flags,
                     DISPPARAMS* params, Variant* result, unsigned* argErr, bool* memberCalled)
{
    if (memberCalled)
        *memberCalled = false;
    // A put is a put whatever else the flags say; a get may be asked for as a method call too.
    const uint16_t wanted = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) ? DISPATCH_PROPERTYPUT : flags;
    const DispatchMember* m = table.find(id, wanted);
    if (!m || !m->call)
        return DISP_E_MEMBERNOTFOUND;

    DISPPARAMS none;
    if (!params)
        params = &none;
    if (params->cArgs && !params->rgvarg)
        return E_INVALIDARG;
    // The one named argument accepted is the DISPID_PROPERTYPUT tag that marks the new value of a
    // put.
    if (params->cNamedArgs) {
        const bool putValue = m->kind == MemberKind::PropPut && params->cNamedArgs == 1 &&
                              params->rgdispidNamedArgs && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
        if (!putValue)
            return DISP_E_NONAMEDARGS;
    }

    const size_t declared = m->params.size();
    const size_t given = params->cArgs;
    if (given > declared)
        return DISP_E_BADPARAMCOUNT;
    // Trailing parameters may be left out only when they are VT_VARIANT, the type that can carry
    // the missing marker.
    for (size_t i = given; i < declared; ++i)
        if (m->params[i] != VT_VARIANT)
            return DISP_E_BADPARAMCOUNT;

    std::vector<Variant> args(declared);
    for (size_t i = 0; i < declared; ++i) {
        if (i >= given) {
            args[i] = Variant::missing();
            continue;
        }
        // rgvarg holds the arguments last first. With two given for three declared, parameter 0
        // reads slot 1, parameter 1 reads slot 0 and parameter 2 is filled in as missing.
        const unsigned slot = unsigned(given - 1 - i);
        const Variant& arg = params->rgvarg[slot];
        const VARTYPE type = m->params[i];
        HRESULT h = S_OK;
        // A VT_VARIANT parameter takes whatever was passed, a missing marker included, so the
        // member must check for it.
        if (type == VT_VARIANT || arg.vt() == type)
            args[i] = arg;
        else if (arg.isMissing())
            h = DISP_E_PARAMNOTOPTIONAL;
        else
            h = ChangeType(args[i], arg, type);
        if (FAILED(h)) {
            // The index is the slot in rgvarg, not the parameter number: of two arguments, a bad
            // first one reports 1.
            if (argErr)
                *argErr = slot;
            return h;
        }
    }

    // Clears what an earlier call left on the thread, so invokeTable does not report stale details
    // for a member that fails without setting any.
    SetErrorInfo(nullptr);
    if (memberCalled)
        *memberCalled = true;
    Variant value;
    const HRESULT h = m->call(self, args.data(), result ? &value : nullptr);
    if (result)
        *result = std::move(value);
    return h;
}

HRESULT invokeTable(const DispatchTable& table, IDispatch* self, DISPID id, uint16_t flags,
                    DISPPARAMS* params, Variant* result, EXCEPINFO* excep, unsigned* argErr)
{
    bool called = false;
    const HRESULT h = invokeMember(table, self, id, flags, params, result, argErr, &called);
    // Failures from before the call, such as a wrong argument count, go back as they are; only the
    // member's own failure becomes DISP_E_EXCEPTION, with its code in scode.
    if (!called)
        return h;
    if (SUCCEEDED(h))
        return S_OK;
    if (excep) {
        *excep = EXCEPINFO();
        ComPtr<IErrorInfo> info;
        GetErrorInfo(info.put());
        const ErrorRecord r = readErrorInfo(info.get());
        excep->bstrSource = r.source;
        excep->bstrDescription = r.description;
        excep->bstrHelpFile = r.helpFile;
        excep->dwHelpContext = r.helpContext;
        excep->scode = h;
    }
    return DISP_E_EXCEPTION;
}

HRESULT idsOfNames(const DispatchTable& table, const char16_t* const* names, unsigned count, DISPID* ids)
{
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    for (unsigned i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    const DispatchMember* m = names[0] ? table.findName(std::u16string_view(names[0])) : nullptr;
    if (!m)
        return DISP_E_UNKNOWNNAME;
    // Set before the count check, so a request that also names arguments still gets the member's
    // id while the other ids stay DISPID_UNKNOWN.
    ids[0] = m->id;
    // Argument names are not kept.
    return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

// ---- type information --------------------------------------------------------------------

namespace {

// Type information of an interface (its table) or of a class (its description).
class TypeInfo final : public ComObject<TypeInfo, ITypeInfo> {
public:
    TypeInfo(const DispatchTable* table, const CoClassInfo* info)
        : ComObject(ComModule::runtime()), table_(table), class_(info)
    {
    }

    HRESULT GetGuid(GUID* guid) override
    {
        if (!guid)
            return E_POINTER;
        *guid = table_ ? table_->iid : class_->clsid;
        return S_OK;
    }
    HRESULT GetDocumentation(DISPID member, BStr* name) override
    {
        if (!name)
            return E_POINTER;
        std::string_view text;
        if (member == MEMBERID_NIL) {
            text = table_ ? table_->name : class_->name;
        } else {
            // The mask 0xFFFF accepts a member of any kind. A class has no table, so an id other
            // than MEMBERID_NIL is not found.
            const DispatchMember* m = table_ ? table_->find(member, 0xFFFF) : nullptr;
            if (!m)
                return TYPE_E_ELEMENTNOTFOUND;
            text = m->name;
        }
        *name = BStr(text.begin(), text.end());
        return S_OK;
    }
    HRESULT GetImplTypeInfo(int kind, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        const DispatchTable* table = !class_                      ? nullptr
                                   : kind == IMPLTYPE_DEFAULT ? class_->defaultInterface
                                   : kind == IMPLTYPE_SOURCE  ? class_->sourceInterface
                                                              : nullptr;
        if (!table)
            return TYPE_E_ELEMENTNOTFOUND;
        *info = typeInfoOf(*table).detach();
        // detach passes the reference to the caller, who must release it.
        return S_OK;
    }
    const DispatchTable* GetTable() override { return table_; }

private:
    // Exactly one of the two pointers is set, by the typeInfoOf overloads, and the methods branch
    // on which.
    const DispatchTable* table_;
    const CoClassInfo* class_;
};

}  // namespace

ComPtr<ITypeInfo> typeInfoOf(const DispatchTable& table) { return ComPtr<ITypeInfo>(new TypeInfo(&table, nullptr)); }

ComPtr<ITypeInfo> typeInfoOf(const CoClassInfo& info) { return ComPtr<ITypeInfo>(new TypeInfo(nullptr, &info)); }

HRESULT provideClassInfo(const CoClassInfo& info, ITypeInfo** out)
{
    if (!out)
        return E_POINTER;
    *out = typeInfoOf(info).detach();
    return S_OK;
}

HRESULT provideSourceGuid(const CoClassInfo& info, DWORD kind, GUID* guid)
{
    if (!guid)
        return E_POINTER;
    *guid = GUID_NULL;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
        return E_INVALIDARG;
    if (!info.sourceInterface)
        return E_FAIL;
    *guid = info.sourceInterface->iid;
    return S_OK;
}

// ---- calling by name -------------------------------------------------------------------

DispatchCall invokeByName(IDispatch* object, std::u16string_view name, uint16_t flags, const std::vector<Variant>& args)
{
    DispatchCall call;
    if (!object) {
        call.hr = E_POINTER;
        return call;
    }
    // A copy, because the view need not end in a null character and GetIDsOfNames takes
    // null-terminated strings.
    const BStr text(name);
    const char16_t* names[] = {text.c_str()};
    DISPID id = DISPID_UNKNOWN;
    call.hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(call.hr))
        return call;

    // DISPPARAMS wants the last argument first, so {a, b} goes out as {b, a}; invokeMember turns
    // it round again.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params;
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = unsigned(reversed.size());
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    EXCEPINFO excep;
    const bool wantsResult = !(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF));
    call.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, wantsResult ? &call.result : nullptr,
                             &excep, &call.argErr);
    if (call.hr == DISP_E_EXCEPTION) {
        // A callee that reports an exception without a code still yields a failure.
        call.hr = excep.scode ? excep.scode : E_FAIL;
        // Puts the details on this thread, where a direct caller of the member would look for
        // them.
        SetErrorInfo(CreateErrorInfo(errorRecordFrom(excep, IID_NULL)).get());
    }
    return call;
}

}  // namespace tn::com
