// TNCheck: the in-process server of the version-check and starter component.

#include "platform/com/ServerModule.h"
#include "starter/CVersionCheck.h"

namespace {

tn::com::ComModule g_module("TNCheck");

tn::com::InprocServer& server()
{
    static tn::com::InprocServer s(
        g_module, {{&tn::starter::versionCheckClass(), &tn::com::createObject<tn::starter::CVersionCheck>}},
        &tn::starter::tnCheckExtraRecords);
    return s;
}

}  // namespace

TN_COM_EXPORT_INPROC_SERVER(server())
