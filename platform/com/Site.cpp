/*
 * Provides a small page site and finds the browser behind a given site. A PageSite owns one
 * PageBrowser that holds the page's address, and hands it out through QueryService. hostingBrowser
 * walks that path from the control's side: site, then IServiceProvider, then the browser service.
 */
#include "platform/com/Site.h"

namespace tn::com {

const DispatchTable& IWebBrowser2::table()
{
    static const DispatchTable t{IWebBrowser2::kIid, "IWebBrowser2", {
        propGet<&IWebBrowser2::get_LocationURL>(211, "LocationURL"),
        propGet<&IWebBrowser2::get_HWND>(-515, "HWND"),
        method<&IWebBrowser2::Navigate2>(500, "Navigate2"),
    }};
    return t;
}

namespace {

class PageBrowser final : public ComObject<PageBrowser, DispatchImpl<IWebBrowser2>> {
public:
    PageBrowser(ComModule& module, BStr url) : ComObject(module), url_(std::move(url)) {}

    HRESULT get_LocationURL(BStr* url) override
    {
        if (!url)
            return E_POINTER;
        *url = url_;
        return S_OK;
    }
    HRESULT get_HWND(int32_t* window) override
    {
        if (!window)
            return E_POINTER;
        *window = 0;
        return S_OK;
    }
    // A page's address only: there is nothing here to navigate.
    HRESULT Navigate2(const Variant&, const Variant&, const Variant&, const Variant&, const Variant&) override
    {
        return E_NOTIMPL;
    }

private:
    BStr url_;
};

class PageSite final : public ComObject<PageSite, IServiceProvider> {
public:
    PageSite(ComModule& module, BStr url) : ComObject(module), browser_(new PageBrowser(module, std::move(url))) {}

    HRESULT QueryService(const GUID& service, const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // *out is already null here, so a refused service leaves no stale pointer behind.
        if (service != SID_SWebBrowserApp)
            return E_NOINTERFACE;
        // The browser itself decides which interfaces it has, and its error code is passed on for
        // the rest.
        return browser_->QueryInterface(iid, out);
    }

private:
    ComPtr<PageBrowser> browser_;
};

}  // namespace

ComPtr<IServiceProvider> makePageSite(ComModule& module, BStr url)
{
    return ComPtr<IServiceProvider>(new PageSite(module, std::move(url)));
}

ComPtr<IWebBrowser2> hostingBrowser(IUnknown* site)
{
    ComPtr<IWebBrowser2> browser;
    if (!site)
        return browser;
    ComPtr<IServiceProvider> services;
    // The second test covers a site that reports success but delivers a null pointer.
    if (FAILED(site->QueryInterface(IServiceProvider::kIid, services.putVoid())) || !services)
        return browser;
    // A failed lookup becomes an empty pointer, so callers learn that there is no browser but not
    // why.
    if (FAILED(services->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid, browser.putVoid())))
        browser = nullptr;
    return browser;
}

}  // namespace tn::com
