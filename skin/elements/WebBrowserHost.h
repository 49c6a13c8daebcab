#pragma once
// The pieces of the web browser element's control: the widget around the engine's view, its
// page (which keeps navigation to what the element allows), the object pages reach as
// `external`, and the browser object scripts get as WebBrowser2.

#include "platform/com/Dispatch.h"
#include "platform/com/Site.h"

#include <QFrame>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>

#include <functional>
#include <optional>

class QWebChannel;
class QWebEngineView;

namespace tn::skin {

// Forwards a page's `external.Name(args)` to the IDispatch the host handed in, by name. The
// reply is {ok, value} or {ok: false, error}; the page's promise resolves or rejects with it.
class ExternalBridge final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void SetTarget(com::IDispatch* target) { target_ = com::ComPtr<com::IDispatch>(target); }
    com::IDispatch* Target() const { return target_.get(); }

    Q_INVOKABLE QVariantMap invokeByName(const QString& name, const QVariantList& args);

private:
    com::ComPtr<com::IDispatch> target_;
};

// Decides where the element's page may go.
using PagePolicy = std::function<std::optional<QUrl>(const QUrl&)>;

class WebHost final : public QFrame {
public:
    WebHost(QWidget* parent, PagePolicy policy, bool scrollBars, bool remote);
    ~WebHost() override;

    QWebEngineView* View() const { return view_; }
    ExternalBridge* Bridge() const { return bridge_; }
    // Where the page may go; nowhere once the element has let go of it.
    std::optional<QUrl> Allowed(const QUrl& url) const { return policy_ ? policy_(url) : std::nullopt; }
    void Refuse() { policy_ = nullptr; }
    // Opens an address the policy allowed.
    void Open(const QUrl& url);

private:
    class Page;
    class FileGuard;
    PagePolicy policy_;
    QWebEngineView* view_;
    Page* page_;
    QWebChannel* channel_;
    ExternalBridge* bridge_;
};

// The browser as automation sees it: its location and Navigate2, while the control lives.
class WebBrowserControl final : public com::ComObject<WebBrowserControl, com::DispatchImpl<com::IWebBrowser2>> {
public:
    WebBrowserControl(com::ComModule& module, WebHost* host) : ComObject(module), host_(host) {}
    void Drop() { host_ = nullptr; }

    com::HRESULT get_LocationURL(com::BStr* url) override;
    com::HRESULT get_HWND(int32_t* window) override;
    com::HRESULT Navigate2(const com::Variant& url, const com::Variant& flags, const com::Variant& targetFrameName,
                      const com::Variant& postData, const com::Variant& headers) override;

private:
    QPointer<WebHost> host_;
};

}  // namespace tn::skin
