#include "platform/com/Site.h"

namespace tn::com {

const DispatchTable& IWebBrowser2::table()
{
    static const DispatchTable t{IWebBrowser2::kIid, "IWebBrowser2", {
        propGet<&IWebBrowser2::get_LocationURL>(211, "LocationURL"),
        propGet<&IWebBrowser2::get_HWND>(-515, "HWND"),
    }};
    return t;
}

ComPtr<IWebBrowser2> hostingBrowser(IUnknown* site)
{
    ComPtr<IWebBrowser2> browser;
    if (!site)
        return browser;
    ComPtr<IServiceProvider> services;
    if (FAILED(site->QueryInterface(IServiceProvider::kIid, services.putVoid())) || !services)
        return browser;
    if (FAILED(services->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid, browser.putVoid())))
        browser = nullptr;
    return browser;
}

}  // namespace tn::com
