#pragma once
// The web browser element ("webbrowser"): a web page in the skin window, on the system's one
// web engine. The page named by `url` opens when the control is made; scripts navigate with
// `url` or through the browser (WebBrowser2), and may hand the page an object it reaches as
// `external`.
//
// What a page may be: a remote skin (or one without a base) shows web pages (http, https) and
// about:blank only; a local skin may also show local pages below its own folder. Anything else
// is refused: at creation the element shows about:blank instead, `url` put returns
// E_ACCESSDENIED.

#include "platform/com/Events.h"
#include "platform/com/Site.h"
#include "skin/elements/CSkinWindowedElement.h"

#include <QUrl>

#include <optional>

namespace tn::skin {

const com::CoClassInfo& SkinWebBrowserClass();

class WebBrowserControl;

class CSkinWebBrowser final
    : public com::ComObject<CSkinWebBrowser, SkinElementImpl<ISkinWebBrowser, CSkinWindowedBase>,
                            com::ConnectionPointContainerImpl, com::ProvideClassInfo2Impl<&SkinWebBrowserClass>,
                            com::SupportErrorInfoImpl<ISkinWebBrowser>> {
public:
    CSkinWebBrowser();
    ~CSkinWebBrowser() override;

    // ---- operations of the element base
    bool ParseXml(const platform::xml::Node& node) override;
    void MoveElement(const QRect& rect, bool repaint) override;
    bool GetCreateParams(BStr& text, uint32_t& style, uint32_t& exStyle) override;
    QWidget* MakeControl(QWidget* parent, const QString& text, uint32_t style) override;
    void ControlGoing() override;
    const com::ConnectionPoint& EventPoint() const override { return events_; }

    // ---- ISkinWebBrowser
    HRESULT get_WebBrowser2(IDispatch** out) override;
    HRESULT get_hWnd(int32_t* out) override { return GetHwnd(out); }
    HRESULT get_url(BStr* out) override;
    HRESULT put_url(const BStrArg& value) override;
    HRESULT get_scrollbar(VARIANT_BOOL* out) override;
    HRESULT SetExternal(IDispatch* external) override;

private:
    // The address a text may open in this element; nullopt when it is refused.
    std::optional<QUrl> PageAddress(const QString& text) const;
    // The base of a skin read from local files, which reaches its own pages too; nullptr for
    // others, which reach web pages only.
    const SkinBase* LocalBase() const;

    com::ConnectionPoint events_;
    BStr url_ = u"about:blank";
    bool scrollbar_ = true;
    com::ComPtr<WebBrowserControl> browser_;
};

}  // namespace tn::skin
