/*
 * Runs the transfer page: a list of uploads, a list of downloads, a statistics panel with the
 * search-word chart, and the menus that play and delete rows. The queue and the upload list own
 * the rows and report to the page as their view; the page maps each list's row ids to row
 * pointers, and the lists read their texts through those maps. A one-second timer drives the
 * queue, while the upload server's events go through Uploads. Download events are also carried
 * into the player's playlist and the library page. SetLibrary and SetFolders come before
 * StartUploadServer, which hands their values to the server.
 */
#include "gui/transfer/TFormGive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "gui/library/TFormLibrary.h"
#include "gui/main/PageShell.h"
#include "platform/Folders.h"
#include "platform/Net.h"
#include "platform/Text.h"
#include "platform/qt/QtEventLoop.h"
#include "player/PlayerController.h"
#include "sharing/CMP3Data.h"
#include "sharing/CMP3Database.h"
#include "sharing/CMP3Tag.h"
#include "sharing/DiskText.h"
#include "sharing/LibraryPage.h"
#include "sharing/PeerSearch.h"
#include "shell/AnsiText.h"
#include "shell/PlayerCommand.h"
#include "shell/Utility.h"
#include "ui/HtmlLabel.h"
#include "ui/Prompt.h"
#include "ui/Text.h"

namespace tn::forms {

// Set outside this code; the destructor clears it when it points to the page being destroyed.
TFormGive* FormGive = nullptr;

using player::PlayerController;
using sharing::CompleteStatus;
using sharing::DownloadRow;
using sharing::PlaylistEntry;
using sharing::SearchingStatus;
using sharing::UploadRow;
using sharing::WaitingStatus;
using ui::FromAnsi;
using ui::U;

namespace {

// True for the two status texts that mean a download did not succeed. A row's status is plain
// text, so the comparison is byte for byte and both sides must have gone through the same
// conversion; the two constants are converted once, on the first call.
bool Failed(const std::string& status) {
    static const std::string failed = Ansi("실패"), bad = Ansi("불량");
    return status == failed || status == bad;
}

// "<text>" with two decimals and a unit.
QString TwoDecimals(double value, const char* unit) { return QString::asprintf("%.2f", value) + U(unit); }

// The file name of a peer's or a local path, cut where FileBaseName cuts it.
std::string FileNamePart(const std::string& path) {
    // The last backslash, slash or colon ends the folder part, so Windows and Unix paths both
    // work: in "C:\Music\a.mp3" the cut is at index 8 and "a.mp3" remains. A text without a
    // separator comes back whole, and one that ends in a separator gives an empty name.
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool FileExists(const std::string& path) {
    // The program's path text has to be turned into a disk path first; when that gives nothing,
    // the file counts as absent. stat follows symbolic links, so a link whose target is gone is
    // absent too, and a folder counts as present.
    const auto disk = sharing::ToDiskPath(path);
    struct stat st {};
    return disk && ::stat(disk->c_str(), &st) == 0;
}

QLabel* Title(const char* utf8, QWidget* parent) {
    auto* label = new QLabel(U(utf8), parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// Gives both lists the same behaviour. Header sorting matters beyond the display: buildControls
// answers the rowsSorted signal by passing the new order on to the queue or to Uploads.
ui::TreeList* MakeList(QWidget* parent, ui::TreeListModel* model, const char* hint) {
    auto* list = new ui::TreeList(parent);
    list->setTreeModel(model);
    list->setRootIsDecorated(false);
    list->setMultiSelect(true);
    list->setRowSelect(true);
    list->setAutoWidth(true);
    list->setHeaderSort(true);
    list->setAccessibleDescription(U(hint));  // hints are off: the text is not shown
    return list;
}

}  // namespace

// ---- the lists' texts ---------------------------------------------------------------------

class TFormGive::TakeSource : public ui::TreeListSource {
public:
    explicit TakeSource(const TFormGive& page) : page_(page) {}
    QVariant cell(ui::RowId id, int column, int role) const override {
        if (role != Qt::DisplayRole) return {};
        // A row is looked up afresh for every cell, so no row pointer is kept here. An id that is
        // not in the map, as between appendRow and the map entry in rowAdded, gives an empty cell
        // instead of a stale row.
        const DownloadRow* row = page_.TakeRowOf(id);
        if (!row) return {};
        switch (column) {
        case kTakeFilename: return FromAnsi(row->name);
        case kTakeSpeed: return FromAnsi(row->speed);
        case kTakeStatus: return FromAnsi(row->status);
        case kTakeId: return FromAnsi(row->id);
        default: return {};
        }
    }

private:
    const TFormGive& page_;
};

class TFormGive::GiveSource : public ui::TreeListSource {
public:
    explicit GiveSource(const TFormGive& page) : page_(page) {}
    QVariant cell(ui::RowId id, int column, int role) const override {
        if (role != Qt::DisplayRole) return {};
        const UploadRow* row = page_.GiveRowOf(id);
        if (!row) return {};
        switch (column) {
        case kGiveFilename: return FromAnsi(row->name);
        // Until a speed has been measured a fixed text is shown; afterwards the value gets two
        // decimals, so 12.5 reads "12.50 KB/초". The percentage below is formatted the same way,
        // 42.5 becoming "42.50% 보냄".
        case kGiveSpeed: return row->measured ? TwoDecimals(row->speedKBs, " KB/초") : U("0.0 KB/초");
        case kGiveStatus:
            switch (row->state) {
            case UploadRow::State::Sending: return U("전송중");
            case UploadRow::State::Progress: return TwoDecimals(row->percent, "% 보냄");
            case UploadRow::State::Done: return U("완료");
            case UploadRow::State::Ended: return U("종료");
            }
            // Reached only when the state is none of the four named ones; the switch has no
            // default, so a compiler can warn when a new state is left out.
            return {};
        case kGiveId: return FromAnsi(row->user);
        case kGiveFullpath: return FromAnsi(row->path);
        default: return {};
        }
    }

private:
    const TFormGive& page_;
};

// ---- construction -------------------------------------------------------------------------

TFormGive::TFormGive(QWidget* parent)
    : QWidget(parent), Queue(sharing::DownloadSettings{}), Uploads(sharing::mtp_server()), Timer(new QTimer(this)),
      takeSource_(std::make_unique<TakeSource>(*this)), giveSource_(std::make_unique<GiveSource>(*this)),
      loop_(std::make_unique<platform::qt::QtEventLoop>()) {
    InitTextScrambler();
    // Seeds the process-wide std::rand. The seed counts whole seconds, so two starts within the
    // same second draw the same sequence.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    setWindowTitle(QStringLiteral("TRANSFER"));
    // The controls come before the views are set below: the view callbacks append to the two
    // models, and RefreshStatistics writes into the status labels, all of which are still to be
    // made at this point.
    buildControls();
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TFormGive::TimerTimer);
    Queue.view = this;
    Queue.settings().peerPort = static_cast<uint16_t>(PeerTcpPort());
    Uploads.view = this;
    RefreshStatistics();
}

// The order of the steps matters. Downloads end first, while the page is still their view; the
// server stops next, and its rows are settled through the same view; only then are both views
// cleared and the models cut off from their sources.
TFormGive::~TFormGive() {
    // No download may call into the page once it goes: wait until every one has ended, which a
    // stopped download does within its connect time-out.
    Queue.StopAll(platform::UiDispatcher::kInfinite);
    StopUploadServer();
    Uploads.view = nullptr;
    Queue.view = nullptr;
    // The lists go with the widget, after this page's own fields: they may still be drawn.
    TakeModel->setSource(nullptr);
    // The models are children of the widget and die in the QWidget destructor, after the
    // unique_ptr members that hold the sources. Without the null source a late redraw would call a
    // destroyed object.
    GiveModel->setSource(nullptr);
    if (FormGive == this) FormGive = nullptr;
}

// Builds the page from top to bottom: the toolbar, the body with the statistics panel and the two
// lists, and the status line; then the menus and the connections. It runs once, after the two
// sources exist, because the models receive their raw pointers here.
void TFormGive::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 2);
    layout->setSpacing(4);

