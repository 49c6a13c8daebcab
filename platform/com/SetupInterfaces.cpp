/*
 * Connects the setup interfaces to automation on both sides of a process boundary. The tables give
 * a member its dispatch number and name, and the proxies turn a typed call into an invoke with
 * that same number. A proxy packs its arguments into Variants, passes them to the RemoteCalls it
 * owns, and converts the answer to the member's out type. Registration runs as a static
 * initializer, so no caller has to ask for it. The numbers in tables and proxies have to stay
 * equal, because nothing here compares them.
 */
#include "platform/com/SetupInterfaces.h"

#include "platform/com/LocalServer.h"

namespace tn::com {

const DispatchTable& ITNInstall::table()
{
    static const DispatchTable t{ITNInstall::kIid, "ITNInstall", {
        method<&ITNInstall::StartSetup>(1, "StartSetup"),
        method<&ITNInstall::StartSetup_Client>(2, "StartSetup_Client"),
        method<&ITNInstall::Uninstall>(3, "Uninstall"),
    }};
    return t;
}

const DispatchTable& IApplicationFinder::table()
{
    static const DispatchTable t{IApplicationFinder::kIid, "IApplicationFinder", {
        method<&IApplicationFinder::IsProcess>(1, "IsProcess"),
    }};
    return t;
}

const DispatchTable& tnInstallEventsTable()
{
    static const DispatchTable t{DIID__ITNInstallEvents, "_ITNInstallEvents", {}};
    return t;
}

namespace {

// A long result as the member wrote it.
HRESULT takeLong(HRESULT h, const Variant& value, int32_t* out)
{
    // On failure *out keeps the caller's value. Otherwise the answer may have any type that
    // converts, so a text "12" gives 12 and an empty result gives 0. An out-of-range number also
    // ends as DISP_E_TYPEMISMATCH, because the conversion's own code is dropped.
    if (SUCCEEDED(h)) {
        Variant asLong;
        if (FAILED(ChangeType(asLong, value, VT_I4)))
            return DISP_E_TYPEMISMATCH;
        *out = asLong.i4Val();
    }
    // Returns the call's own code, so a success other than S_OK reaches the caller.
    return h;
}

class TNInstallProxy final : public ComObject<TNInstallProxy, DispatchImpl<ITNInstall>> {
public:
    explicit TNInstallProxy(std::unique_ptr<RemoteCalls> calls) : ComObject(ComModule::runtime()), calls_(std::move(calls)) {}

    HRESULT StartSetup(const BStrArg& targetName, const BStrArg& xmlUrl, const BStrArg& executeProcessName,
                       const BStrArg& param, int32_t* succeeded) override
    {
        // Tested before the call, so a null pointer is refused without starting an install on the
        // server.
        if (!succeeded)
            return E_POINTER;
        Variant result;
        const HRESULT h = calls_->invoke(1, DISPATCH_METHOD,
                                         {Variant(targetName), Variant(xmlUrl), Variant(executeProcessName), Variant(param)},
                                         &result);
        return takeLong(h, result, succeeded);
    }
    HRESULT StartSetup_Client(const BStrArg& targetName, const BStrArg& xmlUrl, const BStrArg& executeProcessName,
                              const BStrArg& param, const BStrArg& callerName, int32_t* succeeded) override
    {
        if (!succeeded)
            return E_POINTER;
        Variant result;
        const HRESULT h = calls_->invoke(2, DISPATCH_METHOD,
                                         {Variant(targetName), Variant(xmlUrl), Variant(executeProcessName),
                                          Variant(param), Variant(callerName)},
                                         &result);
        return takeLong(h, result, succeeded);
    }
    HRESULT Uninstall(const BStrArg& programName, const BStrArg& deleteDirectory) override
    {
        // A null result pointer tells invoke that the member has no answer to bring back.
        return calls_->invoke(3, DISPATCH_METHOD, {Variant(programName), Variant(deleteDirectory)}, nullptr);
    }

private:
    std::unique_ptr<RemoteCalls> calls_;
};

class ApplicationFinderProxy final : public ComObject<ApplicationFinderProxy, DispatchImpl<IApplicationFinder>> {
public:
    explicit ApplicationFinderProxy(std::unique_ptr<RemoteCalls> calls)
        : ComObject(ComModule::runtime()), calls_(std::move(calls))
    {
    }

    // An [out] value does not travel to the server: it sees its own initial value.
    HRESULT IsProcess(VARIANT_BOOL* isProcess) override
    {
        if (!isProcess)
            return E_POINTER;
        Variant result;
        const HRESULT h = calls_->invoke(1, DISPATCH_METHOD, {}, &result);
        // The boolean is copied raw, so an answer of 1 stays 1 and does not become -1. An answer
        // of another type leaves *isProcess as the caller set it.
        if (SUCCEEDED(h) && result.vt() == VT_BOOL)
            *isProcess = result.boolVal();
        return h;
    }

private:
    std::unique_ptr<RemoteCalls> calls_;
};

template <class Proxy>
HRESULT makeProxy(std::unique_ptr<RemoteCalls> calls, void** out)
{
    // Holds a reference across QueryInterface, so the proxy cannot end before the caller has its
    // own.
    ComPtr<Proxy> proxy(new Proxy(std::move(calls)));
    return proxy->QueryInterface(iidOf<typename Proxy::Interface>, out);
}

// The variable exists so that the lambda runs while statics are initialized.
const bool registered = [] {
    registerProxy(ITNInstall::kIid, &makeProxy<TNInstallProxy>);
    registerProxy(IApplicationFinder::kIid, &makeProxy<ApplicationFinderProxy>);
    return true;
}();

}  // namespace

}  // namespace tn::com
