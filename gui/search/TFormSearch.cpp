/*
 * Drives the song search page: a keyword or a peer's name starts a search, the answers gather in
 * one list per result tab, and picked rows become downloads. Starting opens a tab, which sets
 * RunningSlot, and hands that slot's list to Search; Search reports back through the page's view
 * methods, and searchFinished or searchStopped ends the run. Tab 0 is the web page, so slot n
 * belongs to tab n + 1. The tree shows one slot at a time through rows_, whose raw pointers into
 * that slot's list require clearing the tree before the list is freed.
 */
#include "gui/search/TFormSearch.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <utility>

#include "gui/library/TFormLibrary.h"
#include "gui/main/PageShell.h"
#include "gui/player/TFormPlayer.h"
#include "gui/transfer/TFormGive.h"
#include "platform/Net.h"
#include "sharing/CMP3Data.h"
#include "shell/AnsiText.h"
#include "shell/MainCommand.h"
#include "shell/PeerList.h"
#include "shell/Utility.h"
#include "ui/HtmlLabel.h"
#include "ui/Prompt.h"
#include "ui/TabSet.h"
#include "ui/Text.h"
#include "ui/WebView.h"

namespace tn::forms {

TFormSearch* FormSearch = nullptr;

namespace {

using ui::FromAnsi;
using ui::U;

// Counted in characters after decoding, not in the bytes of the incoming address.
constexpr int kMaxUrlChars = 255;
constexpr int kKeywordMaxLength = 64;
// A peer must share more than this many files to be picked by SpeedButton_SurfClick; exactly 100
// is not enough.
constexpr int kBrowseFileCount = 100;
// The search-speed setting's datagrams between pauses.
constexpr int kSpeeds[] = {15, 30, 45, 60};
// ColumnVisible's entries, in order: Title, Artist, Album, Filesize, Bitrate, Length, Speed.
constexpr int kFlagColumns[] = {TFormSearch::kTitle,   TFormSearch::kArtist, TFormSearch::kAlbum,
                                TFormSearch::kFilesize, TFormSearch::kBitrate, TFormSearch::kLength,
                                TFormSearch::kSpeed};
// Keywords that are only a file extension.
constexpr const char* kRefused[] = {"MP3", ".MP3", "AVI", ".AVI", "ASF", ".ASF", "WMV", ".WMV", "MPG", ".MPG", "MPEG", ".MPEG"};

// The initial chart label: its link opens the chart setting.
const char* const kChartLabel = "   <b>검색어 챠트 :</b>  <a href=\"{C}\">검색어 챠트 사용 설정하기</a>";

// A typed text in CP949; a character CP949 has not becomes "?", as the system's conversion does.
std::string ansiOfTyped(const QString& text) {
    // The whole text is tried first; the slower walk below runs when some character in it fails.
    // It goes by code point, so a character held as a surrogate pair becomes one "?" rather than
    // two.
    if (auto whole = ui::ToAnsi(text)) return *whole;
    std::string out;
    for (const uint c : text.toUcs4()) {
        const auto one = ui::ToAnsi(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
        out += one ? *one : std::string("?");
    }
    return out;
}

// Blanks and control characters cut off both ends.
std::string trimmed(const std::string& text) {
    // The bytes are compared as unsigned: with a signed char, CP949 bytes from 0x80 up would be
    // negative and be cut off as blanks. For "  abc\t" first stops at 2 and last at 5, giving
    // "abc"; a text of blanks alone ends with first equal to last and gives "".
    size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
    return text.substr(first, last - first);
}

// Commas go in from the right, so an insertion does not shift the places still to come: 1234567
// has 7 digits, gets one at 4 ("1234,567") and one at 1 ("1,234,567"). The sign is set aside first
// so that it is not counted as a digit.
std::string withThousands(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(size_t(i), 1, ',');
    return n < 0 ? "-" + digits : digits;
}

// The file name of a path as a peer names it (after the last "\", "/" or ":").
std::string fileNameOf(std::string_view path) {
    // A plain byte search is enough in CP949 text, since none of these three separators can be the
    // second byte of a two-byte character. A path that ends in a separator gives an empty name.
    const size_t cut = path.find_last_of("\\/:");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// A tab caption shows as written: "&" would make a mnemonic.
QString tabCaption(const std::string& caption) {
    QString text = FromAnsi(caption);
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

// The player's pictures the rows show: 3 a found song, 5 one queued for download.
QIcon rowPicture(int index) {
    // Both pictures are painted once, on the first call, and shared by the rows after that.
    // Keeping them inside the function also delays the pixmaps until the application object they
    // need exists. An index other than kPictureTaken gets the note.
    static const QIcon found = [] {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(40, 80, 160), 1.6));
        g.setBrush(QColor(70, 120, 210));
        g.drawEllipse(QRectF(2.5, 10, 5, 4));
        g.drawEllipse(QRectF(8.5, 8.5, 5, 4));
        g.drawLine(QPointF(7.4, 12), QPointF(7.4, 3));
        g.drawLine(QPointF(13.4, 10.5), QPointF(13.4, 1.5));
        g.drawLine(QPointF(7.4, 3), QPointF(13.4, 1.5));
        return QIcon(p);
    }();
    static const QIcon taken = [] {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(40, 150, 70));
        g.drawEllipse(QRectF(1, 1, 14, 14));
        g.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.drawPolyline(QPolygonF({QPointF(8, 3.5), QPointF(8, 11), QPointF(5, 8), QPointF(8, 11), QPointF(11, 8)}));
        return QIcon(p);
    }();
    return index == TFormSearch::kPictureTaken ? taken : found;
}

// The word must be upper-cased by the caller and has to match an entry whole: "MP3" is refused,
// "MP3 LOVE" is not.
bool isRefusedKeyword(const std::string& upper) {
    return std::any_of(std::begin(kRefused), std::end(kRefused), [&](const char* word) { return upper == word; });
}

// Two records name the same copy of a song at the same source.
bool sameSource(const SEARCHRECORD& a, const SEARCHRECORD& b) {
    // Compares by value because queueSelected works on copies, whose addresses differ from the
    // clicked record's. Taken is left out on purpose of the comparison, as the copies have it
    // reset.
    return a.Path == b.Path && a.PeerId == b.PeerId && a.Size == b.Size && a.BitrateText == b.BitrateText &&
           a.ResponseMs == b.ResponseMs;
}

// Flat text buttons along a tool bar, in order.
void speedButtons(QWidget* parent, QBoxLayout* bar,
                  std::initializer_list<std::pair<QToolButton**, const char*>> buttons) {
    // Each new button is handed back through the pointer it is paired with, so one list entry
    // settles its caption, its place in the bar and the member that holds it. The parent widget
    // owns the buttons.
    for (const auto& [button, caption] : buttons) {
        auto* b = new QToolButton(parent);
        b->setText(U(caption));
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        *button = b;
    }
}

// A page of the stack: a tool bar (bar) above what the column gets next.
QWidget* toolPanel(QStackedWidget* pages, QVBoxLayout*& column, QHBoxLayout*& bar) {
    // column and bar are results: the caller goes on filling them. The panel belongs to the stack,
    // and the bar's layout to the column.
    auto* panel = new QWidget(pages);
    column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    bar = new QHBoxLayout;
    column->addLayout(bar);
    pages->addWidget(panel);
    return panel;
}

QLabel* statusPanel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

// QProgressBar redraws itself at once when its value or range moves, and a redraw at once draws
// everything else the page has waiting (a refilled result tree) in the middle of the engine's
// call; here the bar is drawn with the rest of the page instead.
void quietly(QProgressBar* bar, const auto& change) {
    // The change runs at once, between the two switches, so the lambdas may capture locals by
    // reference.
    bar->setUpdatesEnabled(false);
    change();
    bar->setUpdatesEnabled(true);  // an update, not a redraw at once
}

// An unchanged value is skipped, which spares the bar a repaint on repeated reports. QProgressBar
// ignores a value outside its range, so where both move up the maximum has to be set first.
void setBarValue(QProgressBar* bar, int value) {
    if (bar->value() != value) quietly(bar, [&] { bar->setValue(value); });
}

void setBarMaximum(QProgressBar* bar, int maximum) {
    if (bar->maximum() != maximum) quietly(bar, [&] { bar->setMaximum(maximum); });
}

// One default-constructed object shared by pages without hooks of their own, so that calls through
// Hooks need no null test.
SearchPageHooks& noHooks() {
    static SearchPageHooks none;
    return none;
}

}  // namespace

TFormSearch::TFormSearch(QWidget* parent)
    : QWidget(parent),
      Hooks(&noHooks()),
      Random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())),
      model_(new ui::TreeListModel(this)) {
    // The order matters: ApplyColumnSettings works on the tree and menu items that buildControls
    // makes, and Search gets its view after the labels and bar it reports to exist.
    setWindowTitle(QStringLiteral("SEARCH"));
    buildControls();
    Search.view = this;
    Search.peerUdpPort = PeerUdpPort();
    Search.peerTcpPort = PeerTcpPort();
    ApplyColumnSettings();
}