    auto* toolbar = new QHBoxLayout;
    auto button = [&](const char* caption) {
        auto* b = new QToolButton(this);
        b->setText(U(caption));
        b->setAutoRaise(true);
        toolbar->addWidget(b);
        return b;
    };
    SpeedButton_Delete = button("지우기");
    SpeedButton_Message = button("메시지");
    SpeedButton_Play = button("PLAY");
    SpeedButton_Play->setAccessibleDescription(U("선택된 다운로드를 실시간으로 들어봅니다."));
    SpeedButton_SearchStat = button("검색상황");
    toolbar->addStretch(1);
    layout->addLayout(toolbar);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    layout->addLayout(body, 1);

    // The statistics panel with the chart.
    PanelStat = new QWidget(this);
    PanelStat->setFixedWidth(180);
    auto* stat = new QVBoxLayout(PanelStat);
    stat->setContentsMargins(0, 0, 0, 8);  // the list box ends 8 pixels above the panel's bottom
    stat->addWidget(Title("검색상황", PanelStat));
    auto* counts = new QFormLayout;
    auto edit = [&](const char* caption) {
        auto* e = new QLineEdit(PanelStat);
        e->setReadOnly(true);
        e->setText(QStringLiteral("0"));
        counts->addRow(U(caption), e);
        return e;
    };
    EditNumQuery = edit("검색조회수 :");
    EditNumReturn = edit("검색응답수 :");
    EditNumResult = edit("검색결과수 :");
    stat->addLayout(counts);
    LabelSearchWord = new QLabel(U("검색어 차트 :"), PanelStat);
    stat->addWidget(LabelSearchWord);
    HTMListBox = new ui::HtmlListBox(PanelStat);
    HTMListBox->setTextElideMode(Qt::ElideRight);
    stat->addWidget(HTMListBox, 1);
    body->addWidget(PanelStat);
    PanelSpacer = new QWidget(this);
    PanelSpacer->setFixedWidth(4);
    body->addWidget(PanelSpacer);

    // Uploads above, downloads below.
    Splitter = new QSplitter(Qt::Vertical, this);
    // Neither list can be dragged shut; together with the minimum height below, the upload panel
    // keeps at least 50 pixels.
    Splitter->setChildrenCollapsible(false);
    PanelGive = new QWidget(Splitter);
    PanelGive->setMinimumHeight(50);
    auto* give = new QVBoxLayout(PanelGive);
    give->setContentsMargins(0, 0, 0, 0);
    give->addWidget(Title("업스트림", PanelGive));
    GiveModel = new ui::TreeListModel(this);
    GiveModel->setFlat(true);
    // GiveSource::cell chooses its text by column number through the kGive constants, so the order
    // of these columns and those constants have to change together. The fifth column has no
    // caption and supplies the file's full path.
    GiveModel->setColumns({{U("파일이름"), Qt::AlignLeft | Qt::AlignVCenter, 200},
                           {U("속도"), Qt::AlignRight | Qt::AlignVCenter, 80},
                           {U("상태"), Qt::AlignCenter, 80},
                           {U("사용자"), Qt::AlignLeft | Qt::AlignVCenter, 80},
                           {QString(), Qt::AlignLeft | Qt::AlignVCenter, 100, false}});
    GiveModel->setSource(giveSource_.get());
    cxTreeList_Give = MakeList(PanelGive, GiveModel, "업로드 되고 있는 상황를 표시해주는 곳입니다.");
    give->addWidget(cxTreeList_Give, 1);
    PanelTake = new QWidget(Splitter);
    auto* take = new QVBoxLayout(PanelTake);
    take->setContentsMargins(0, 0, 0, 0);
    take->addWidget(Title("다운스트림", PanelTake));
    TakeModel = new ui::TreeListModel(this);
    TakeModel->setFlat(true);
    // The same tie holds between these four columns and the kTake constants in TakeSource::cell;
    // the column without a caption supplies the row's id.
    TakeModel->setColumns({{U("파일이름"), Qt::AlignLeft | Qt::AlignVCenter, 240},
                           {U("속도"), Qt::AlignRight | Qt::AlignVCenter, 80},
                           {U("상태"), Qt::AlignCenter, 80},
                           {QString(), Qt::AlignLeft | Qt::AlignVCenter, 100, false}});
    TakeModel->setSource(takeSource_.get());
    cxTreeList_Take = MakeList(PanelTake, TakeModel, "다운로드 되고있는 상황을 표시해주는 곳입니다.");
    take->addWidget(cxTreeList_Take, 1);
    // When the window grows or shrinks, the downloads below take up the difference and the uploads
    // keep their height.
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    body->addWidget(Splitter, 1);
    // Remembers the height the user has dragged the upload panel to. LGHeight is also the value
    // showEvent applies, so a height set before the first show is honoured there.
    connect(Splitter, &QSplitter::splitterMoved, this, [this] { LGHeight = PanelGive->height(); });

