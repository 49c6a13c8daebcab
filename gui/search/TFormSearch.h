#pragma once
// The search page: the keyword box and the chart label on top, the service's web page in tab 0
// and one tab per search (at most six) with its results in a tree, and the status bar. It owns
// the program's peer search (datagram dispatch, answers, result intake, background re-queries,
// chart) and shows what it reports (SearchView). The engine has no tabs: the page keeps the
// result lists in its slots and tells the engine where the running one is.
//
// What the page needs of the program around it (the main window, the settings window, the
// session, the job queue) comes through SearchPageHooks; the transfer, library and player pages
// are reached through their global pointers. UI thread only.

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "sharing/PeerSearch.h"
#include "ui/TreeList.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace tn::ui {
class HtmlLabel;
class TabSet;
class WebView;
}  // namespace tn::ui

namespace tn::forms {

// The program around the page. Every call on the UI thread; the defaults do nothing.
class SearchPageHooks {
public:
    virtual ~SearchPageHooks() = default;
    // Shows the search page in the main window and repaints the caption.
    virtual void showSearchPage() {}
    // The settings window at its page "기타".
    virtual void showChartSettings() {}
    virtual bool loginWindowVisible() { return false; }
    // The status pop-up.
    virtual void showStatusFor(const std::string& message, const std::string& title, int ticks) {
        (void)message; (void)title; (void)ticks;
    }
    // The session's token and monitor address.
    virtual std::string token() { return {}; }
    virtual std::string monitorUrl() { return {}; }
    virtual void addJob(const std::string& command, const std::string& a1, const std::string& a2,
                        const std::string& a3) { (void)command; (void)a1; (void)a2; (void)a3; }
    // The search-speed setting's index (0..3).
    virtual int searchSpeedIndex() { return 1; }
    // Room on the disks of the cache and download folders.
    virtual bool freeSpaceOk() { return true; }
};

class TFormSearch : public QWidget, public sharing::SearchView, private ui::TreeListSource {
    Q_OBJECT
public:
    static constexpr int kTabs = 7;  // the web tab and six result tabs
    static constexpr int kMaxQueued = 1000;
    // The result tree's columns.
    enum Column { kFilename, kTitle, kArtist, kAlbum, kFilesize, kBitrate, kLength, kQuantity, kSpeed, kColumns };
    // A row's picture (index into the player's image list).
    static constexpr int kPictureResult = 3;
    static constexpr int kPictureTaken = 5;
    static constexpr int kPictureRole = Qt::UserRole + 1;

    explicit TFormSearch(QWidget* parent = nullptr);
    ~TFormSearch() override;

    sharing::PeerSearch Search;
    // The program around the page; null: none.
    void setHooks(SearchPageHooks* hooks);
    SearchPageHooks* Hooks;

    // ---- controls
    QLineEdit* EditKeyword;
    QPushButton* ButtonSearch;
    QWidget* Panel_Chart;
    ui::HtmlLabel* HTMLabel;
    ui::TabSet* AdvTabSet;
    QWidget* PanelWeb;
    ui::WebView* WebBrowser;
    QToolButton *SpeedButton_Back, *SpeedButton_Forward, *SpeedButton_Refresh, *SpeedButton_Stop,
        *SpeedButton_Home, *SpeedButton_Connect;
    QWidget* PanelResults;
    QToolButton *SpeedButton_Download, *SpeedButton_SongInfo, *SpeedButton_Surf, *SpeedButton_GoTo;
    QLineEdit* EditKeyword2;
    QPushButton* ButtonShowAllResults;
    ui::TreeList* cxTreeList_Results;
    QProgressBar* ProgressSearch;
    QLabel *PanelStatusAction, *PanelStatusFiles, *PanelStatusUsers;
    QMenu* PopupList;
    QAction *PMDownload, *PMSongInfo, *PMSurf, *PMGoTo, *PMSelectAll;
    QMenu* PopupColumns;
    QAction *PMShowTitle, *PMShowArtist, *PMShowAlbum, *PMShowFilesize, *PMShowBitrate, *PMShowLength,
        *PMShowQuantity, *PMShowSpeed;
    QTimer* Timer;  // 100 ms, on while a session runs

    // ---- window state
    struct ResultSlot {
        std::unique_ptr<sharing::ResultList> list;
        int topRow = 0;          // the tree's first visible row when the tab was left
        std::string subSearch;   // the tab's sub-search text (CP949)
    };
    std::array<ResultSlot, kTabs> Slots;  // tab i+1 shows slot i
    int RunningSlot = -1;
    int ShownCount = 0;
    int SearchCount = 0;
    bool SuppressSubSearch = false;
    int ProgressAnimation = -1;
    std::string HomeUrl;
    // "vu타기!" picks peers with it; tests seed it.
    std::mt19937 Random;

    // Settings the configuration window applies (ApplyColumnSettings) and saves.
    int DisplayMode = 0;
    std::array<bool, 7> ColumnVisible{true, true, false, false, true, true, true};  // Title .. Speed
    std::array<int, kColumns> ColumnWidth{243, 110, 86, 58, 58, 58, 58, 58, 58};
    bool QuantityVisible = false;