TFormSearch::~TFormSearch() { FormDestroy(); }

// Takes the page apart from the outside in. The search is stopped while the view is still
// attached, because stopping ends in searchStopped, which writes to the widgets. The tree is
// emptied and the engine's list pointer dropped before the slots release the lists both of them
// point into.
void TFormSearch::FormDestroy() {
    Search.StopSearch();
    Search.view = nullptr;
    model_->setSource(nullptr);
    clearTree();
    shownList_ = nullptr;
    shownSlot_ = -1;
    Search.SetRunningList(nullptr);
    for (ResultSlot& slot : Slots) slot = ResultSlot{};
}

void TFormSearch::buildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 2);
    outer->setSpacing(3);

    // ---- top bar: keyword, button, chart label
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(U("P2P 검색 :"), this));
    EditKeyword = new QLineEdit(this);
    EditKeyword->setMaxLength(kKeywordMaxLength);
    EditKeyword->setFixedWidth(180);
    top->addWidget(EditKeyword);
    ButtonSearch = new QPushButton(U("찾아줘!"), this);
    ButtonSearch->setEnabled(false);  // until logged in
    top->addWidget(ButtonSearch);
    Panel_Chart = new QWidget(this);
    auto* chart = new QHBoxLayout(Panel_Chart);
    chart->setContentsMargins(0, 0, 0, 0);
    HTMLabel = new ui::HtmlLabel(Panel_Chart);
    HTMLabel->setHtml(U(kChartLabel));
    chart->addWidget(HTMLabel, 1);
    top->addWidget(Panel_Chart, 1);
    outer->addLayout(top);

    // ---- tabs
    AdvTabSet = new ui::TabSet(this);
    // This tab takes index 0 before the bar's signals are connected further down, so adding it
    // does not run AdvTabSetChange.
    AdvTabSet->addTab(U("홈페이지"), false);
    outer->addWidget(AdvTabSet);

    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_, 1);

    // ---- the web page
    QVBoxLayout* web;
    QHBoxLayout* webBar;
    PanelWeb = toolPanel(pages_, web, webBar);
    speedButtons(PanelWeb, webBar,
                 {{&SpeedButton_Back, "뒤로"},
                  {&SpeedButton_Forward, "앞으로"},
                  {&SpeedButton_Refresh, "새로고침"},
                  {&SpeedButton_Stop, "중지"},
                  {&SpeedButton_Home, "홈페이지"},
                  {&SpeedButton_Connect, "접속하기"}});
    SpeedButton_Connect->hide();
    webBar->addStretch(1);
    WebBrowser = new ui::WebView(PanelWeb);
    WebBrowser->setServicePort(platform::defaultHttpPort());
    web->addWidget(WebBrowser, 1);

    // ---- the results
    QVBoxLayout* results;
    QHBoxLayout* resultBar;
    PanelResults = toolPanel(pages_, results, resultBar);
    speedButtons(PanelResults, resultBar,
                 {{&SpeedButton_Download, "듣기"},
                  {&SpeedButton_SongInfo, "가사정보"},
                  {&SpeedButton_Surf, "vu타기!"},
                  {&SpeedButton_GoTo, "놀러가기!"}});
    resultBar->addStretch(1);
    resultBar->addWidget(new QLabel(U("결과 내 검색 :"), PanelResults));
    EditKeyword2 = new QLineEdit(PanelResults);
    EditKeyword2->setFixedWidth(140);
    // QLineEdit has no signal for every loss of focus, so eventFilter watches for it and calls
    // EditKeyword2Exit.
    EditKeyword2->installEventFilter(this);
    resultBar->addWidget(EditKeyword2);
    ButtonShowAllResults = new QPushButton(U("모든결과"), PanelResults);
    resultBar->addWidget(ButtonShowAllResults);
    cxTreeList_Results = new ui::TreeList(PanelResults);
    model_->setFlat(true);
    // The order here must agree with the column constants that cell() switches on and the column
    // settings index by; a column moved in one place alone would show another's data.
    model_->setColumns({
        {U("파일이름"), Qt::AlignLeft | Qt::AlignVCenter, 243},
        {U("제목"), Qt::AlignLeft | Qt::AlignVCenter, 110},
        {U("가수"), Qt::AlignLeft | Qt::AlignVCenter, 86},
        {U("앨범"), Qt::AlignLeft | Qt::AlignVCenter, 58},
        {U("크기"), Qt::AlignRight | Qt::AlignVCenter, 58},
        {U("음질"), Qt::AlignRight | Qt::AlignVCenter, 58},
        {U("시간"), Qt::AlignRight | Qt::AlignVCenter, 58},
        {U("갯수"), Qt::AlignRight | Qt::AlignVCenter, 58},
        {U("속도"), Qt::AlignRight | Qt::AlignVCenter, 58},
    });
    // The model holds no texts of its own here: it asks this page's cell() for them by row id.
    model_->setSource(this);
    cxTreeList_Results->setTreeModel(model_);
    cxTreeList_Results->setRootIsDecorated(false);
    cxTreeList_Results->setMultiSelect(true);
    cxTreeList_Results->setRowSelect(true);
    // Its hint, like every page's, is not shown: the program starts with hints off.
    cxTreeList_Results->setAccessibleDescription(U("검색된 결과가 표시되는 곳입니다."));
    results->addWidget(cxTreeList_Results, 1);
    pages_->setCurrentWidget(PanelWeb);

    // ---- status bar
    auto* status = new QHBoxLayout;
    ProgressSearch = new QProgressBar(this);
    ProgressSearch->setTextVisible(false);
    ProgressSearch->setFixedWidth(150);
    ProgressSearch->setMaximumHeight(16);
    ProgressSearch->setValue(0);
    status->addWidget(ProgressSearch);
    PanelStatusAction = statusPanel(QString(), this);
    PanelStatusFiles = statusPanel(U("파일수: 0"), this);
    PanelStatusUsers = statusPanel(UserCountText(0), this);
    status->addWidget(PanelStatusAction, 1);
    status->addWidget(PanelStatusFiles, 1);
    status->addWidget(PanelStatusUsers, 1);
    outer->addLayout(status);

    // ---- menus
    PopupList = new QMenu(this);
    PMDownload = PopupList->addAction(U("듣기"));
    PMSongInfo = PopupList->addAction(U("가사정보"));
    PMSurf = PopupList->addAction(U("vu타기!"));
    PMGoTo = PopupList->addAction(U("놀러가기!"));
    PMSelectAll = PopupList->addAction(U("모두선택"));
    PopupColumns = new QMenu(this);
    // Listens to triggered, not toggled: setChecked from code does not emit triggered, so
    // ApplyColumnSettings and SetCompactColumns can update the ticks without running
    // PMShowColumnClick.
    auto column = [this](const char* caption) {
        QAction* a = PopupColumns->addAction(U(caption));
        a->setCheckable(true);
        a->setChecked(true);
        connect(a, &QAction::triggered, this, &TFormSearch::PMShowColumnClick);
        return a;
    };
    PMShowTitle = column("제목");
    PMShowArtist = column("가수");
    PMShowAlbum = column("앨범");
    PMShowFilesize = column("크기");
    PMShowBitrate = column("음질");
    PMShowLength = column("시간");
    PMShowQuantity = column("갯수");
    PMShowSpeed = column("속도");

    Timer = new QTimer(this);
    // Sets the pace only; the timer is not started here.
    Timer->setInterval(100);

    // ---- handlers
    connect(ButtonSearch, &QPushButton::clicked, this, &TFormSearch::ButtonSearchClick);
    connect(EditKeyword, &QLineEdit::returnPressed, this, &TFormSearch::EditKeywordKeyPress);
    connect(HTMLabel, &ui::HtmlLabel::anchorClicked, this, &TFormSearch::HTMLabelAnchorClick);
    connect(SpeedButton_Back, &QToolButton::clicked, this, &TFormSearch::SpeedButton_BackClick);
    connect(SpeedButton_Forward, &QToolButton::clicked, this, &TFormSearch::SpeedButton_ForwardClick);
    connect(SpeedButton_Refresh, &QToolButton::clicked, this, &TFormSearch::SpeedButton_RefreshClick);
    connect(SpeedButton_Stop, &QToolButton::clicked, this, &TFormSearch::SpeedButton_StopClick);
    connect(SpeedButton_Home, &QToolButton::clicked, this, &TFormSearch::SpeedButton_HomeClick);
    connect(SpeedButton_Connect, &QToolButton::clicked, this, &TFormSearch::SpeedButton_ConnectClick);
    connect(AdvTabSet, &QTabBar::currentChanged, this, &TFormSearch::AdvTabSetChange);
    connect(AdvTabSet, &QTabBar::tabCloseRequested, this, &TFormSearch::AdvTabSetTabClose);
    connect(cxTreeList_Results, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { cxTreeList_ResultsDblClick(model_->idOf(index)); });
    connect(cxTreeList_Results, &ui::TreeList::rowMenuRequested, this,
            [this](const QPoint& at, ui::RowId) { cxTreeList_ResultsContextPopup(at, false); });
    connect(cxTreeList_Results, &ui::TreeList::headerMenuRequested, this,
            [this](const QPoint& at, int) { cxTreeList_ResultsContextPopup(at, true); });
    // Keeps the saved widths up to date as the user drags a header. While ApplyColumnSettings runs
    // the flag blocks this, since each width it sets would otherwise copy a half-applied layout
    // back over the settings still to be applied.
    connect(cxTreeList_Results->header(), &QHeaderView::sectionResized, this, [this] {
        if (!applyingColumns_) syncColumnSettings();
    });
    connect(SpeedButton_Download, &QToolButton::clicked, this, &TFormSearch::SpeedButton_DownloadClick);
    connect(PMDownload, &QAction::triggered, this, &TFormSearch::PMDownloadClick);
    connect(SpeedButton_SongInfo, &QToolButton::clicked, this, &TFormSearch::SpeedButton_SongInfoClick);
    connect(PMSongInfo, &QAction::triggered, this, &TFormSearch::PMSongInfoClick);
    connect(SpeedButton_GoTo, &QToolButton::clicked, this, &TFormSearch::SpeedButton_GoToClick);
    connect(PMGoTo, &QAction::triggered, this, &TFormSearch::SpeedButton_GoToClick);
    connect(SpeedButton_Surf, &QToolButton::clicked, this, &TFormSearch::SpeedButton_SurfClick);
    connect(PMSurf, &QAction::triggered, this, &TFormSearch::SpeedButton_SurfClick);
    connect(PMSelectAll, &QAction::triggered, this, &TFormSearch::PMSelectAllClick);
    connect(ButtonShowAllResults, &QPushButton::clicked, this, &TFormSearch::ButtonShowAllResultsClick);
    connect(EditKeyword2, &QLineEdit::textChanged, this, &TFormSearch::EditKeyword2Change);
    connect(Timer, &QTimer::timeout, this, &TFormSearch::TimerTimer);
    connectBrowser();
}

