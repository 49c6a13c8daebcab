#pragma once
// Stand-ins of the setup program's classes, served by the test local server so that the typed
// proxies can be tried: StartSetup answers the length of its target name, Uninstall fails with
// error information, IsProcess answers as the setup program's does.

#include "platform/com/SetupInterfaces.h"
#include "platform/com/tests/TestObject.h"

namespace tn::comtest {

class CTestInstall final : public ComObject<CTestInstall, DispatchImpl<ITNInstall>, SupportErrorInfoImpl<ITNInstall>> {
public:
    explicit CTestInstall(ComModule& module) : ComObject(module) {}

    HRESULT StartSetup(const BStrArg& targetName, const BStrArg&, const BStrArg&, const BStrArg&, int32_t* succeeded) override
    {
        if (!succeeded)
            return E_POINTER;
        *succeeded = targetName ? int32_t(targetName->size()) : -1;
        return S_OK;
    }
    HRESULT StartSetup_Client(const BStrArg& targetName, const BStrArg&, const BStrArg&, const BStrArg&,
                              const BStrArg& callerName, int32_t* succeeded) override
    {
        if (!succeeded)
            return E_POINTER;
        *succeeded = int32_t((targetName ? targetName->size() : 0) + (callerName ? callerName->size() : 0));
        return S_OK;
    }
    HRESULT Uninstall(const BStrArg& programName, const BStrArg&) override
    {
        return reportError(E_FAIL, ITNInstall::kIid, u"TNSetup.TNInstall.1", u"no uninstall entry " + programName.value_or(u""));
    }
};

class CTestFinder final : public ComObject<CTestFinder, DispatchImpl<IApplicationFinder>> {
public:
    explicit CTestFinder(ComModule& module) : ComObject(module) {}

    HRESULT IsProcess(VARIANT_BOOL* isProcess) override
    {
        if (!isProcess)
            return E_POINTER;
        return *isProcess == VARIANT_TRUE ? S_OK : S_FALSE;
    }
};

}  // namespace tn::comtest
