/*
 * Gives the tests a hosting page made of two COM objects. Code under test asks the site for
 * SID_SWebBrowserApp, is passed on to the browser object and reads the address there.
 */
#pragma once
// A page's site for the tests: it offers a browser whose address is the page's.

#include "platform/com/Site.h"
#include "platform/com/tests/ComFixture.h"

namespace tn::comtest {

class TestBrowser final : public com::ComObject<TestBrowser, com::DispatchImpl<com::IWebBrowser2>> {
public:
    explicit TestBrowser(com::BStr url) : ComObject(testModule()), url_(std::move(url)) {}
    com::HRESULT get_LocationURL(com::BStr* url) override
    {
        if (!url)
            return com::E_POINTER;
        *url = url_;
        return com::S_OK;
    }
    // Succeeds with 0, so callers must cope with a page that has no window.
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

class TestSite final : public com::ComObject<TestSite, com::IServiceProvider> {
public:
    explicit TestSite(com::BStr url) : ComObject(testModule()), browser_(new TestBrowser(std::move(url))) {}
    com::HRESULT QueryService(const com::GUID& service, const com::IID& iid, void** out) override
    {
        if (!out)
            return com::E_POINTER;
        *out = nullptr;
        // Only the service is judged here. Whether the interface exists is left to the browser's
        // own QueryInterface, which on success adds the reference the caller must release.
        if (service != com::SID_SWebBrowserApp)
            return com::E_NOINTERFACE;
        return browser_->QueryInterface(iid, out);
    }

private:
    com::ComPtr<TestBrowser> browser_;
};

}  // namespace tn::comtest