void TFormSearch::connectBrowser() {
    // The handler answers through the bool pointer, so it must have run by the time the signal
    // returns; a queued call would come too late to cancel anything.
    connect(WebBrowser, &ui::WebView::beforeNavigate, this, &TFormSearch::WebBrowserBeforeNavigate2,
            Qt::DirectConnection);
}

void TFormSearch::setHooks(SearchPageHooks* hooks) { Hooks = hooks ? hooks : &noHooks(); }

// ---- called by other windows ------------------------------------------------------------------

void TFormSearch::SearchFor(const std::string& word) {
    // The running search is stopped before the click is imitated, because ButtonSearchClick during
    // a search means "stop" and would start nothing. NextSearchIsQ2 is set ahead of the click
    // since the search begins inside it.
    Hooks->showSearchPage();
    StopSearch();
    SetKeyword(word);
    Search.NextSearchIsQ2 = true;
    ButtonSearchClick();
}

void TFormSearch::SetKeyword(const std::string& word) {
    // Keeps the word's bytes beside the text shown for them. The shown text is read back from the
    // field rather than taken from the conversion, because the field cuts it at kKeywordMaxLength
    // and KeywordText compares against what the field really holds.
    EditKeyword->setText(FromAnsi(word));
    keywordBytes_ = word;
    keywordShown_ = EditKeyword->text();
}

// The kept bytes count as long as the field still shows what SetKeyword put there; this also means
// a word longer than the field's limit is searched whole. Once the user edits the text, the
// comparison fails and the typed text is converted instead.
std::string TFormSearch::KeywordText() const {
    // Peers' words may hold bytes no character stands for: they are searched as they came.
    if (!keywordBytes_.empty() && EditKeyword->text() == keywordShown_) return keywordBytes_;
    return ansiOfTyped(EditKeyword->text());
}

