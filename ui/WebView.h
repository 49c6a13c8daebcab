#pragma once
// The embedded web browser of the pages, on the system's one web engine (QtWebEngine). Every
// navigation, a link click or a page's own included, is first offered to beforeNavigate, which
// can cancel it (the search page catches its own link words there). http and https pages are
// shown in place; other schemes go to the opener, the user's desktop. An http address without
// a port goes to the service's port, which the owner hands in. UI thread only.

#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QWebEngineProfile;
class QWebEngineView;

namespace tn::ui {

// The one profile of the process's pages: off the record, so nothing a page stores outlives
// the program, and one engine start however many views there are.
QWebEngineProfile* WebProfile();

class WebView : public QWidget {
    Q_OBJECT
public:
    // Hands a URL to the desktop.
    using Opener = std::function<void(const QString& url)>;

    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    void setOpener(Opener opener) { opener_ = std::move(opener); }
    // The port that http addresses without one go to (http's own, 80, until set).
    void setServicePort(int port);

    // Asks beforeNavigate, then shows (http, https, about:blank) or opens (anything else).
    void navigate(const QString& url);
    // The address of the last page shown (the service's port left out, as it was asked for).
    QString location() const { return location_; }
    bool loading() const { return loading_; }
    // The markup of the last page shown.
    QString html() const { return html_; }

    bool canGoBack() const;
    bool canGoForward() const;
    void back();
    void forward();
    void refresh();
    // Drops a load under way.
    void stop();

Q_SIGNALS:
    // Connect directly; set *cancel to stop the navigation.
    void beforeNavigate(const QString& url, bool* cancel);
    void navigateComplete(const QString& url);
    void navigateFailed(const QString& url);

private:
    class Page;
    class PortRewrite;
    friend class Page;

    // What a navigation the engine is about to make becomes: false stops it there.
    bool accept(const QUrl& url, bool ask, bool mayOpen);
    void loaded(bool ok);
    QString shown(const QUrl& url) const;

    void ensurePage();

    QWebEngineView* view_ = nullptr;
    Page* page_ = nullptr;
    std::unique_ptr<PortRewrite> rewrite_;
    std::shared_ptr<std::atomic<int>> servicePort_;
    Opener opener_;
    QString location_;
    QString html_;
    bool loading_ = false;
    quint64 generation_ = 0;
};

}  // namespace tn::ui