    auto* status = new QHBoxLayout;
    auto panel = [&](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setFrameShape(QFrame::StyledPanel);
        status->addWidget(l, 1);
        return l;
    };
    PanelStatusUpload = panel(QString());
    PanelStatusDownload = panel(QString());
    PanelStatusUsers = panel(UserCountText(0));
    layout->addLayout(status);

    // Menus.
    auto action = [this](QMenu* menu, const char* caption, void (TFormGive::*handler)()) {
        QAction* a = menu->addAction(U(caption));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    // Menu commands pass false, which adds the selected rows to the playlist without starting
    // them; the PLAY button on the toolbar passes true. The lambda is needed because triggered
    // would otherwise pass its own bool, the checked state, to the handler.
    auto play = [this](QMenu* menu) {
        QAction* a = menu->addAction(U("재생목록에 더하기"));
        connect(a, &QAction::triggered, this, [this] { SpeedButton_PlayClick(false); });
        return a;
    };
    PopupGive = new QMenu(this);
    PMClearG = action(PopupGive, "지우기", &TFormGive::PMDeleteSelectedClick);
    PMDeleteCompletedG = action(PopupGive, "완료된 것 지우기", &TFormGive::PMDeleteCompletedGClick);
    PMMessageG = action(PopupGive, "메시지 보내기", &TFormGive::SpeedButton_MessageClick);
    PMAddG = play(PopupGive);
    PopupTake = new QMenu(this);
    PMClearT = action(PopupTake, "지우기", &TFormGive::PMDeleteSelectedClick);
    PMDeleteFailedT = action(PopupTake, "실패한 것 지우기", &TFormGive::PMDeleteFailedTClick);
    PMDeleteCompletedT = action(PopupTake, "완료된 것 지우기", &TFormGive::PMDeleteCompletedTClick);
    PMDeleteFileT = action(PopupTake, "파일 삭제", &TFormGive::PMDeleteFileClick);
    PMMessageT = action(PopupTake, "메시지 보내기", &TFormGive::SpeedButton_MessageClick);
    PMAddT = play(PopupTake);
    PopupDelete = new QMenu(this);
    PMDeleteSelected = action(PopupDelete, "선택된 것 지우기", &TFormGive::PMDeleteSelectedClick);
    QMenu* all = PopupDelete->addMenu(U("모두 지우기"));
    PMDeleteAllGiving = action(all, "업로드", &TFormGive::PMDeleteAllGivingClick);
    PMDeleteAllTaking = action(all, "다운로드", &TFormGive::PMDeleteAllTakingClick);
    PMDeleteFile = action(PopupDelete, "파일 삭제", &TFormGive::PMDeleteFileClick);
    // Deleting a file applies to downloads alone, so the command is set each time the menu opens:
    // one selected upload is enough to disable it.
    connect(PopupDelete, &QMenu::aboutToShow, this, [this] { PMDeleteFile->setEnabled(selectedGiveRows().empty()); });

    connect(SpeedButton_Delete, &QToolButton::clicked, this, &TFormGive::SpeedButton_DeleteClick);
    connect(SpeedButton_Message, &QToolButton::clicked, this, &TFormGive::SpeedButton_MessageClick);
    connect(SpeedButton_Play, &QToolButton::clicked, this, [this] { SpeedButton_PlayClick(true); });
    connect(SpeedButton_SearchStat, &QToolButton::clicked, this, &TFormGive::searchStatusClicked);
    connect(cxTreeList_Give, &ui::TreeList::rowMenuRequested, this,
            [this](const QPoint& at, ui::RowId) { PopupGive->popup(at); });
    connect(cxTreeList_Take, &ui::TreeList::rowMenuRequested, this,
            [this](const QPoint& at, ui::RowId) { PopupTake->popup(at); });
    // Activating a row adds the selection to the playlist without playing it. The event filter
    // gives both lists the focus rules of eventFilter.
    for (ui::TreeList* list : {cxTreeList_Give, cxTreeList_Take}) {
        connect(list, &ui::TreeList::rowActivated, this, [this](ui::RowId) { SpeedButton_PlayClick(false); });
        list->installEventFilter(this);
    }
    // A sort puts the rows in the shown order for good: the queue starts the top waiting row.
    connect(cxTreeList_Take, &ui::TreeList::rowsSorted, this, [this] {
        // The order is rebuilt from what the list shows, and an id without a row is left out. The
        // queue works through its own order, so without this step a sort would change the display
        // but not which download starts next.
        std::vector<DownloadRow*> order;
        for (int i = 0; i < TakeModel->childCount(); ++i)
            if (DownloadRow* row = TakeRowOf(TakeModel->childAt(0, i))) order.push_back(row);
        Queue.SetOrder(order);
    });
    connect(cxTreeList_Give, &ui::TreeList::rowsSorted, this, [this] {
        std::vector<UploadRow*> order;
        for (int i = 0; i < GiveModel->childCount(); ++i)
            if (UploadRow* row = GiveRowOf(GiveModel->childAt(0, i))) order.push_back(row);
        Uploads.SetOrder(order);
    });
    connect(HTMListBox, &ui::HtmlListBox::anchorClicked, this,
            [this](int, const QString& href) { Q_EMIT chartWordClicked(href); });
}

void TFormGive::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The stored height is applied on the first show only, so hiding and showing the page keeps
    // what the user has dragged since.
    if (splitterApplied_) return;
    splitterApplied_ = true;
    // Raises a stored height that is too small: 20 becomes 50. With a splitter 400 pixels high the
    // sizes are then 50 and 350; a stored 600 would leave a negative rest, which the floor of 1
    // replaces.
    LGHeight = std::max(LGHeight, PanelGive->minimumHeight());
    Splitter->setSizes({LGHeight, std::max(Splitter->height() - LGHeight, 1)});
}

// Entering a list unselects its focused row; leaving it unselects every row. A menu or a box
// the page opens takes the focus without leaving the list.
bool TFormGive::eventFilter(QObject* watched, QEvent* event) {
    auto* list = qobject_cast<ui::TreeList*>(watched);
    if (list && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus changes caused by a pop-up or by another window becoming active are not in this
        // list. The selection therefore survives while a menu or message box is open, and the
        // menu's command can still read it through selectedGiveRows and selectedTakeRows.
        const bool byUser = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                            reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
        if (byUser && list->selectionModel()) {
            if (event->type() == QEvent::FocusIn) {
                const QModelIndex current = list->currentIndex();
                if (current.isValid())
                    list->selectionModel()->select(current, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            } else {
                list->clearSelection();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- what the program calls ---------------------------------------------------------------

void TFormGive::SetLibrary(CMP3Database* library, const std::string& libraryFile) {
    // The page keeps the bare pointer and shares it with the queue, so the library has to outlive
    // both uses. The server learns of a new library or file only at the next StartUploadServer.
    library_ = library;
    libraryFile_ = libraryFile;
    Queue.libraryDb = library;
}

void TFormGive::SetFolders(const std::string& downloadFolder, const std::string& cacheFolder) {
    // File names are appended to the cache folder without a separator, as in QueueDownload and
    // SpeedButton_PlayClick, so the folder has to end in one. fileOfRow compares both folders as
    // text, so their spelling matters too.
    Queue.settings().downloadFolder = downloadFolder;
    Queue.settings().cacheFolder = cacheFolder;
}

// Starts the service on the first call; a later call while it runs skips that part and just renews
// the library and the served folders. It returns false when the service could not be started, and
// then none of those values are handed over.
bool TFormGive::StartUploadServer() {
    sharing::MtpServer& server = sharing::mtp_server();
    if (!serverStarted_) {
        sharing::MtpServiceParams params;
        params.loop = loop_.get();
        params.events = this;
        params.port = static_cast<uint16_t>(PeerTcpPort());
        params.webRoot = (platform::userDataDir() / "__http__").string();
        // A server that already runs although this page did not start it is not taken over.
        // serverStarted_ stays false in that case, so StopUploadServer will not stop a service
        // that belongs to someone else.
        if (server.running() || !sharing::mtp_start_service(params)) {
            std::fprintf(stderr, "tavenora: cannot listen on TCP port %d\n", PeerTcpPort());
            return false;
        }
        serverStarted_ = true;
    }
    sharing::mtp_set_library_file(libraryFile_);
    sharing::mtp_set_library_database(library_);
    server.setServedFolders({Queue.settings().downloadFolder, Queue.settings().cacheFolder});
    return true;
}

void TFormGive::StopUploadServer() {
    // Makes a second stop harmless: the destructor calls this even when the server was stopped
    // earlier or was never started.
    if (!serverStarted_) return;
    sharing::mtp_stop_service();
    serverStarted_ = false;
    // The server says nothing about the connections it drops.
    cxTreeList_Give->beginUpdate();
    Uploads.ServerStopped();
    cxTreeList_Give->endUpdate();
    RefreshStatistics();
}

DownloadRow* TFormGive::QueueDownload(sharing::ResultList sources, bool addLockerSource) {
    // The sources are moved into the queue, so the first one is read back from the new row below.
    // A null row means that the queue did not take the download, and then the playlist gets no
    // entry either.
    DownloadRow* row = Queue.QueueDownload(std::move(sources), addLockerSource);
    if (!row) return nullptr;
    const SEARCHRECORD& first = *row->sources.front();
    // The waiting status is more than a label: entryFor later finds this entry by the row's name
    // together with that status.
    if (Player)
        Player->AddPlaylistEntry(Queue.settings().cacheFolder + FileNamePart(first.Path), WaitingStatus(), first.FileId,
                                 PlayerController::kImageAnimFirst);
    return row;
}

void TFormGive::RemoveTakeRow(const std::string& name, const std::string& status) {
    // Searches from the end, so of several rows with the same name and status the last one goes,
    // and just that one. The loop returns straight after the deletion because the iterators into
    // the queue's rows may no longer be valid.
    const auto& rows = Queue.rows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if ((*it)->name != name || (*it)->status != status) continue;
        // Queue.DeleteRow calls back into rowDeleting, which would normally delete the playlist
        // entry as well. The flag holds that back for the length of the call, since the player is
        // already removing the entry.
        entryGoingByPlayer_ = true;
        Queue.DeleteRow(it->get());
        entryGoingByPlayer_ = false;
        RefreshStatistics();
        return;
    }
}

// Makes the player give up the file before it is removed, and stops playback when this very path
// is playing. A path that is not on the disk ends quietly, without a message.
void TFormGive::DeleteDownloadedFile(const std::string& path) {
    PlayerDropFile(path);
    if (Player && Player->Playing() && Player->CurrentPath() == path) Player->StopPlayback(true);
    const auto disk = sharing::ToDiskPath(path);
    struct stat st {};
    // lstat looks at a symbolic link itself, as unlink does: a link with a missing target is still
    // found and removed, and the target of a link is left alone.
    if (!disk || ::lstat(disk->c_str(), &st) != 0) return;
    // A file that vanishes between the check and this call gives ENOENT, which counts as deleted;
    // other errors are shown to the user.
    if (::unlink(disk->c_str()) != 0 && errno != ENOENT)
        ui::MessageBox(this, "cannot-delete", U("파일을 삭제할 수 없습니다."), ui::PromptButtons::Ok,
                       ui::PromptIcon::Error);
}

void TFormGive::LoadChartBanWords() {
    // The chart belongs to the peer search, so the words can be loaded only after Queue.search has
    // been set. The path is converted to CP949 first; a program folder that cannot be written in
    // it loads no words.
    if (!Queue.search) return;
    const auto beside = platform::utf8ToCp949((platform::programDir() / "bcw.data").string());
    if (beside) Queue.search->Chart.LoadChartBanWords(*beside);
}

// The page itself receives the result: the import calls back into findInLibrary, addLibraryEntry,
// queueRequery and addSearchingRow.
void TFormGive::ImportSongList(const std::string& list) { sharing::ImportSongList(list, *this); }

void TFormGive::ClearDownloadList() {
    // The pointers are collected first because deleting rows changes Queue.rows(), which must not
    // happen while it is being walked. Running downloads go as well, without the question
    // PMDeleteAllTakingClick asks.
    std::vector<DownloadRow*> all;
    for (const auto& row : Queue.rows()) all.push_back(row.get());
    deleteTakeRows(all);
}

void TFormGive::ShowUserCount(int count) { PanelStatusUsers->setText(UserCountText(count)); }

void TFormGive::ShowSearchStatus(bool on) {
    SearchStatus = on;
    // The spacer goes with the panel; left visible, it would keep a gap of 4 pixels beside the
    // lists.
    PanelStat->setVisible(on);
    PanelSpacer->setVisible(on);
}

bool TFormGive::DownloadsRunning() const { return Queue.runningDownloads() > 0; }

void TFormGive::PlaylistEntryDeleted(PlaylistEntry* entry) {
    // Clears the entry in each download that still points to it; empty slots are null. A pointer
    // left behind could later equal the address of a new entry, and entryOf, which compares
    // addresses, would then take that one for the download's own.
    for (sharing::TDownload* d : Queue.slots())
        if (d && d->Entry() == entry) d->ClearEntry();
}

DownloadRow* TFormGive::TakeRowOf(ui::RowId id) const {
    auto it = takeRows_.find(id);
    return it == takeRows_.end() ? nullptr : it->second;
}

UploadRow* TFormGive::GiveRowOf(ui::RowId id) const {
    auto it = giveRows_.find(id);
    return it == giveRows_.end() ? nullptr : it->second;
}

// ---- timers -------------------------------------------------------------------------------

void TFormGive::TimerTimer() {
    // The nick is fetched before the tick, so that whatever the queue does in this tick uses the
    // current one.
    if (Nick) Queue.settings().nick = Nick();
    cxTreeList_Take->beginUpdate();
    Queue.Tick();
    cxTreeList_Take->endUpdate();
    const unsigned tick = Queue.ticks();
    sharing::PeerSearch* search = Queue.search;
    // Without a peer search there are no search numbers or chart to show, but the queue has had
    // its tick by then.
    if (!search) return;
    // The numbers are renewed at ticks 4, 8 and 12, the chart at 5, 10 and 15; at tick 20 both are
    // due. A chart that has nothing to show keeps its former lines and label.
    if (tick % 4 == 0) {
        EditNumQuery->setText(QString::number(search->QueriesReceived));
        EditNumReturn->setText(QString::number(search->QueriesAnswered));
        EditNumResult->setText(QString::number(search->ResultLinesSent));
        LabelSearchWord->setText(FromAnsi(search->Chart.Caption()));
    }
    if (tick % 5 == 0 && search->Chart.ShouldShow()) {
        const std::vector<std::string> items = search->Chart.Items();
        QStringList shown;
        shown.reserve(static_cast<qsizetype>(items.size()));
        for (const auto& item : items) shown.push_back(FromAnsi(item));
        HTMListBox->setHtmlItems(shown);
        ChartLabel = sharing::PopularQueryChart::LabelHtml(items);
        Q_EMIT chartLabelChanged(FromAnsi(ChartLabel));
    }
}

// Driven by the server's own timer through mtpTimer, not by the page's Timer. As RefreshStatistics
// writes both halves of the status line, this also renews the download counts.
void TFormGive::UploadRefresh() {
    cxTreeList_Give->beginUpdate();
    Uploads.Refresh(platform::tickMs());
    cxTreeList_Give->endUpdate();
    RefreshStatistics();
}

void TFormGive::RefreshStatistics() {
    // The counts are fetched from the upload list, the server and the queue at the time of the
    // call; nothing here is kept up to date by itself, so code that removes rows calls this
    // afterwards.
    PanelStatusUpload->setText(U("업스트림: ") + QString::number(Uploads.completedUploads()) + U(" / 진행중: ") +
                               QString::number(sharing::mtp_active_upload_count()));
    PanelStatusDownload->setText(U("다운스트림: ") + QString::number(Queue.completedDownloads()) +
                                 U(" / 진행중: ") + QString::number(Queue.runningDownloads()));
}

// ---- the queue's rows ---------------------------------------------------------------------

// The model knows the row's id only once it is in; a view that asked meanwhile asks again.
void TFormGive::rowAdded(DownloadRow& row) {
    row.viewId = TakeModel->appendRow();
    // The map holds the row's address, so a row must stay where it is in memory until rowDeleting
    // takes it out again.
    takeRows_[row.viewId] = &row;
    TakeModel->rowChanged(row.viewId);
}

void TFormGive::rowChanged(DownloadRow& row) { TakeModel->rowChanged(row.viewId); }

void TFormGive::rowWaiting(DownloadRow& row) {
    // A row that has found its source moves from searching to waiting, and its playlist entry has
    // to follow: entryFor looks for the waiting status and would not find an entry that still says
    // searching.
    if (!Player) return;
    if (PlaylistEntry* e = Player->List().FindFirst(row.name, SearchingStatus()))
        Player->List().SetText(e, PlaylistEntry::kStatus, WaitingStatus());
}

void TFormGive::rowDeleting(DownloadRow& row) {
    // While the player removes the entry itself, the row's deletion leaves the playlist alone.
    if (Player && !entryGoingByPlayer_) {
        // A row with a download knows its entry directly. Without a usable one, the entry is
        // looked for by name and status from the end of the playlist, matching the bottom-up order
        // in which deleteTakeRows works.
        PlaylistEntry* e = row.download ? entryOf(*row.download) : nullptr;
        if (e) {
            const std::string& target = row.download->TargetPath();
            // Playback of the file being downloaded stops before its entry goes. ClearEntry then
            // drops the download's pointer ahead of DeleteEntry, so the download does not keep the
            // address of a deleted entry.
            if (Player->Playing() && !target.empty() && Player->CurrentPath() == target) Player->StopPlayback(true);
            row.download->ClearEntry();
        } else {
            e = Player->List().FindLast(row.name, row.status);
        }
        if (e) Player->DeleteEntry(e);
    }
    // The map entry goes before the model's row: if the removal causes a redraw, the lookup finds
    // nothing and the cell is empty, instead of reading a row about to be freed.
    takeRows_.erase(row.viewId);
    TakeModel->removeRow(row.viewId);
}

PlaylistEntry* TFormGive::entryFor(DownloadRow& row) {
    // Finds the entry by name and waiting status, so one whose status has already changed is not
    // returned; null when there is no player or no match.
    return Player ? Player->List().FindFirst(row.name, WaitingStatus()) : nullptr;
}

PlaylistEntry* TFormGive::entryOf(const sharing::TDownload& d) const {
    PlaylistEntry* e = d.Entry();
    if (!Player || !e) return nullptr;
    // The player tells the page when an entry goes (PlaylistEntryDeleted); an entry it did not
    // tell of is never touched: it is looked for by address, not read.
    const auto& rows = Player->List().Rows();
    return std::any_of(rows.begin(), rows.end(), [e](const auto& r) { return r.get() == e; }) ? e : nullptr;
}

void TFormGive::entryUpdate(sharing::TDownload& d, const std::string& status, const std::string&,
                            const std::string& name) {
    PlaylistEntry* e = entryOf(d);
    if (!e) return;
    player::Playlist& list = Player->List();
    // On completion the entry shows the song's length, as other playlist entries do, in place of
    // the percentage; with no current source the old text stays.
    if (status == "100%") {
        if (const SEARCHRECORD* source = d.Current()) list.SetText(e, PlaylistEntry::kStatus, source->LengthText);
        // The image of the current entry marks what the player is on, so it is left as it is.
        // Otherwise the image tells a file saved to the download folder from one that stays a
        // download.
        if (e->Image() != PlayerController::kImageCurrent)
            list.SetImage(e, (d.Mode() & sharing::kDownloadToFolder) ? PlayerController::kImageSong
                                                                     : PlayerController::kImageDownload);
    } else {
        list.SetText(e, PlaylistEntry::kStatus, status);
    }
    // A new name comes with a new target, so name and path are changed together; an empty name
    // leaves both as they were.
    if (!name.empty()) {
        list.SetText(e, PlaylistEntry::kName, name);
        list.SetText(e, PlaylistEntry::kPath, d.TargetPath());
    }
}

void TFormGive::releaseFile(sharing::TDownload& d, const std::string& path) {
    if (!Player || !Player->Playing()) return;
    const PlaylistEntry* e = entryOf(d);
    // Two tests, because the playing entry can belong to this download while its path is spelled
    // differently, and the same file can also be playing from an entry the download does not know.
    const bool showsIt = e && Player->CurrentEntry() == e;
    if (showsIt || Player->CurrentPath() == path) Player->StopPlayback(true);
}

void TFormGive::downloadFinished(sharing::TDownload& d, DownloadRow* row, const CMP3Data& record) {
    // The row may be null; the library page and the playlist are brought up to date all the same,
    // and just the list's redraw is skipped.
    showInLibrary(d, record);
    if (PlaylistEntry* e = entryOf(d)) {
        player::Playlist& list = Player->List();
        // The entry may still carry the temporary path and a progress text. It now gets the final
        // path, the file id, the length read from the file's record and the name taken from the
        // target.
        list.SetText(e, PlaylistEntry::kPath, d.TargetPath());
        list.SetText(e, PlaylistEntry::kFileId, d.FileId());
        list.SetText(e, PlaylistEntry::kStatus, record.GetLengthText());
        list.SetText(e, PlaylistEntry::kName, FileBaseName(d.TargetPath()));
    }
    if (row) rowChanged(*row);
}

void TFormGive::showInLibrary(const sharing::TDownload& d, const CMP3Data& record) {
    if (!FormLibrary || !library_) return;
    const std::string selected = FormLibrary->SelectedFolderPath();
    // A finished song is added to the view when the library page shows everything ("*"), or when
    // it shows the download folder and this download was saved there. With a third folder selected
    // the view stays as it is.
    const bool inDownloads = (d.Mode() & sharing::kDownloadToFolder) && selected == Queue.settings().downloadFolder;
    if (selected != "*" && !inDownloads) return;
    // The library page's own search rule (a character CP949 has not matches nothing).
    const auto search = ui::ToAnsi(FormLibrary->EditSearch->text());
    // The folder has been settled above, so the row is tested with "*" and the page's trimmed
    // search text; a song that does not fit the current search is not added to the view.
    if (!search || !sharing::LibraryRowPasses(record, "*", sharing::TrimBlanks(*search))) return;
    // The library's own record: the view may keep it.
    FormLibrary->AddLibraryRow(library_->FindByPath(record.GetFolder(), record.GetFileName()));
}

void TFormGive::downloadEnded(DownloadRow& row) { rowChanged(row); }

// ---- uploads ------------------------------------------------------------------------------

void TFormGive::uploadAdded(UploadRow& row) {
    row.viewId = GiveModel->appendRow();
    giveRows_[row.viewId] = &row;
    GiveModel->rowChanged(row.viewId);
}

void TFormGive::uploadChanged(UploadRow& row) { GiveModel->rowChanged(row.viewId); }

void TFormGive::uploadRemoving(UploadRow& row) {
    // As in rowDeleting, the map entry goes first, so a redraw during the removal cannot reach the
    // row.
    giveRows_.erase(row.viewId);
    GiveModel->removeRow(row.viewId);
}

// The server reports to the page because StartUploadServer names it as the receiver of events. The
// page passes the connection on to Uploads, and the list changes when Uploads calls back as its
// owner of rows.
void TFormGive::mtpStreamStarted(sharing::MtpConnection& conn) { Uploads.StreamStarted(conn); }

void TFormGive::mtpClosing(sharing::MtpConnection& conn) { Uploads.Closing(conn); }

void TFormGive::mtpTimer() { UploadRefresh(); }

// ---- song-list imports --------------------------------------------------------------------

const CMP3Data* TFormGive::findInLibrary(const std::string& fileId) { return Queue.findInLibrary(fileId); }

void TFormGive::addLibraryEntry(const CMP3Data& record) { addRecordEntry(record); }

void TFormGive::queueRequery(const std::string& query) { Queue.queueRequery(query); }

void TFormGive::addSearchingRow(std::unique_ptr<SEARCHRECORD> lockerSource) {
    // The path has to be read before the next line moves the record into the queue. The entry
    // starts as searching and without a file id; rowWaiting changes its status once the row is
    // ready to download.
    const std::string path = Queue.settings().cacheFolder + lockerSource->Path;
    Queue.addSearchingRow(std::move(lockerSource));
    if (Player) Player->AddPlaylistEntry(path, SearchingStatus(), std::string(), PlayerController::kImageAnimFirst);
}

// ---- PLAY ---------------------------------------------------------------------------------

PlaylistEntry* TFormGive::addRecordEntry(const CMP3Data& record) {
    if (!Player) return nullptr;
    // A file that stayed in the cache under its temporary name is no ".mp3" (kind 0).
    const int image = record.GetKind() == 0 ? PlayerController::kImageDownload : PlayerController::kImageSong;
    return Player->AddPlaylistEntry(record.GetPath(), record.GetLengthText(), record.GetFileID(), image);
}

void TFormGive::addLibraryEntryById(const std::string& fileId) {
    // An empty id is never looked up, so it cannot match a record that has no id either; it leads
    // to the same message as an id the library does not hold.
    const CMP3Data* record = library_ && !fileId.empty() ? library_->FindByFileID(fileId) : nullptr;
    if (record)
        addRecordEntry(*record);
    else
        ui::MessageBox(this, "file-not-found", U("파일을 찾을 수 없습니다."));
}

// Adds the selected downloads, then the selected uploads, to the playlist; from the PLAY button it
// also starts the first entry passed to added(). What is added for a download depends on its
// state: running, waiting, partly on disk, or known to the library.
void TFormGive::SpeedButton_PlayClick(bool fromButton) {
    if (!Player) return;
    PlaylistEntry* toPlay = nullptr;
    auto added = [&](PlaylistEntry* e) {
        if (!toPlay) toPlay = e;
    };
    const std::string& cache = Queue.settings().cacheFolder;
    for (DownloadRow* row : selectedTakeRows()) {
        // Neither a download nor a source is left, so the library is asked for the file by the
        // row's id.
        if (!row->download && row->sources.empty()) {
            addLibraryEntryById(row->id);
            continue;
        }
        // The name of the unfinished file in the cache: row "song" gives the cache folder followed
        // by "song.tave".
        const std::string temporary = cache + row->name + ".tave";
        if (sharing::TDownload* d = row->download) {
            // A running download is added only when it has no living entry, so repeated clicks do
            // not pile up copies.
            if (!entryOf(*d)) {
                // The file the download writes, which the player can play while it grows.
                const std::string path = d->TargetPath().empty() ? temporary : d->TargetPath();
                PlaylistEntry* e = Player->AddPlaylistEntry(path, "...", d->FileId(), PlayerController::kImageDownload);
                // Ties the new entry to the download; from then on entryUpdate replaces the "..."
                // with its progress.
                d->SetEntry(e);
                added(e);
            }
            continue;
        }
        // There is a source here for certain: rows with a download and rows without sources have
        // both left the loop body above.
        const SEARCHRECORD& first = *row->sources.front();
        if (row->status == WaitingStatus()) {
            if (!Player->List().FindFirst(row->name, WaitingStatus()))
                added(Player->AddPlaylistEntry(temporary, WaitingStatus(), first.FileId, PlayerController::kImageDownload));
        } else if (FileExists(temporary)) {
            // An unfinished file is still in the cache, so it can be played as far as it goes,
            // with the length its source stated. Without such a file the library is tried by file
            // id.
            added(Player->AddPlaylistEntry(temporary, first.LengthText, first.FileId, PlayerController::kImageDownload));
        } else {
            addLibraryEntryById(first.FileId);
        }
    }
    for (UploadRow* row : selectedGiveRows()) {
        CMP3Tag tag;
        if (!tag.Open(row->path)) return;
        tag.ReadStreamInfo();
        tag.Close();
        added(Player->AddPlaylistEntry(row->path, sharing::FormatPlayLength(tag.GetDuration()), std::string(),
                                       PlayerController::kImageSong));
    }
    if (fromButton && toPlay) {
        // PlayCurrent takes no entry of its own, so the one to play has to be marked first.
        Player->MarkCurrentEntry(toPlay);
        Player->PlayCurrent();
    }
}

// ---- deleting -----------------------------------------------------------------------------

std::vector<DownloadRow*> TFormGive::selectedTakeRows() const {
    // The result holds bare pointers that are valid only until the rows are deleted; ids without a
    // row are left out.
    std::vector<DownloadRow*> rows;
    for (ui::RowId id : cxTreeList_Take->selectedRows())
        if (DownloadRow* row = TakeRowOf(id)) rows.push_back(row);
    return rows;
}

std::vector<UploadRow*> TFormGive::selectedGiveRows() const {
    std::vector<UploadRow*> rows;
    for (ui::RowId id : cxTreeList_Give->selectedRows())
        if (UploadRow* row = GiveRowOf(id)) rows.push_back(row);
    return rows;
}

void TFormGive::deleteUploads(const std::vector<UploadRow*>& rows, bool ask) {
    // With ask set, a question comes up if at least one upload still runs. Answering no spares the
    // running ones alone: of three rows with one still sending, the two finished ones go. Callers
    // that pass only finished rows set ask to false.
    const bool running = std::any_of(rows.begin(), rows.end(), [](const UploadRow* r) { return !r->Finished(); });
    bool all = true;
    if (ask && running)
        all = ui::MessageBox(this, "uploads-running", U("업로드가 진행되고 있습니다. 지우시겠습니까?"),
                             ui::PromptButtons::YesNo) == ui::PromptAnswer::Yes;
    cxTreeList_Give->beginUpdate();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (all || (*it)->Finished()) Uploads.Delete(*it);
    cxTreeList_Give->endUpdate();
}

void TFormGive::deleteTakeRows(const std::vector<DownloadRow*>& rows) {
    cxTreeList_Take->beginUpdate();
    // Goes from the last row to the first. When two rows share a name and status, rowDeleting
    // takes the last matching playlist entry, so the lower row removes the lower entry and the
    // upper row the remaining one.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) Queue.DeleteRow(*it);
    cxTreeList_Take->endUpdate();
}

void TFormGive::SpeedButton_DeleteClick() {
    // Opens the menu at the lower left corner of the button.
    PopupDelete->popup(SpeedButton_Delete->mapToGlobal(QPoint(0, SpeedButton_Delete->height())));
}

void TFormGive::SpeedButton_MessageClick() { ui::MessageBox(this, "not-ready", U("서비스 준비중입니다.")); }

void TFormGive::PMDeleteSelectedClick() {
    // Serves all three menus and works on both lists. Running uploads are asked about, downloads
    // are not; the download selection is read after that question has been answered.
    deleteUploads(selectedGiveRows(), true);
    deleteTakeRows(selectedTakeRows());
    RefreshStatistics();
}

void TFormGive::PMDeleteAllGivingClick() {
    std::vector<UploadRow*> all;
    for (const auto& row : Uploads.rows()) all.push_back(row.get());
    deleteUploads(all, true);
    RefreshStatistics();
}

void TFormGive::PMDeleteAllTakingClick() {
    bool all = true;
    // Asks only while a download is running. After a no, just the completed and failed rows go, so
    // a waiting row stays along with the running one. The rows are gathered after the answer, by
    // the status they have then.
    if (Queue.runningDownloads() > 0)
        all = ui::MessageBox(this, "downloads-running", U("다운로드가 진행되고 있습니다. 지우시겠습니까?"),
                             ui::PromptButtons::YesNo) == ui::PromptAnswer::Yes;
    std::vector<DownloadRow*> rows;
    for (const auto& row : Queue.rows())
        if (all || row->status == CompleteStatus() || Failed(row->status)) rows.push_back(row.get());
    deleteTakeRows(rows);
    RefreshStatistics();
}

void TFormGive::PMDeleteCompletedGClick() {
    std::vector<UploadRow*> done;
    for (const auto& row : Uploads.rows())
        if (row->Finished()) done.push_back(row.get());
    deleteUploads(done, false);
    RefreshStatistics();
}

void TFormGive::PMDeleteCompletedTClick() {
    std::vector<DownloadRow*> rows;
    for (const auto& row : Queue.rows())
        if (row->status == CompleteStatus()) rows.push_back(row.get());
    deleteTakeRows(rows);
    RefreshStatistics();
}

void TFormGive::PMDeleteFailedTClick() {
    std::vector<DownloadRow*> rows;
    for (const auto& row : Queue.rows())
        if (Failed(row->status)) rows.push_back(row.get());
    deleteTakeRows(rows);
    RefreshStatistics();
}

std::string TFormGive::fileOfRow(const DownloadRow& row) const {
    // The row's own path comes first, then the target of its download; an empty result means that
    // there is no file to delete.
    std::string path = row.path;
    if (path.empty() && row.download) path = row.download->TargetPath();
    if (path.empty()) return {};
    // Only what a download left in its own folders; its name came from SafeDownloadName.
    const auto [folder, name] = SplitFolderAndName(path);
    const auto& s = Queue.settings();
    // The folder must equal one of the two download folders exactly, so a path in a subfolder or
    // elsewhere is refused, as are names that stand for a folder. PMDeleteFileClick then removes
    // the row but touches no file.
    if (name.empty() || name == "." || name == ".." || (folder != s.downloadFolder && folder != s.cacheFolder))
        return {};
    return path;
}

void TFormGive::PMDeleteFileClick() {
    const std::vector<DownloadRow*> rows = selectedTakeRows();
    cxTreeList_Take->beginUpdate();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        DownloadRow* row = *it;
        // The path is worked out before anything is removed, because the row and its download are
        // needed for it and DeleteRow ends the row's life.
        const std::string path = fileOfRow(*row);
        if (!path.empty()) {
            // The playlist lets go of the file first, then the file is deleted, then its library
            // record. The record is looked up by folder and name, and a file the library does not
            // know is skipped.
            if (Player) Player->RemovePlaylistFile(path);
            DeleteDownloadedFile(path);
            if (library_) {
                const auto [folder, name] = SplitFolderAndName(path);
                if (const CMP3Data* record = library_->FindByPath(folder, name)) library_->Remove(record);
            }
        }
        // The row goes in any case, even when it had no file or the file could not be deleted.
        Queue.DeleteRow(row);
    }
    cxTreeList_Take->endUpdate();
    RefreshStatistics();
}

}  // namespace tn::forms
