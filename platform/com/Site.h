#pragma once
// What a web page's host gives a control and asks of it: the site (IObjectWithSite), the
// services the site offers (IServiceProvider, the hosting browser's IWebBrowser2), and the
// safety options (IObjectSafety) that decide whether a page may script the control.
//
// A host hands a control its site with IObjectWithSite::SetSite; the class library's
// IOleObject::SetClientSite is not stood in. All of these belong to the control's thread.

#include "platform/com/Dispatch.h"

namespace tn::com {

inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

struct IObjectSafety : IUnknown {
    TN_COM_INTERFACE(IUnknown, "{CB5BDC81-93C1-11CF-8F20-00805F2CD064}");
    virtual HRESULT GetInterfaceSafetyOptions(const IID& iid, DWORD* supported, DWORD* enabled) = 0;
    virtual HRESULT SetInterfaceSafetyOptions(const IID& iid, DWORD mask, DWORD options) = 0;

protected:
    ~IObjectSafety() = default;
};

struct IObjectWithSite : IUnknown {
    TN_COM_INTERFACE(IUnknown, "{FC4801A3-2BA9-11CF-A229-00AA003D7352}");
    virtual HRESULT SetSite(IUnknown* site) = 0;
    virtual HRESULT GetSite(const IID& iid, void** site) = 0;

protected:
    ~IObjectWithSite() = default;
};

struct IServiceProvider : IUnknown {
    TN_COM_INTERFACE(IUnknown, "{6D5140C1-7436-11CE-8034-00AA006009FA}");
    virtual HRESULT QueryService(const GUID& service, const IID& iid, void** out) = 0;

protected:
    ~IServiceProvider() = default;
};

// The hosting browser, as far as controls ask about it.
struct IWebBrowser2 : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}");
    static const DispatchTable& table();
    virtual HRESULT get_LocationURL(BStr* url) = 0;
    // The browser's top-level window as automation carries it (0 when it has none).
    virtual HRESULT get_HWND(int32_t* window) = 0;
    // Opens `url` (a text); the other arguments may be missing.
    virtual HRESULT Navigate2(const Variant& url, const Variant& flags, const Variant& targetFrameName,
                              const Variant& postData, const Variant& headers) = 0;

protected:
    ~IWebBrowser2() = default;
};

// The service under which a site offers its browser (IWebBrowserApp's IID).
inline constexpr GUID SID_SWebBrowserApp = guid("{0002DF05-0000-0000-C000-000000000046}");

// IObjectSafety with `Supported` options; the enabled set starts empty. The object must
// also derive from ComObject (the IID check asks its QueryInterface).
template <DWORD Supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA>
class ObjectSafetyImpl : public IObjectSafety {
public:
    using Interface = IObjectSafety;

    HRESULT GetInterfaceSafetyOptions(const IID& iid, DWORD* supported, DWORD* enabled) override
    {
        if (!supported || !enabled)
            return E_POINTER;
        if (!hasInterface(iid)) {
            *supported = *enabled = 0;
            return E_NOINTERFACE;
        }
        *supported = Supported;
        *enabled = enabled_;
        return S_OK;
    }
    HRESULT SetInterfaceSafetyOptions(const IID& iid, DWORD mask, DWORD options) override
    {
        if (!hasInterface(iid))
            return E_NOINTERFACE;
        if (mask & ~Supported)
            return E_FAIL;
        enabled_ = (enabled_ & ~mask) | (options & mask);
        return S_OK;
    }

    DWORD enabledSafetyOptions() const { return enabled_; }

private:
    bool hasInterface(const IID& iid)
    {
        ComPtr<IUnknown> probe;
        return SUCCEEDED(QueryInterface(iid, probe.putVoid()));
    }

    DWORD enabled_ = 0;
};

// IObjectWithSite keeping a reference on the site until it is replaced or the object dies.
class ObjectWithSiteImpl : public IObjectWithSite {
public:
    using Interface = IObjectWithSite;

    HRESULT SetSite(IUnknown* site) override
    {
        site_ = ComPtr<IUnknown>(site);
        return S_OK;
    }
    HRESULT GetSite(const IID& iid, void** site) override
    {
        if (!site)
            return E_POINTER;
        *site = nullptr;
        if (!site_)
            return E_FAIL;
        return site_->QueryInterface(iid, site);
    }

    IUnknown* site() const { return site_.get(); }

private:
    ComPtr<IUnknown> site_;
};

// The hosting browser that a site offers (null when it offers none).
ComPtr<IWebBrowser2> hostingBrowser(IUnknown* site);

// A page's site, as a host that plays a web page gives its controls: it offers a browser
// whose address is `url` (and which has no window). Its objects count in `module`.
ComPtr<IServiceProvider> makePageSite(ComModule& module, BStr url);

}  // namespace tn::com
