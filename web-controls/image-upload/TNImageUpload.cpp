// TNImageUpload: the in-process server of the image upload control.

#include "platform/com/ServerModule.h"
#include "web-controls/image-upload/CTNImageUploadCtrl.h"

namespace {

tn::com::ComModule g_module("TNImageUpload");

tn::com::InprocServer& server()
{
    static tn::com::InprocServer s(
        g_module, {{&tn::webctl::imageUploadClass(), &tn::com::createObject<tn::webctl::CTNImageUploadCtrl>}});
    return s;
}

}  // namespace

TN_COM_EXPORT_INPROC_SERVER(server())
