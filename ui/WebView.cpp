#include "ui/WebView.h"

#include <QMetaObject>
#include <QTextBrowser>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include <mutex>

#include "platform/Desktop.h"
#include "platform/Net.h"
#include "platform/Text.h"
#include "platform/http/Http.h"
#include "ui/Text.h"

namespace tn::ui {

// What a fetch on a pool thread may still reach once the view is gone: nothing but this.
struct WebView::Relay {
    std::mutex mutex;
    WebView* view = nullptr;
};

namespace {

// A page is fetched whole before it shows; an error page with a body is a page.
constexpr uint32_t kConnectTimeoutMs = 5000;
constexpr uint32_t kStallTimeoutMs = 30000;
constexpr size_t kMaxPageBytes = 16 * 1024 * 1024;

// A page in UTF-8 when it is valid UTF-8, else in CP949 (the service's pages).
QString decodePage(const std::string& body) {
    return platform::isValidUtf8(body) ? U(body) : FromAnsi(body);
}

class Browser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    // Pictures and style sheets are not fetched: a page never blocks the UI thread.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

std::optional<std::string> FetchHttp(const std::string& url) {
    QUrl target(U(url));
    if (!target.isValid() || target.host().isEmpty()) return std::nullopt;
    if (target.port() < 0) target.setPort(platform::defaultHttpPort());
    platform::http::Request request;
    request.url = target.toString(QUrl::FullyEncoded).toStdString();
    // The page shown is the one asked for: its address is the base of its links.
    request.maxRedirects = 0;
    request.connectTimeoutMs = kConnectTimeoutMs;
    request.stallTimeoutMs = kStallTimeoutMs;
    std::string body;
    if (!platform::http::getToMemory(request, body, kMaxPageBytes).complete()) return std::nullopt;
    return body;
}

WebView::WebView(QWidget* parent) : QWidget(parent), relay_(std::make_shared<Relay>()), browser_(new Browser(this)) {
    relay_->view = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QUrl base(location());
        navigate(base.isEmpty() ? link.toString() : base.resolved(link).toString());
    });
    fetcher_ = FetchHttp;
    opener_ = [](const QString& url) { platform::OpenWithDesktop(Utf8(url)); };
}

WebView::~WebView() {
    std::lock_guard lock(relay_->mutex);
    relay_->view = nullptr;
}

QString WebView::html() const { return browser_->toHtml(); }

void WebView::navigate(const QString& url) {
    bool cancel = false;
    Q_EMIT beforeNavigate(url, &cancel);
    if (!cancel) load(url, Move::New);
}

void WebView::back() {
    if (canGoBack()) load(history_[index_ - 1], Move::Back);
}

void WebView::forward() {
    if (canGoForward()) load(history_[index_ + 1], Move::Forward);
}

void WebView::refresh() {
    if (index_ >= 0) load(history_[index_], Move::Stay);
}

void WebView::stop() {
    ++generation_;
    pending_.clear();
}

void WebView::load(const QString& url, Move move) {
    const QUrl parsed(url);
    const quint64 generation = ++generation_;
    if (url == QLatin1String("about:blank")) {
        pending_ = url;
        show(url, std::string(), move, generation);
        return;
    }
    if (parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        pending_.clear();
        if (opener_) opener_(url);
        return;
    }
    pending_ = url;
    const std::string target = Utf8(url);
    Fetcher fetch = fetcher_;
    std::weak_ptr<Relay> relay = relay_;
    QThreadPool::globalInstance()->start([fetch, target, relay, url, move, generation] {
        std::optional<std::string> body = fetch ? fetch(target) : std::nullopt;
        auto alive = relay.lock();
        if (!alive) return;
        std::lock_guard lock(alive->mutex);
        if (WebView* view = alive->view)
            QMetaObject::invokeMethod(view, [view, url, body = std::move(body), move, generation] {
                view->show(url, body, move, generation);
            }, Qt::QueuedConnection);
    });
}

void WebView::show(const QString& url, const std::optional<std::string>& body, Move move, quint64 generation) {
    if (generation != generation_) return;  // a later navigation or a stop replaced it
    pending_.clear();
    if (!body) {
        Q_EMIT navigateFailed(url);
        return;
    }
    browser_->setHtml(decodePage(*body));
    switch (move) {
    case Move::New:
        while (history_.size() > index_ + 1) history_.removeLast();
        history_.push_back(url);
        ++index_;
        break;
    case Move::Back: --index_; break;
    case Move::Forward: ++index_; break;
    case Move::Stay: break;
    }
    Q_EMIT navigateComplete(url);
}

}  // namespace tn::ui

// Its meta-object here, not in the target's shared moc file, so a program that uses none of
// this file does not link it (and libcurl with it).
#include "moc_WebView.cpp"
