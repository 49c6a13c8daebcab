#pragma once
// The setup program's automation interfaces, which its clients (the version-check component)
// call across processes: declarations, tables and their typed proxies (registered with the
// runtime, so creating the classes from another process hands out these interfaces).

#include "platform/com/Dispatch.h"

namespace tn::com {

inline constexpr CLSID CLSID_CTNInstall = guid("{B771BB87-09BD-434C-ACEC-208BABC05D42}");
inline constexpr CLSID CLSID_CApplicationFinder = guid("{A944954E-EC98-4A45-8BD0-99EE3F5C17CC}");
inline constexpr IID DIID__ITNInstallEvents = guid("{F097F0E4-0EBD-489D-8733-909341384366}");

// Every member runs on the server's UI thread; StartSetup returns when the install ended.
struct ITNInstall : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{2FB15346-43B8-4005-9927-42CB5ECCE9F1}");
    static const DispatchTable& table();
    virtual HRESULT StartSetup(const BStrArg& targetName, const BStrArg& xmlUrl, const BStrArg& executeProcessName,
                               const BStrArg& param, int32_t* succeeded) = 0;
    virtual HRESULT StartSetup_Client(const BStrArg& targetName, const BStrArg& xmlUrl,
                                      const BStrArg& executeProcessName, const BStrArg& param,
                                      const BStrArg& callerName, int32_t* succeeded) = 0;
    virtual HRESULT Uninstall(const BStrArg& programName, const BStrArg& deleteDirectory) = 0;

protected:
    ~ITNInstall() = default;
};

struct IApplicationFinder : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{5E39CFA4-56C5-40C7-BCA7-6CB6C6E4CBEC}");
    static const DispatchTable& table();
    virtual HRESULT IsProcess(VARIANT_BOOL* isProcess) = 0;

protected:
    ~IApplicationFinder() = default;
};

// The event interface _ITNInstallEvents (it has no members).
const DispatchTable& tnInstallEventsTable();

}  // namespace tn::com
