#include "ui/WebView.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "platform/Desktop.h"
#include "ui/Text.h"

#if defined(__SANITIZE_ADDRESS__)
// The engine's Chromium frees some of its objects through a base of another size, which its own
// build never checks; AddressSanitizer would end every program that shows a page at the first
// page that goes. Programs that hold this browser take the check off; the environment may still
// set it.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

namespace tn::ui {

namespace {

bool isHttp(const QUrl& url) { return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0; }

bool shownInPlace(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           url.toString() == QLatin1String("about:blank");
}

}  // namespace

QWebEngineProfile* WebProfile() {
    // A child of the application: it goes after the last window, as the engine wants.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) profile = new QWebEngineProfile(QCoreApplication::instance());
    return profile;
}

// Every request of the view's pages, pictures included: port-less http goes to the service.
class WebView::PortRewrite final : public QWebEngineUrlRequestInterceptor {
public:
    explicit PortRewrite(std::shared_ptr<std::atomic<int>> port) : port_(std::move(port)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        QUrl url = info.requestUrl();
        const int port = port_->load();
        if (!isHttp(url) || url.port() >= 0 || port == 80) return;
        url.setPort(port);
        info.redirect(url);
    }

private:
    std::shared_ptr<std::atomic<int>> port_;
};

class WebView::Page final : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, WebView* owner) : QWebEnginePage(profile, owner), owner_(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // A frame shows web pages only and hands nothing on.
        if (!isMainFrame) return shownInPlace(url);
        // navigate() has asked already; history moves and reloads were asked when first made;
        // redirects (the service port's own among them) are the server's, not the user's.
        const bool ask = type != NavigationTypeTyped && type != NavigationTypeBackForward &&
                         type != NavigationTypeReload && type != NavigationTypeRedirect;
        // Only a click hands an address to the desktop: scripts and forms could open it unbidden.
        return owner_->accept(url, ask, type == NavigationTypeLinkClicked);
    }
    // Pages open no windows of their own.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    WebView* owner_;
};

WebView::WebView(QWidget* parent)
    : QWidget(parent), servicePort_(std::make_shared<std::atomic<int>>(80)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    opener_ = [](const QString& url) { platform::OpenWithDesktop(Utf8(url)); };
}

WebView::~WebView() {
    // The page goes before the interceptor it names.
    delete view_;
    delete page_;
}

// The engine starts with the first page shown, not with every window that holds a view.
void WebView::ensurePage() {
    if (page_) return;
    view_ = new QWebEngineView(this);
    page_ = new Page(WebProfile(), this);
    rewrite_ = std::make_unique<PortRewrite>(servicePort_);
    page_->setUrlRequestInterceptor(rewrite_.get());
    // The service's pages are remote: they read no local file.
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    view_->setPage(page_);
    layout()->addWidget(view_);
    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        loading_ = true;
        ++generation_;
    });
    connect(page_, &QWebEnginePage::loadFinished, this, &WebView::loaded);
}

void WebView::setServicePort(int port) { servicePort_->store(port > 0 && port < 65536 ? port : 80); }

QString WebView::shown(const QUrl& url) const {
    QUrl out = url;
    if (isHttp(out) && out.port() == servicePort_->load()) out.setPort(-1);
    return out.toString();
}

bool WebView::accept(const QUrl& url, bool ask, bool mayOpen) {
    const QString text = shown(url);
    if (ask) {
        bool cancel = false;
        Q_EMIT beforeNavigate(text, &cancel);
        if (cancel) return false;
    }
    if (shownInPlace(url)) return true;
    if (opener_ && ask && mayOpen) opener_(text);
    return false;
}

void WebView::navigate(const QString& url) {
    bool cancel = false;
    Q_EMIT beforeNavigate(url, &cancel);
    if (cancel) return;
    const QUrl target(url);
    if (!shownInPlace(target)) {
        if (opener_) opener_(url);
        return;
    }
    ensurePage();
    loading_ = true;
    page_->setUrl(target);
}

bool WebView::canGoBack() const { return page_ && page_->history()->canGoBack(); }
bool WebView::canGoForward() const { return page_ && page_->history()->canGoForward(); }

void WebView::back() {
    if (page_) page_->triggerAction(QWebEnginePage::Back);
}

void WebView::forward() {
    if (page_) page_->triggerAction(QWebEnginePage::Forward);
}

void WebView::refresh() {
    if (page_) page_->triggerAction(QWebEnginePage::Reload);
}

void WebView::stop() {
    if (page_) page_->triggerAction(QWebEnginePage::Stop);
    loading_ = false;
}

void WebView::loaded(bool ok) {
    const QString url = shown(page_->url());
    if (!ok) {
        loading_ = false;
        Q_EMIT navigateFailed(url);
        return;
    }
    // The markup comes back later; the page counts as shown once it is here, unless another
    // load began meanwhile.
    const quint64 generation = ++generation_;
    QPointer<WebView> self(this);
    page_->toHtml([self, url, generation](const QString& html) {
        if (!self || generation != self->generation_) return;
        self->html_ = html;
        self->location_ = url;
        self->loading_ = false;
        Q_EMIT self->navigateComplete(url);
    });
}

}  // namespace tn::ui

// Its meta-object here, not in the target's shared moc file, so a program that uses none of
// this file does not link it (and libcurl with it).
#include "moc_WebView.cpp"
