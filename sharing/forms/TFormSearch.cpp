/*
 * Ties the peer search engine to its page. The constructor registers the page as the engine's view
 * and passes it the peer ports; the timer gets its interval but is not started here. Most page
 * requests are only appended to Recorded.
 */
#include "sharing/forms/TFormSearch.h"

#include <QLabel>
#include <QTimer>

#include "sharing/forms/PageShell.h"

namespace tn::forms {

TFormSearch* FormSearch = nullptr;

TFormSearch::TFormSearch(QWidget* parent) : QWidget(parent), Timer(new QTimer(this)) {
    setWindowTitle(QStringLiteral("SEARCH"));
    status_ = MakePageShell(this);
    Timer->setInterval(100);
    Search.view = this;
    Search.peerUdpPort = PeerUdpPort();
    Search.peerTcpPort = PeerTcpPort();
}

// Search outlives this body, as members are destroyed after it. Clearing the view last lets
// StopSearch still reach the page, but nothing later can call into a half-destroyed one.
TFormSearch::~TFormSearch() {
    Search.StopSearch();
    Search.view = nullptr;
}

void TFormSearch::SearchFor(const std::string& word) { Recorded.push_back("search " + word); }
void TFormSearch::SetKeyword(const std::string& word) { Recorded.push_back("keyword " + word); }
void TFormSearch::NavigateTo(const std::string& url) { Recorded.push_back("navigate " + url); }
void TFormSearch::NavigateHome(const std::string& token) { Recorded.push_back("home " + token); }
void TFormSearch::ReplaceBrowser() { Recorded.push_back("new browser"); }
void TFormSearch::RunParkedSearch() { Recorded.push_back("parked search"); }
void TFormSearch::FillResultRows() { ++ResultViewTicks; }
void TFormSearch::SetCompactColumns(int mode) { DisplayMode = mode; }

void TFormSearch::ShowUserCount(int count) { status_->setText(UserCountText(count)); }

}  // namespace tn::forms