void TFormSearch::NavigateTo(const std::string& url) {
    // The cut comes after decoding, so it cannot split a two-byte CP949 character.
    WebBrowser->navigate(FromAnsi(url).left(kMaxUrlChars));
    AdvTabSet->setCurrentIndex(0);
}

void TFormSearch::NavigateHome() { WebBrowser->navigate(FromAnsi(HomeUrl + Hooks->token())); }

void TFormSearch::ReplaceBrowser() {
    // The new view takes the old one's place in the layout before the old one is deleted.
    // connectBrowser comes last because it connects whatever WebBrowser points to; the tool
    // buttons go through that member too and need no new connection. The old view is deleted at
    // once, so this must not be called from one of its own signals.
    auto* fresh = new ui::WebView(PanelWeb);
    fresh->setServicePort(platform::defaultHttpPort());
    delete PanelWeb->layout()->replaceWidget(WebBrowser, fresh);  // the old view's layout item
    delete WebBrowser;
    WebBrowser = fresh;
    connectBrowser();
}

void TFormSearch::RunParkedSearch() {
    Hooks->showSearchPage();
    // Tested before StopSearch, which disables the button itself. The keyword is whatever the
    // field holds at this moment.
    if (!ButtonSearch->isEnabled()) return;
    StopSearch();
    Search.NextSearchIsQ2 = true;
    ButtonSearchClick();
}

void TFormSearch::StopSearch() {
    // The button stays disabled while the stop is under way, which also makes EditKeywordKeyPress
    // ignore Enter; searchStopped enables it again.
    ButtonSearch->setEnabled(false);
    Search.StopSearch();  // ends in searchStopped
}

void TFormSearch::ShowUserCount(int count) { PanelStatusUsers->setText(UserCountText(count)); }

// The engine's report, passed on to the library and transfer pages when they exist; ShowUserCount
// alone changes this page's label.
void TFormSearch::showUserCount(int count) {
    ShowUserCount(count);
    if (FormLibrary) FormLibrary->ShowUserCount(count);
    if (FormGive) FormGive->ShowUserCount(count);
}

void TFormSearch::SetChartLabel(const std::string& html) { HTMLabel->setHtml(FromAnsi(html)); }

// Finds the chart entry whose decoded form equals the link and returns its original bytes. If two
// entries decode alike the first one wins; a link that matches none is converted like typed text.
std::string TFormSearch::chartWordOf(const QString& href) const {
    // The anchor carries the word as displayed; the chart holds the bytes a peer sent.
    for (const auto& slot : Search.Chart.TopWords())
        if (!slot.word.empty() && FromAnsi(slot.word) == href) return slot.word;
    return ansiOfTyped(href);
}

void TFormSearch::SearchChartWord(const QString& href) { SearchFor(chartWordOf(href)); }

// ---- starting and stopping ---------------------------------------------------------------------

void TFormSearch::ButtonSearchClick() {
    // The same button starts and stops, so a running search is dealt with before the keyword is
    // even looked at.
    if (EditKeyword->isEnabled() && EditKeyword->isVisible()) EditKeyword->setFocus();
    if (Search.Searching()) {
        StopSearch();
        return;
    }
    setBarValue(ProgressSearch, 0);
    ShownCount = 0;
    const std::string text = KeywordText();
    // Two forms are used from here on: the trimmed keyword is what gets searched, while the text
    // as entered names the tab and goes into the extension test, the ban-word test and the monitor
    // job.
    const std::string keyword = trimmed(text);
    if (keyword.empty()) {
        ui::MessageBox(this, "search-keyword-empty", U("검색어를 입력하셔야 합니다."));
        return;
    }
    const std::string upper = platform::asciiUpper(text);
    if (isRefusedKeyword(upper)) {
        ui::MessageBox(this, "search-keyword-extension", U("파일확장자는 검색어로 쓰실 수 없습니다."));
        return;
    }
    // The targets are gathered first because their number becomes the bar's maximum below.
    // OpenResultTab has to come before StartSearch, as it creates the list and sets the
    // RunningSlot that StartSearch is given.
    Search.FillTargets();
    OpenResultTab(text);
    ++SearchCount;
    ButtonSearch->setText(U("그만!"));
    PanelStatusAction->setText(U("검색중"));
    setBarMaximum(ProgressSearch, static_cast<int>(Search.Targets().size()));
    // An index outside the table is pulled to its nearest end: -1 gives 15 and 7 gives 60.
    const int speed = kSpeeds[std::clamp(Hooks->searchSpeedIndex(), 0, 3)];
    // A banned word is not turned away: its tab still opens and the engine is told not to send.
    const bool send = !Search.Chart.ContainsBanWord(upper);
    // On failure searchStopped undoes what was set up above: the button's caption, the status text
    // and RunningSlot. The tab that was opened stays.
    if (!Search.StartSearch(keyword, Slots[size_t(RunningSlot)].list.get(), speed, send)) searchStopped();
    const std::string monitor = Hooks->monitorUrl();
    if (!monitor.empty()) Hooks->addJob("MONITOR", "SEARCH|" + text, "", "");
}

void TFormSearch::EditKeywordKeyPress() {
    // A disabled button means that the page is not ready or a stop is in progress, and Enter must
    // not get round it. Unlike the searches started from links, one typed here clears
    // NextSearchIsQ2.
    if (!ButtonSearch->isEnabled()) return;
    Search.NextSearchIsQ2 = false;
    ButtonSearchClick();
}

void TFormSearch::HTMLabelAnchorClick(const QString& anchor) {
    // This anchor is the chart label's own link to the settings; any other is taken as a chart
    // word to search for.
    if (anchor == QLatin1String("{C}")) {
        Hooks->showChartSettings();
        return;
    }
    StopSearch();
    SetKeyword(chartWordOf(anchor));
    Search.NextSearchIsQ2 = true;
    ButtonSearchClick();
}

// Searches for a peer's files by its name in square brackets. Those brackets also become the first
// character of the tab's caption, by which AdvTabSetChange later recognises a browse. The field
// and its kept bytes are cleared together so that no earlier keyword is left to search.
void TFormSearch::startBrowse(const std::string& keyword) {
    StopSearch();
    EditKeyword->clear();
    keywordBytes_.clear();
    setBarValue(ProgressSearch, 0);
    ShownCount = 0;
    OpenResultTab(keyword);
    ++SearchCount;
    ButtonSearch->setText(U("그만!"));
    PanelStatusAction->setText(U("검색중"));
    setBarMaximum(ProgressSearch, static_cast<int>(Search.Targets().size()));
    if (!Search.StartSearch(keyword, Slots[size_t(RunningSlot)].list.get(), kSpeeds[1])) {
        searchStopped();
        return;
    }
    // From 0 on TimerTimer sweeps the bar; at -1 it leaves the bar alone. Set after StartSearch
    // has succeeded, so a failed start leaves no animation running.
    ProgressAnimation = 0;
}

void TFormSearch::SpeedButton_GoToClick() {
    const SEARCHRECORD* record = RecordOf(cxTreeList_Results->currentRow());
    if (!record) {
        ui::MessageBox(this, "browse-no-file", U("파일을 선택하셔야 합니다."));
        return;
    }
    // A locker record, or one without a peer name, has no peer whose files could be listed.
    if (record->PeerId.empty() || sharing::IsLockerRecord(*record)) return;
    startBrowse("[" + record->PeerId + "]");
}

