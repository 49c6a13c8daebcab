#pragma once
// The search page: owns the program's peer search (datagram dispatch, answers, result intake,
// chart). Until the page itself is built, what the main window and the session ask of it is
// recorded (Recorded) and the search engine runs without a view. UI thread only.

#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "sharing/PeerSearch.h"

class QLabel;
class QTimer;

namespace tn::forms {

class TFormSearch : public QWidget, public sharing::SearchView {
    Q_OBJECT
public:
    explicit TFormSearch(QWidget* parent = nullptr);
    ~TFormSearch() override;

    sharing::PeerSearch Search;
    QTimer* Timer;  // 100 ms, on while a session runs

    // Settings the configuration window applies and saves.
    int DisplayMode = 0;
    std::array<bool, 7> ColumnVisible{};  // Title, Artist, Album, Filesize, Bitrate, Length, Speed
    std::array<int, 9> ColumnWidth{};     // Filename .. Speed (Quantity at 7)
    bool QuantityVisible = false;
    bool ChartVisible = true;
    std::string WebHome;
    bool SearchEnabled = false;
    int SearchCount = 0;
    int ResultViewTicks = 0;

    // Until the page is built: the calls it received, in order ("search <word>", ...).
    std::vector<std::string> Recorded;

    void SearchFor(const std::string& word);
    void SetKeyword(const std::string& word);
    void NavigateTo(const std::string& url);
    void NavigateHome(const std::string& token);
    // A new log-in replaces the page's browser.
    void ReplaceBrowser();
    void RunParkedSearch();
    // The main window's timer step: show the rows that arrived for the running search.
    void FillResultRows();
    void SetCompactColumns(int mode);
    void ShowUserCount(int count);

    // SearchView
    void showUserCount(int count) override { ShowUserCount(count); }

private:
    QLabel* status_;
};

extern TFormSearch* FormSearch;

}  // namespace tn::forms
