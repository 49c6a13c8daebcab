/*
 * Builds the descriptions by which the component is called and registered: the interface's
 * dispatch table, the class record, the help texts and the extra registry records. They draw on
 * the one table, so member names and numbers agree among them. The table and the class record are
 * function-local statics, built on first use.
 */
#include "starter/VersionCheckInterfaces.h"

namespace tn::starter {

const DispatchTable& IVersionCheck::table()
{
    // The numbers are the DISPIDs by which automation clients call, and a client may keep one it
    // has looked up, so renumbering breaks it.
    static const DispatchTable t{IVersionCheck::kIid, "IVersionCheck", {
        method<&IVersionCheck::VersionCheck>(1, "VersionCheck"),
        method<&IVersionCheck::RunTavenora>(2, "RunTavenora"),
        method<&IVersionCheck::GetTNStarterVer>(3, "GetTNStarterVer"),
        method<&IVersionCheck::P2pDownload>(4, "P2pDownload"),
        method<&IVersionCheck::SendAlbumPage>(5, "SendAlbumPage"),
        method<&IVersionCheck::SendToTavenora>(6, "SendToTavenora"),
        method<&IVersionCheck::VersionCheck_Client>(7, "VersionCheck_Client"),
        method<&IVersionCheck::IsExecuteTavenora>(8, "IsExecuteTavenora"),
    }};
    return t;
}

std::u16string versionCheckHelpString(DISPID member)
{
    if (member == MEMBERID_NIL)
        return u"IVersionCheck 인터페이스";
    // DISPID 4 gives the prefix plus P2pDownload. Widening the name char by char works because the
    // names are ASCII.
    for (const DispatchMember& m : IVersionCheck::table().members) {
        if (m.id == member)
            return u"메서드 " + std::u16string(m.name.begin(), m.name.end());
    }
    return {};
}

const CoClassInfo& versionCheckClass()
{
    // The record keeps a pointer to the table, which stays valid because table() returns a static.
    static const CoClassInfo info{
        .clsid = CLSID_VersionCheck,
        .name = "CVersionCheck",
        .description = "CVersionCheck Object",
        .progId = kVersionCheckProgId,
        .versionIndependentProgId = kVersionCheckIndependentProgId,
        .threadingModel = "apartment",
        .defaultInterface = &IVersionCheck::table(),
        .typeLib = LIBID_TNCheck,
    };
    return info;
}

RegScript tnCheckExtraRecords(const std::string& modulePath)
{
    // Only our own interface: the setup program's event interface is its registration's.
    RegScript r = typeLibRecords({LIBID_TNCheck, "1.0", "TNCheck", {&IVersionCheck::table()}}, modulePath);
    // The AppID script with an empty application id: its values land on HKCR\AppID itself.
    r.push_back(classesString("AppID", "", "TNCheck"));
    r.push_back(classesString("AppID", "DLLSurrogate", ""));
    r.push_back(classesString("AppID\\TNCheck_V01.DLL", "AppID", ""));
    return r;
}

}  // namespace tn::starter