void TFormSearch::SpeedButton_SurfClick() {
    // Draws peers at random, as many times as there are peers, and takes the first with enough
    // files. A peer can be drawn twice, so with 3 peers and 3 draws a suitable one may be missed
    // and nothing happens. With no peers the loop is not entered, which also keeps the
    // distribution from getting the invalid range 0 to -1.
    const CPIDList* peers = Search.peers;
    const int count = peers ? peers->GetCount() : 0;
    for (int attempt = 0; attempt < count; ++attempt) {
        const PeerRecord* peer = peers->GetItem(std::uniform_int_distribution<int>(0, count - 1)(Random));
        if (peer && peer->GetFileCount() > kBrowseFileCount) {
            startBrowse("[" + peer->GetName() + "]");
            return;
        }
    }
}

// ---- what the engine reports ---------------------------------------------------------------------

void TFormSearch::showProgress(int position) { setBarValue(ProgressSearch, position); }

void TFormSearch::setProgressMax(int maximum) { setBarMaximum(ProgressSearch, maximum); }

void TFormSearch::showStatusAction(const std::string& text) { PanelStatusAction->setText(FromAnsi(text)); }

void TFormSearch::resultsAdded(sharing::ResultList& list) {
    // ShownCount is how many of the list's records have been looked at, not how many rows the tree
    // has. With 40 records of which 12 pass the sub-search it is 40, and 5 new answers are read
    // from index 40 to 44.
    if (&list != SelectedResultList()) return;  // the tab shows them when it is chosen
    setFilesText(static_cast<int>(list.size()));
    ShownCount = FillResultRows(&list, ShownCount);
}

void TFormSearch::clearKeyword() {
    EditKeyword->clear();
    keywordBytes_.clear();
}

void TFormSearch::searchFinished() {
    ButtonSearch->setText(U("찾아줘!"));
    // A browse was animating the bar, so it is left full. The maximum goes first: with a smaller
    // one still in force the value 100 would be ignored.
    if (ProgressAnimation != -1) {
        ProgressAnimation = -1;
        setBarMaximum(ProgressSearch, 100);
        setBarValue(ProgressSearch, 100);
    }
    // Answers that came after the main window's last look are shown too.
    showRunningRows();
    // Cleared after showRunningRows, which needs it to find the list.
    RunningSlot = -1;
}

void TFormSearch::showRunningRows() {
    // Does nothing when another tab is in front; showResultList reads the whole list when the
    // running tab is chosen again.
    if (RunningSlot < 0 || RunningSlot != selectedSlot()) return;
    if (sharing::ResultList* list = Slots[size_t(RunningSlot)].list.get()) {
        setFilesText(static_cast<int>(list->size()));
        ShownCount = FillResultRows(list, ShownCount);
    }
}

void TFormSearch::searchStopped() {
    // The late rows are added while RunningSlot still names their slot. The rest is set without
    // asking how far the search had got, so this also serves as the clean-up for a start that
    // failed.
    showRunningRows();
    ButtonSearch->setEnabled(true);
    ButtonSearch->setText(U("찾아줘!"));
    PanelStatusAction->setText(U("검색완료"));
    setBarValue(ProgressSearch, 0);
    RunningSlot = -1;
    // A browse whose finishing step never came (the wait gave up) animates no more.
    ProgressAnimation = -1;
}

void TFormSearch::showStatusFor(const std::string& message, const std::string& title, int ticks) {
    Hooks->showStatusFor(message, title, ticks);
}

// ---- tabs ----------------------------------------------------------------------------------------

int TFormSearch::tabCount() const { return AdvTabSet->count(); }

// The web page's tab gives -1 and a bar with no current tab -2, so callers must check the range
// before indexing Slots.
int TFormSearch::selectedSlot() const { return AdvTabSet->currentIndex() - 1; }

// Null for the web page, for a slot not in use and for a slot without a list.
sharing::ResultList* TFormSearch::SelectedResultList() const {
    const int slot = selectedSlot();
    return slot >= 0 && slot < UsedSlots() ? Slots[size_t(slot)].list.get() : nullptr;
}

// The list being filled now, whether or not its tab is in front; null when no search runs.
sharing::ResultList* TFormSearch::ActiveResultList() const {
    return Search.Searching() && RunningSlot >= 0 && RunningSlot < UsedSlots() ? Slots[size_t(RunningSlot)].list.get()
                                                                              : nullptr;
}

int TFormSearch::IndexOfResultList(const sharing::ResultList* list) const {
    if (!list) return -1;
    for (int i = 0; i < UsedSlots(); ++i)
        if (Slots[size_t(i)].list.get() == list) return i;
    return -1;
}

// Frees one slot and moves the later ones down to close the gap. Does not adjust RunningSlot; that
// is left to the callers, each of which does it beside this call.
void TFormSearch::freeSlot(int slot) {
    ResultSlot& s = Slots[size_t(slot)];
    if (s.list && s.list.get() == shownList_) {
        clearTree();
        shownList_ = nullptr;
        shownSlot_ = -1;
    }
    // A search that outlived its stop must find no list to write into.
    if (s.list && Search.RunningList() == s.list.get()) Search.SetRunningList(nullptr);
    s.list.reset();
    // Moving a slot moves the pointer, not the list, so shownList_ and the engine's list pointer
    // stay valid for the slots that shift; just the indexes change. With slot 1 freed, a
    // shownSlot_ of 3 becomes 2.
    for (size_t i = size_t(slot); i + 1 < Slots.size(); ++i) Slots[i] = std::move(Slots[i + 1]);
    Slots.back() = ResultSlot{};
    if (shownSlot_ > slot) --shownSlot_;
}

void TFormSearch::OpenResultTab(const std::string& caption) {
    // With the bar full, the oldest result tab, tab 1 with slot 0, gives way to the new one.
    if (tabCount() >= kTabs) {
        {
            // Removing a tab can change the current one, and AdvTabSetChange must not run while
            // the bar has already dropped the tab and Slots has not.
            const QSignalBlocker quiet(AdvTabSet);
            AdvTabSet->removeTab(1);
        }
        freeSlot(0);
        if (RunningSlot > 0) --RunningSlot;
    }
    const int tab = AdvTabSet->addTab(tabCaption(caption), true);
    const int slot = tab - 1;
    ResultSlot& s = Slots[size_t(slot)];
    s.list = std::make_unique<sharing::ResultList>();
    s.topRow = 0;
    s.subSearch.clear();
    RunningSlot = slot;
    // The bar signals a change when the index really moves, so if it already stands on the new tab
    // the handler is called by hand; otherwise the tree would go on showing the earlier list.
    if (AdvTabSet->currentIndex() == tab)
        AdvTabSetChange(tab);
    else
        AdvTabSet->setCurrentIndex(tab);
    // The empty case is tested first because front() on an empty string is undefined.
    setGoToShown(caption.empty() || caption.front() != '[');
}

