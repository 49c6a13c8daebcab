#pragma once
// TNCheck's automation identity: the class CVersionCheck, its dual interface IVersionCheck and
// the type library that declares them.

#include "platform/com/Dispatch.h"
#include "platform/com/Registration.h"

namespace tn::starter {

using namespace tn::com;

inline constexpr CLSID CLSID_VersionCheck = guid("{C9C7DB48-5E0D-4CAD-AD34-ACDAB7A13A26}");
inline constexpr GUID LIBID_TNCheck = guid("{AD30975B-88B2-4D81-8FC1-3E6258A0F6F3}");
inline constexpr char kVersionCheckProgId[] = "TNCheck.VersionCheck.1.18";
inline constexpr char kVersionCheckIndependentProgId[] = "TNCheck.VersionCheck";

// Every member runs synchronously on the caller's thread (the class is apartment-threaded).
struct IVersionCheck : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{9FDB0A88-3196-4D4A-B031-4601BDBCF7FE}");
    static const DispatchTable& table();
    virtual HRESULT VersionCheck(const BStrArg& startName, const BStrArg& xmlUrl, const BStrArg& param,
                                 const BStrArg& excute, VARIANT_BOOL* status) = 0;
    virtual HRESULT RunTavenora(const BStrArg& param, const BStrArg& programName, const BStrArg& xmlUrl,
                                const BStrArg& excute) = 0;
    virtual HRESULT GetTNStarterVer(BStr* version) = 0;
    virtual HRESULT P2pDownload(const BStrArg& query) = 0;
    virtual HRESULT SendAlbumPage(const BStrArg& addr, const BStrArg& loginKey, const BStrArg& programName,
                                  const BStrArg& xmlUrl, const BStrArg& excute) = 0;
    virtual HRESULT SendToTavenora(const BStrArg& type, const BStrArg& data, const BStrArg& loginKey,
                                   const BStrArg& programName, const BStrArg& xmlUrl, const BStrArg& excute) = 0;
    virtual HRESULT VersionCheck_Client(const BStrArg& startName, const BStrArg& xmlUrl, const BStrArg& param,
                                        const BStrArg& excute, const BStrArg& callerName, int32_t* status) = 0;
    virtual HRESULT IsExecuteTavenora(VARIANT_BOOL* isExecute) = 0;
};

// The type library's help text of the interface (MEMBERID_NIL) or of one of its members;
// empty for an unknown DISPID.
std::u16string versionCheckHelpString(DISPID member);

const CoClassInfo& versionCheckClass();

// The library's records beyond the class's own: the type library and the AppID script.
RegScript tnCheckExtraRecords(const std::string& modulePath);

}  // namespace tn::starter