    // ---- called by other windows
    // Shows the page, stops a running search and searches the word as a link search ("Q2:").
    void SearchFor(const std::string& word);
    // Puts the word into the keyword box (a "sword" command before log-in).
    void SetKeyword(const std::string& word);
    // The keyword box's text as typed (CP949; a character CP949 has not becomes "?").
    std::string KeywordText() const;
    // Opens the URL (its first 255 characters) in the browser and selects the web tab.
    void NavigateTo(const std::string& url);
    // Opens HomeUrl followed by the session's token.
    void NavigateHome();
    // A new log-in replaces the page's browser with a fresh one.
    void ReplaceBrowser();
    // After log-in: the keyword a "sword" command left in the box, as a link search.
    void RunParkedSearch();
    void StopSearch();
    // Adds the rows of list from index `from` on (those the tab's sub-search lets through);
    // returns the list's count. Only the list the tree shows gets rows.
    int FillResultRows(sharing::ResultList* list, int from);
    // The main window's timer step: the rows that arrived for the running search, when its tab
    // is the one shown.
    void FillResultRows();
    void AddResultRow(SEARCHRECORD* record);
    sharing::ResultList* SelectedResultList() const;
    sharing::ResultList* ActiveResultList() const;
    int IndexOfResultList(const sharing::ResultList* list) const;
    void SetCompactColumns(int flag);
    // Applies ColumnVisible, QuantityVisible and ColumnWidth to the tree and the column menu.
    void ApplyColumnSettings();
    // This page's "접속자수: " panel; showUserCount (below) writes it on all three pages.
    void ShowUserCount(int count);
    // The chart label (the transfer page's timer hands it the chart's header text, CP949 HTML).
    void SetChartLabel(const std::string& html);
    // A click on a chart anchor (the label's or the transfer page's list box): searches the
    // chart word it names, as a link search.
    void SearchChartWord(const QString& href);

    // ---- tabs
    void OpenResultTab(const std::string& caption);
    void CloseResultTab(int slot);
    int UsedSlots() const { return tabCount() - 1; }

    // ---- the tree
    SEARCHRECORD* RecordOf(ui::RowId row) const;
    int PictureOf(ui::RowId row) const;
    ui::TreeListModel* ResultModel() const { return model_; }

    // SearchView
    void showProgress(int position) override;
    void setProgressMax(int maximum) override;
    void showStatusAction(const std::string& text) override;
    void resultsAdded(sharing::ResultList& list) override;
    void clearKeyword() override;
    void searchFinished() override;
    void searchStopped() override;
    // "접속자수: " in the search, library and transfer pages.
    void showUserCount(int count) override;
    void showStatusFor(const std::string& message, const std::string& title, int ticks) override;

public Q_SLOTS:
    void ButtonSearchClick();
    void EditKeywordKeyPress();
    void HTMLabelAnchorClick(const QString& anchor);
    void WebBrowserBeforeNavigate2(const QString& url, bool* cancel);
    void SpeedButton_BackClick();
    void SpeedButton_ForwardClick();
    void SpeedButton_RefreshClick();
    void SpeedButton_StopClick();
    void SpeedButton_HomeClick();
    void SpeedButton_ConnectClick();
    void AdvTabSetChange(int newTab);
    void AdvTabSetTabClose(int tab);
    // A double click on a row (0: none hit).
    void cxTreeList_ResultsDblClick(ui::RowId row);
    void SpeedButton_DownloadClick();
    void PMDownloadClick();
    void SpeedButton_SongInfoClick();
    void PMSongInfoClick();
    void SpeedButton_GoToClick();
    void SpeedButton_SurfClick();
    void ButtonShowAllResultsClick();
    void EditKeyword2Change();
    void EditKeyword2KeyDown();
    void EditKeyword2Exit();
    void PMShowColumnClick();
    // A right click: the column menu over the header, the list menu elsewhere.
    void cxTreeList_ResultsContextPopup(const QPoint& globalPos, bool onHeader);
    void PMSelectAllClick();
    void TimerTimer();
    // The window goes: the running search stops, every result list and its records are freed.
    void FormDestroy();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // TreeListSource
    QVariant cell(ui::RowId row, int column, int role) const override;

    void buildControls();
    void connectBrowser();
    int tabCount() const;
    int selectedSlot() const;
    void setFilesText(int count);
    // The running list's rows not shown yet, when its tab is the one shown.
    void showRunningRows();
    void clearTree();
    // Appends one row per record, in order.
    void addResultRows(const std::vector<SEARCHRECORD*>& records);
    void showResultList(int slot);
    void freeSlot(int slot);
    void setGoToShown(bool shown);
    void startBrowse(const std::string& keyword);
    void queueSelected();
    // The chart word an anchor names, as the peer sent it.
    std::string chartWordOf(const QString& href) const;
    void rememberTopRow();
    void syncColumnSettings();

    ui::TreeListModel* model_;
    QStackedWidget* pages_;
    struct RowInfo {
        SEARCHRECORD* record;
        int picture;
    };
    std::unordered_map<ui::RowId, RowInfo> rows_;
    // The list the tree shows rows of, and its slot (-1: the web tab).
    const sharing::ResultList* shownList_ = nullptr;
    int shownSlot_ = -1;
    // The exact bytes SetKeyword put into the box, while the box still shows them.
    std::string keywordBytes_;
    QString keywordShown_;
    bool applyingColumns_ = false;
};

extern TFormSearch* FormSearch;

}  // namespace tn::forms