void TFormSearch::CloseResultTab(int slot) {
    if (slot < 0 || slot >= UsedSlots()) return;
    // Stopping comes before the slot is freed: it ends in searchStopped, which reads the running
    // list once more and then sets RunningSlot to -1.
    if (slot == RunningSlot && Search.Searching()) StopSearch();
    // Follows the shift that freeSlot is about to make: closing slot 1 while slot 3 runs leaves
    // the search in slot 2.
    if (RunningSlot >= 0 && slot < RunningSlot) --RunningSlot;
    freeSlot(slot);
    {
        // The handler is kept silent here and called below if needed, once the bar and the slots
        // agree again.
        const QSignalBlocker quiet(AdvTabSet);
        AdvTabSet->removeTab(slot + 1);
    }
    if (tabCount() == 1) {
        setFilesText(0);
        clearTree();
    }
    // Show the tab the bar chose, unless the tree already shows it.
    const int current = AdvTabSet->currentIndex();
    // freeSlot has already moved shownSlot_ along. If slot 3 is shown and slot 1 closes,
    // shownSlot_ is 2 and the current tab is 3, so 3 - 1 matches and the tree keeps its rows,
    // selection and scroll position.
    if (current <= 0 || current - 1 != shownSlot_) AdvTabSetChange(current);
}

void TFormSearch::AdvTabSetTabClose(int tab) { CloseResultTab(tab - 1); }

// Saved as a position and not as a row id, because the rows are appended afresh when the tab is
// shown again. A negative position, as from a tree without a top row, is stored as 0.
void TFormSearch::rememberTopRow() {
    if (shownSlot_ < 0 || shownSlot_ >= UsedSlots()) return;
    Slots[size_t(shownSlot_)].topRow = std::max(0, model_->positionOf(cxTreeList_Results->topRow()));
}

void TFormSearch::AdvTabSetChange(int newTab) {
    // Must come first: it reads the tree, which still holds the rows of the tab being left, and
    // files the position under shownSlot_ rather than under the new tab.
    rememberTopRow();
    const int slot = newTab - 1;
    if (slot < 0 || slot >= UsedSlots()) {
        pages_->setCurrentWidget(PanelWeb);
        clearTree();
        shownList_ = nullptr;
        shownSlot_ = -1;
        return;
    }
    pages_->setCurrentWidget(PanelResults);
    {
        // setText makes the field emit textChanged; without the flag EditKeyword2Change would take
        // the restored term for typing, and fill the tree once more before showResultList does.
        SuppressSubSearch = true;
        EditKeyword2->setText(FromAnsi(Slots[size_t(slot)].subSearch));
        SuppressSubSearch = false;
    }
    if (Slots[size_t(slot)].list) {
        setFilesText(static_cast<int>(Slots[size_t(slot)].list->size()));
        showResultList(slot);
    } else {
        setFilesText(0);
        clearTree();
        shownList_ = nullptr;
        shownSlot_ = -1;
    }
    // Browsing a peer from a list that already came from browsing one is not offered, so a caption
    // that opens with a bracket hides the button.
    setGoToShown(!AdvTabSet->tabText(newTab).startsWith(QLatin1Char('[')));
}

void TFormSearch::showResultList(int slot) {
    ResultSlot& s = Slots[size_t(slot)];
    // shownList_ has to be set before the fill, since FillResultRows adds no rows for a list that
    // is not the shown one. The old rows go first because their ids belong to the former list.
    clearTree();
    shownList_ = s.list.get();
    shownSlot_ = slot;
    const int count = FillResultRows(s.list.get(), 0);
    // The tree now shows every row of the list: later ones are added from here.
    if (slot == RunningSlot) ShownCount = count;
    // The saved position may lie past the end, for instance when fewer rows pass the filter now;
    // then the first row goes on top, and an empty tree is left as it is.
    ui::RowId top = model_->childAt(0, s.topRow);
    if (!top) top = model_->childAt(0, 0);
    if (top) cxTreeList_Results->setTopRow(top);
}

void TFormSearch::setGoToShown(bool shown) {
    SpeedButton_GoTo->setVisible(shown);
    PMGoTo->setEnabled(shown);
}

void TFormSearch::setFilesText(int count) { PanelStatusFiles->setText(U("파일수: ") + QString::number(count)); }

// ---- the tree ------------------------------------------------------------------------------------

void TFormSearch::clearTree() {
    // Both halves go together: the model knows the row ids, rows_ the record behind each.
    model_->clear();
    rows_.clear();
}

// Adds rows for the records from index from on that pass the slot's sub-search. Returns the list's
// full size, not the number of rows added, so that the caller can pass it as from the next time
// and no record is tested twice or skipped.
int TFormSearch::FillResultRows(sharing::ResultList* list, int from) {
    if (!list) return 0;
    const int count = static_cast<int>(list->size());
    if (list != shownList_) return count;
    const int slot = IndexOfResultList(list);
    std::string term;
    if (slot >= 0 && !Slots[size_t(slot)].subSearch.empty())
        term = sharing::NormalizeSearchText(platform::asciiUpper(Slots[size_t(slot)].subSearch));
    std::vector<SEARCHRECORD*> passing;
    for (int i = std::max(from, 0); i < count; ++i) {
        SEARCHRECORD* record = (*list)[size_t(i)].get();
        if (!term.empty()) {
            // The term and the text go through the same normalising, so they compare alike. The
            // blanks keep the last word of one field from running into the first of the next,
            // which matters as the match is made at word starts. The album is not part of the
            // text.
            const std::string text =
                fileNameOf(record->Path) + " " + record->Title + " " + record->Artist + " ";
            if (!sharing::WordStartMatch(sharing::NormalizeSearchText(text), term)) continue;
        }
        passing.push_back(record);
    }
    addResultRows(passing);
    return count;
}

void TFormSearch::FillResultRows() {
    // A catch-up for callers that have no list at hand: it acts when the running search's tab is
    // the one in front, and picks up at ShownCount.
    sharing::ResultList* running = ActiveResultList();
    if (!running || running != SelectedResultList()) return;
    setFilesText(static_cast<int>(running->size()));
    ShownCount = FillResultRows(running, ShownCount);
}

void TFormSearch::AddResultRow(SEARCHRECORD* record) { addResultRows({record}); }

void TFormSearch::addResultRows(const std::vector<SEARCHRECORD*>& records) {
    if (records.empty()) return;
    // The update bracket stays open until rows_ is filled, so the view is told of a finished
    // batch. If the first id is 41, three records get 41, 42 and 43. The picture follows Taken, so
    // a song queued earlier keeps its mark when the tree is rebuilt.
    cxTreeList_Results->beginUpdate();
    // One insertion for them all: the rows' ids follow the first.
    const ui::RowId first = model_->appendRows(0, static_cast<int>(records.size()));
    for (size_t i = 0; i < records.size(); ++i)
        rows_[first + i] = {records[i], records[i]->Taken ? kPictureTaken : kPictureResult};
    cxTreeList_Results->endUpdate();
}

// Null for an id the tree does not hold, such as 0 for no row. The record belongs to the slot's
// list and must not be kept beyond freeSlot.
SEARCHRECORD* TFormSearch::RecordOf(ui::RowId row) const {
    const auto it = rows_.find(row);
    return it == rows_.end() ? nullptr : it->second.record;
}

int TFormSearch::PictureOf(ui::RowId row) const {
    const auto it = rows_.find(row);
    return it == rows_.end() ? -1 : it->second.picture;
}

