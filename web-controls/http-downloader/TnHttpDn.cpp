// TnHttpDn: the in-process server of the downloader control.

#include "platform/com/ServerModule.h"
#include "web-controls/http-downloader/CHttpDownloader.h"

namespace {

tn::com::ComModule g_module("TnHttpDn");

tn::com::InprocServer& server()
{
    static tn::com::InprocServer s(
        g_module, {{&tn::webctl::httpDownloaderClass(), &tn::com::createObject<tn::webctl::CHttpDownloader>}});
    return s;
}

}  // namespace

TN_COM_EXPORT_INPROC_SERVER(server())
