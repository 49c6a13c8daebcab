#pragma once
// The embedded web browser of the pages. It shows service pages (HTML over http://) in a
// QTextBrowser; each page is fetched off the UI thread. Every navigation, a click on a link
// included, is first offered to beforeNavigate, which can cancel it (the search page catches its
// own link words there). What it cannot show (other schemes, https) goes to the opener, the
// user's desktop. UI thread only, except the fetcher, which runs on a pool thread.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTextBrowser;

namespace tn::ui {

class WebView : public QWidget {
    Q_OBJECT
public:
    // Fetches an http:// URL; the body's bytes, or nullopt on failure. Any thread.
    using Fetcher = std::function<std::optional<std::string>(const std::string& url)>;
    // Hands a URL to the desktop.
    using Opener = std::function<void(const QString& url)>;

    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    void setFetcher(Fetcher fetcher) { fetcher_ = std::move(fetcher); }
    void setOpener(Opener opener) { opener_ = std::move(opener); }

    // Asks beforeNavigate, then loads (http) or opens (anything else). "about:blank" empties it.
    void navigate(const QString& url);
    // The address of the page shown.
    QString location() const { return index_ >= 0 ? history_[index_] : QString(); }
    bool loading() const { return !pending_.isEmpty(); }
    QString html() const;

    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ + 1 < history_.size(); }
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
    enum class Move { New, Stay, Back, Forward };
    void load(const QString& url, Move move);
    void show(const QString& url, const std::optional<std::string>& body, Move move, quint64 generation);

    struct Relay;
    std::shared_ptr<Relay> relay_;
    QTextBrowser* browser_;
    Fetcher fetcher_;
    Opener opener_;
    QStringList history_;
    int index_ = -1;
    QString pending_;
    quint64 generation_ = 0;
};

// The HTTP fetcher the program uses (platform/http; a URL without a port goes to
// platform::defaultHttpPort(), the service's). Redirects are not followed.
std::optional<std::string> FetchHttp(const std::string& url);

}  // namespace tn::ui