// Looks the record up at each request, so a change to it shows once the view asks again;
// queueSelected calls rowChanged for that. An unknown id gives an empty value. Besides the drawn
// icon, the file name column gives the picture's number under kPictureRole.
QVariant TFormSearch::cell(ui::RowId row, int column, int role) const {
    const auto it = rows_.find(row);
    if (it == rows_.end()) return {};
    const SEARCHRECORD& r = *it->second.record;
    if (column == kFilename && role == Qt::DecorationRole) return rowPicture(it->second.picture);
    if (column == kFilename && role == kPictureRole) return it->second.picture;
    if (role != Qt::DisplayRole) return {};
    // Peers' texts: the view shows them as plain text.
    switch (column) {
    case kFilename: return FromAnsi(FileBaseName(r.Path));
    case kTitle: return FromAnsi(r.Title);
    case kArtist: return FromAnsi(r.Artist);
    case kAlbum: return FromAnsi(r.Album);
    case kFilesize: return FromAnsi(withThousands(r.Size));
    case kBitrate: return FromAnsi(r.BitrateText);
    case kLength: return FromAnsi(r.LengthText);
    case kQuantity: return QString::number(r.Quantity);
    // For example, 1250 shows as "1,250 ms".
    case kSpeed: return FromAnsi(withThousands(r.ResponseMs) + " ms");
    default: return {};
    }
}

// ---- sub-search ----------------------------------------------------------------------------------

void TFormSearch::EditKeyword2Change() {
    // Filters again from the first record, since deleting a letter can bring back rows that an
    // earlier term had dropped. The term is kept in the slot so that it returns with its tab. The
    // label goes on counting the whole list, not the matches.
    if (SuppressSubSearch || AdvTabSet->currentIndex() <= 0) return;
    const int slot = selectedSlot();
    sharing::ResultList* list = SelectedResultList();
    if (!list) return;
    Slots[size_t(slot)].subSearch = ansiOfTyped(EditKeyword2->text());
    clearTree();
    setFilesText(static_cast<int>(list->size()));
    const int count = FillResultRows(list, 0);
    if (slot == RunningSlot) ShownCount = count;
}

void TFormSearch::ButtonShowAllResultsClick() {
    // Clearing a non-empty field emits textChanged, and EditKeyword2Change then brings all the
    // rows back.
    EditKeyword2->clear();
    EditKeyword2->setFocus();
}

void TFormSearch::EditKeyword2KeyDown() {}

void TFormSearch::EditKeyword2Exit() {
    if (!Hooks->monitorUrl().empty())
        Hooks->addJob("MONITOR", "SUBSEARCH|" + trimmed(ansiOfTyped(EditKeyword2->text())), "", "");
}

// The event is passed on after the report, so the field still does its own work on losing the
// focus.
bool TFormSearch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditKeyword2 && event->type() == QEvent::FocusOut) EditKeyword2Exit();
    return QWidget::eventFilter(watched, event);
}

// ---- downloads -----------------------------------------------------------------------------------

void TFormSearch::cxTreeList_ResultsDblClick(ui::RowId row) {
    // An id of 0 is a double click beside the rows. Otherwise the whole selection is queued, not
    // just the row that was hit.
    if (!row) return;
    queueSelected();
}

void TFormSearch::SpeedButton_DownloadClick() { queueSelected(); }

void TFormSearch::PMDownloadClick() { queueSelected(); }

// Turns each selected row into a download with its sources. Free space is checked once, ahead of
// the loop; after that a row that cannot be queued is skipped and the rest go on.
void TFormSearch::queueSelected() {
    if (!Hooks->freeSpaceOk()) {
        ui::MessageBox(this, "disk-space", U("디스크 공간이 부족합니다."));
        return;
    }
    // In the order the user picked them: the first picked is queued first.
    std::vector<ui::RowId> selected = cxTreeList_Results->selectionOrder();
    if (selected.size() > size_t(kMaxQueued)) selected.resize(size_t(kMaxQueued));
    sharing::ResultList* tabList = SelectedResultList();
    const std::string waiting = Ansi("대기중");
    for (const ui::RowId id : selected) {
        const auto it = rows_.find(id);
        if (it == rows_.end()) continue;
        SEARCHRECORD& record = *it->second.record;
        const bool addLockerSource = !sharing::IsLockerResult(record);

        // A song already in the library goes to the playlist only.
        if (FormLibrary) {
            // The playlist gets the local copy's folder and name, not the peer's path, and the row
            // keeps its picture because nothing is downloaded.
            if (const CMP3Data* own = FormLibrary->Library.FindByFileID(record.FileId)) {
                if (FormPlayer)
                    FormPlayer->AddPlaylistEntry(std::string(own->GetFolder()) + own->GetFileName(),
                                                 own->GetLengthText(), own->GetFileID(), 4);
                continue;
            }
        }
        // Marked before the test for duplicates, so a song that is already in the queue gets the
        // mark as well.
        it->second.picture = kPictureTaken;
        model_->rowChanged(id);

        // One already waiting or on its way is not queued twice.
        if (FormGive) {
            // Searches the queue from its end for a row with the same file id that still waits or
            // has a percentage in its status, such as "37%". A row with the same id in another
            // state does not stand in the way of queueing the file again.
            const char* already = nullptr;
            const auto& downloads = FormGive->Queue.rows();
            for (auto row = downloads.rbegin(); row != downloads.rend() && !already; ++row) {
                if ((*row)->id != record.FileId) continue;
                if ((*row)->status == waiting)
                    already = "같은 파일이 이미 대기중 입니다.";
                else if ((*row)->status.find('%') != std::string::npos)
                    already = "같은 파일이 이미 전송중 입니다.";
            }
            if (already) {
                // The notice is held back while the login window is up; the row is skipped either
                // way.
                if (!Hooks->loginWindowVisible()) Hooks->showStatusFor(Ansi(already), "", 1);
                continue;
            }
        }

        // Every source of the file in this tab, fastest first, the clicked one before all.
        sharing::ResultList sources;
        // The download gets copies, because the tab's list keeps its records for as long as the
        // tab is open. Listed records of the file are marked Taken, so addResultRows draws them as
        // queued at the next refill; the copies start unmarked.
        if (tabList) {
            for (auto& listed : *tabList) {
                if (listed->FileId != record.FileId) continue;
                auto copy = std::make_unique<SEARCHRECORD>(*listed);
                copy->Taken = 0;
                listed->Taken = 1;
                sources.push_back(std::move(copy));
            }
        }
        // The rotation moves the clicked source to the front and keeps the order of the others:
        // with response times 20, 50 and 90 and the last one clicked, the result is 90, 20, 50.
        // The stable sort leaves sources of equal speed in the order they were found.
        std::stable_sort(sources.begin(), sources.end(),
                         [](const auto& a, const auto& b) { return a->ResponseMs < b->ResponseMs; });
        const auto clicked = std::find_if(sources.begin(), sources.end(),
                                          [&](const auto& s) { return sameSource(*s, record); });
        if (clicked != sources.end()) std::rotate(sources.begin(), clicked, clicked + 1);
        const std::string name = fileNameOf(record.Path);
        if (sources.empty()) {
            ui::MessageBox(this, "file-not-found", U("파일을 찾을 수 없습니다.") + QLatin1Char('\n') + FromAnsi(name));
            continue;
        }
        if (FormGive) FormGive->QueueDownload(std::move(sources), addLockerSource);
        Hooks->showStatusFor(name, Ansi("다운로딩"), 1);
    }
}

