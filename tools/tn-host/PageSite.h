/*
 * Answers an object's request for its browser: QueryService accepts one service id and forwards
 * the interface request to the PageBrowser that the site created with the page's address.
 */
#pragma once
// The site tn-host gives objects when it plays a web page: it offers the hosting browser,
// whose address is the page's.

#include "platform/com/Site.h"

namespace tn::host {

class PageBrowser final : public com::ComObject<PageBrowser, com::DispatchImpl<com::IWebBrowser2>> {
public:
    PageBrowser(com::ComModule& module, com::BStr url) : ComObject(module), url_(std::move(url)) {}

    com::HRESULT get_LocationURL(com::BStr* url) override
    {
        if (!url)
            return com::E_POINTER;
        *url = url_;
        return com::S_OK;
    }
    // Succeeds with window 0, so the caller gets an answer but no window handle to work with.
    com::HRESULT get_HWND(int32_t* window) override
    {
        if (!window)
            return com::E_POINTER;
        *window = 0;
        return com::S_OK;
    }

private:
    com::BStr url_;
};

class PageSite final : public com::ComObject<PageSite, com::IServiceProvider> {
public:
    PageSite(com::ComModule& module, com::BStr url)
        : ComObject(module), browser_(new PageBrowser(module, std::move(url)))
    {
    }

    com::HRESULT QueryService(const com::GUID& service, const com::IID& iid, void** out) override
    {
        if (!out)
            return com::E_POINTER;
        *out = nullptr;
        // The result is already null here, so a caller refused for another service id is not left
        // with a stale pointer.
        if (service != com::SID_SWebBrowserApp)
            return com::E_NOINTERFACE;
        return browser_->QueryInterface(iid, out);
    }

private:
    com::ComPtr<PageBrowser> browser_;
};

}  // namespace tn::host