void TFormSearch::SpeedButton_SongInfoClick() {
    // Prefers the current row, but the current row need not be selected; if it is not, the row
    // picked first is used. With nothing selected the id is 0, RecordOf gives null and nothing
    // opens.
    ui::RowId row = cxTreeList_Results->currentRow();
    const auto selected = cxTreeList_Results->selectionOrder();
    if (std::find(selected.begin(), selected.end(), row) == selected.end())
        row = selected.empty() ? 0 : selected.front();
    const SEARCHRECORD* r = RecordOf(row);
    if (!r || !FormPlayer) return;
    FormPlayer->OpenSongInfo(r->FileId, r->Size, r->LengthText, r->Title, r->Path, r->BitrateText);
}

void TFormSearch::PMSongInfoClick() { SpeedButton_SongInfoClick(); }

// ---- columns -------------------------------------------------------------------------------------

void TFormSearch::ApplyColumnSettings() {
    // Brings the saved widths and visibility to the tree and the menu. Automatic widths are off
    // meanwhile, so the columns do not stretch or shrink each other between two settings. A saved
    // width of 0 or less counts as not set and leaves the column's present width.
    applyingColumns_ = true;
    ui::TreeList& tree = *cxTreeList_Results;
    tree.setAutoWidth(false);
    // Widths first: a hidden column takes none, and one shown later comes back at its own.
    for (int c = 0; c < kColumns; ++c)
        if (ColumnWidth[size_t(c)] > 0) tree.setColumnWidth(c, ColumnWidth[size_t(c)]);
    tree.setColumnVisible(kFilename, true);
    for (size_t i = 0; i < ColumnVisible.size(); ++i) tree.setColumnVisible(kFlagColumns[i], ColumnVisible[i]);
    tree.setColumnVisible(kQuantity, QuantityVisible);
    PMShowQuantity->setVisible(QuantityVisible);
    tree.setAutoWidth(true);
    // In the same order as kFlagColumns, since one index runs through both.
    QAction* const items[] = {PMShowTitle, PMShowArtist, PMShowAlbum, PMShowFilesize, PMShowBitrate, PMShowLength,
                              PMShowSpeed};
    for (size_t i = 0; i < ColumnVisible.size(); ++i) items[i]->setChecked(tree.columnVisible(kFlagColumns[i]));
    PMShowQuantity->setChecked(QuantityVisible);
    applyingColumns_ = false;
}

// The way back from the tree to the settings. A hidden column is passed over, so it keeps the last
// width it had while visible: an album column hidden at 58 comes back at 58.
void TFormSearch::syncColumnSettings() {
    const ui::TreeList& tree = *cxTreeList_Results;
    for (size_t i = 0; i < ColumnVisible.size(); ++i) ColumnVisible[i] = tree.columnVisible(kFlagColumns[i]);
    QuantityVisible = tree.columnVisible(kQuantity);
    for (int c = 0; c < kColumns; ++c)
        if (tree.columnVisible(c) && tree.columnWidth(c) > 0) ColumnWidth[size_t(c)] = tree.columnWidth(c);
}

// Applies all the ticks instead of finding out which item was clicked; columns whose tick did not
// change are simply set to what they were. The file name has no menu item and is kept visible.
void TFormSearch::PMShowColumnClick() {
    ui::TreeList& tree = *cxTreeList_Results;
    const std::pair<QAction*, int> items[] = {{PMShowTitle, kTitle},     {PMShowArtist, kArtist},
                                              {PMShowAlbum, kAlbum},     {PMShowFilesize, kFilesize},
                                              {PMShowBitrate, kBitrate}, {PMShowLength, kLength},
                                              {PMShowQuantity, kQuantity}, {PMShowSpeed, kSpeed}};
    tree.setColumnVisible(kFilename, true);
    for (const auto& [item, column] : items) tree.setColumnVisible(column, item->isChecked());
    syncColumnSettings();
}

// A flag other than 0 hides title, artist and file size, and 0 shows them again. Album and speed
// stay as the user left them. The ticks are set by hand to match, and the last call carries the
// new layout into the settings.
void TFormSearch::SetCompactColumns(int flag) {
    DisplayMode = flag;
    ui::TreeList& tree = *cxTreeList_Results;
    for (int c : {int(kFilename), int(kBitrate), int(kLength), int(kQuantity)}) tree.setColumnVisible(c, true);
    for (int c : {int(kTitle), int(kArtist), int(kFilesize)}) tree.setColumnVisible(c, flag == 0);
    PMShowTitle->setChecked(flag == 0);
    PMShowArtist->setChecked(flag == 0);
    PMShowFilesize->setChecked(flag == 0);
    PMShowBitrate->setChecked(true);
    PMShowLength->setChecked(true);
    PMShowQuantity->setChecked(true);
    syncColumnSettings();
}

// popup() returns at once and does not wait for a choice; the menu's actions report through their
// own connections.
void TFormSearch::cxTreeList_ResultsContextPopup(const QPoint& globalPos, bool onHeader) {
    (onHeader ? PopupColumns : PopupList)->popup(globalPos);
}

void TFormSearch::PMSelectAllClick() { cxTreeList_Results->selectAll(); }

// ---- the web page --------------------------------------------------------------------------------

void TFormSearch::WebBrowserBeforeNavigate2(const QString& url, bool* cancel) {
    // Splits at the first colon, so "song:12" gives "12" and a later colon stays in the rest. The
    // page's own three schemes are commands: the navigation is cancelled, the page stays where it
    // is and the rest becomes a job or a search.
    const int colon = url.indexOf(QLatin1Char(':'));
    const QString rest = colon < 0 ? QString() : url.mid(colon + 1);
    if (url.startsWith(QLatin1String("song:")) || url.startsWith(QLatin1String("album:"))) {
        *cancel = true;
        Hooks->addJob(url.startsWith(QLatin1String("song:")) ? "GETSONG" : "GETALBUM", ansiOfTyped(rest), "", "");
        return;
    }
    if (url.startsWith(QLatin1String("sword:"))) {
        *cancel = true;
        SearchFor(DecodeSearchWord(ansiOfTyped(rest)));
        return;
    }
    // Only web pages go on; no other scheme reaches the desktop from a page.
    const QString scheme = colon < 0 ? QString() : url.left(colon);
    // Case is ignored, so "HTTP" passes as well. An address without a colon has an empty scheme
    // and is cancelled. For a web page the flag is left untouched.
    if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
        scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        *cancel = true;
}

void TFormSearch::SpeedButton_BackClick() { WebBrowser->back(); }
void TFormSearch::SpeedButton_ForwardClick() { WebBrowser->forward(); }
void TFormSearch::SpeedButton_RefreshClick() { WebBrowser->refresh(); }
void TFormSearch::SpeedButton_StopClick() { WebBrowser->stop(); }
void TFormSearch::SpeedButton_HomeClick() { NavigateHome(); }
void TFormSearch::SpeedButton_ConnectClick() {}

// ---- the 100 ms timer ----------------------------------------------------------------------------

void TFormSearch::TimerTimer() {
    // Sent on each tick, whether or not the bar is animating.
    Search.SendBackgroundQueries(25);
    if (ProgressAnimation == -1) return;
    setBarMaximum(ProgressSearch, 100);
    // The bar goes up in steps of 5 and, on passing 100, starts again from 0. A full sweep takes
    // 21 ticks, about 2.1 seconds at the interval set in buildControls.
    ProgressAnimation += 5;
    if (ProgressAnimation > 100) ProgressAnimation = 0;
    setBarValue(ProgressSearch, ProgressAnimation);
}

}  // namespace tn::forms
