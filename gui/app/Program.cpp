/*
 * Builds the windows, stores them in global pointers and ties them together with callbacks,
 * borrowed pointers and Qt connections. Requests from the session, the starter, the player and the
 * search page arrive as virtual calls on Program, which forwards them to the window that does the
 * work. The constructor must finish before Start shows the main window, loads the configuration
 * and opens the session. The session, peer list and UDP socket live in the login window and the
 * song database in the library window; other windows hold only pointers or references to them.
 */
#include "gui/app/Program.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdlib>

#include "gui/library/TFormLibrary.h"
#include "gui/library/TFormRename.h"
#include "gui/main/TFormLogin.h"
#include "gui/main/TFormMain.h"
#include "gui/main/TFormQuit.h"
#include "gui/player/TFormPlayer.h"
#include "gui/search/TFormSearch.h"
#include "gui/transfer/TFormGive.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "sharing/MtpServer.h"
#include "sharing/TBackgroundJob.h"
#include "shell/LoginSequence.h"
#include "shell/PlayerCommand.h"
#include "shell/ServiceConfig.h"
#include "shell/ServiceEndpoints.h"
#include "shell/Settings.h"
#include "shell/Utility.h"
#include "ui/HtmlLabel.h"
#include "ui/Prompt.h"
#include "ui/Text.h"

namespace tn::forms {

// The paths are CP949 byte strings, which is why the constructor passes resDir through FromAnsi
// before Qt sees it.
ProgramPaths Program::DefaultPaths() {
    const std::string dir = platform::utf8ToCp949(platform::programDir().string()).value_or(std::string());
    return {dir + "/SKIN", dir + "/res"};
}

// Creation order matters: a window whose members are borrowed must exist before the line that
// takes their address. Callbacks work the other way round. They read the global pointers when they
// run, so they can name a window that is created further down, provided they test for null where
// they may run early.
Program::Program(const ProgramPaths& paths) {
    const auto endpoints = service::ServiceEndpoints::Current();

    FormMain = new TFormMain(paths.skinRoot);
    FormMain->Commands = this;
    FormMain->WebSiteUrl = "http://" + endpoints.webHost + "/";

    FormLogin = new TFormLogin(
        [](const uint8_t* data, size_t length, uint32_t address, uint16_t port) {
            // FormSearch is created after this callback is handed over and is set to null again in
            // the destructor; a datagram arriving outside that span is dropped.
            if (FormSearch) FormSearch->Search.HandlePeerDatagram(data, length, address, port);
        },
        ui::FromAnsi(paths.resDir) + QStringLiteral("/StatusBack.bmp"));
    FormLogin->MainWindow = FormMain;
    LoginSession& session = FormLogin->Session;
    // The hook interfaces are private bases, so this converts to them only inside the class. The
    // receivers keep the pointer, so Program has to stay alive for as long as they may call it.
    session.setHooks(this);
    // Shared by the session's status and the peer search, so both see the same quit state. Until
    // FormQuit exists the answer is false.
    auto quitPending = [] { return FormQuit && FormQuit->quitPending != 0; };
    session.status.quitPending = quitPending;

    FormRename = new TFormRename(FormMain);

    FormSearch = new TFormSearch();
    FormSearch->setHooks(this);
    sharing::PeerSearch& search = FormSearch->Search;
    // The search borrows the login window's socket and peer list and owns neither, so the login
    // window must outlive it; the destructor deletes login last.
    search.udp = &FormLogin->Udp;
    search.peers = &session.peerList;
    // Reads the nick at each call instead of copying it now, because the log-in that supplies it
    // comes later and another log-in can change it.
    search.nick = [&session] { return session.nick; };
    search.quitPending = quitPending;
    search.lockerHost = endpoints.lockerHost;
    search.lockerPort = endpoints.httpPort;

    FormGive = new TFormGive();
    FormGive->Queue.search = &search;
    FormGive->Nick = [&session] { return session.nick; };

    FormLibrary = new TFormLibrary();
    // Completes the search set up above, which had to wait until the library window existed.
    search.library = &FormLibrary->Library;
    FormLibrary->ShowLibraryPage = [] { FormMain->SelectPage(2); };
    // The settings window is the last one created, and its buttons can still be null after that,
    // so both are tested. The list is built anew on each call and therefore picks up buttons made
    // in the meantime.
    FormLibrary->EnableFolderButtons = [](bool enabled) {
        if (!FormConfiguration) return;
        for (QPushButton* b : {FormConfiguration->ButtonAddToLibrary, FormConfiguration->ButtonSubToLibrary,
                               FormConfiguration->ButtonBrowseS})
            if (b) b->setEnabled(enabled);
    };

    FormQuit = new TFormQuit();
    // Either direction counts: one running upload or one running download is enough to report
    // active transfers.
    FormQuit->TransfersActive = [] {
        return sharing::mtp_active_upload_count() > 0 || (FormGive && FormGive->DownloadsRunning());
    };
    FormQuit->SaveSettingsAndLogout = [] {
        if (FormConfiguration) FormConfiguration->SaveSettingsAndLogout();
    };

    FormPlayer = new TFormPlayer();
    FormPlayer->SkinRoot = paths.skinRoot;
    FormPlayer->setHooks(this);
    FormGive->Player = &FormPlayer->Player;
    FormConfiguration = new TFormConfiguration(paths, FormMain);
    QObject::connect(FormGive, &TFormGive::searchStatusClicked, FormGive, [] {
        // MakeControls has to come first, since the check box is dereferenced without a test.
        // Using click() toggles it and emits its signals just as a user's click would, so whatever
        // is connected to the box runs too.
        FormConfiguration->MakeControls();
        FormConfiguration->CheckBoxShowSearchStatus->click();
    });
    // The chart is counted on the transfer page's timer and shown and clicked on the search page.
    QObject::connect(FormGive, &TFormGive::chartLabelChanged, FormSearch,
                     [](const QString& html) { FormSearch->HTMLabel->setHtml(html); });
    QObject::connect(FormGive, &TFormGive::chartWordClicked, FormSearch, &TFormSearch::SearchChartWord);
    FormGive->SetLibrary(&FormLibrary->Library, FormLibrary->LibraryFile);
    FormMain->OpenUrlInBrowser = tn::OpenUrlInBrowser;

    // Answers 0 to every message; it is there to be found by its class name and caption.
    applicationWindow_ = std::make_unique<platform::BusWindow>(
        "TApplication", "Tavenora", [](const platform::BusMessage&) -> platform::LRESULT { return 0; });
    mainWindow_ = std::make_unique<platform::BusWindow>(
        "TFormMain", "Tavenora", [](const platform::BusMessage& m) -> platform::LRESULT {
            return FormMain ? FormMain->WindowProc(m.msg, m.wParam, m.lParam, m.dwData, m.data) : 0;
        });
    platform::BusWindow* bus = mainWindow_.get();
    // Copies the present visibility once, because the connection below brings only later changes.
    bus->setVisible(FormMain->isVisible());
    QObject::connect(FormMain, &TFormMain::visibilityChanged, FormMain, [bus](bool visible) { bus->setVisible(visible); });
}

// Takes things down in stages: the bus windows first, then the hooks, sockets, threads and
// transfers, and the windows themselves at the end, when nothing running in the background should
// still need them.
Program::~Program() {
    mainWindow_.reset();
    applicationWindow_.reset();
    // Nothing may reach a window while the windows go: stop what delivers to them first.
    FormLogin->Session.setHooks(nullptr);
    FormPlayer->setHooks(nullptr);
    FormLogin->Udp.StopUdp();
    FormLogin->StopJobThread();
    FormSearch->Search.StopSearch();
    // Until every download has ended: a stopped one ends within its connect time-out.
    FormGive->Queue.StopAll(platform::UiDispatcher::kInfinite);
    FormGive->StopUploadServer();
    // The globals are cleared before anything is deleted, so a callback that fires while a window
    // is being destroyed finds null and does nothing. The local copies keep the three windows that
    // are deleted here by hand.
    TFormMain* main = FormMain;
    TFormLogin* login = FormLogin;
    TFormQuit* quit = FormQuit;
    FormMain = nullptr;
    FormLogin = nullptr;
    FormRename = nullptr;
    FormSearch = nullptr;
    FormGive = nullptr;
    FormLibrary = nullptr;
    FormQuit = nullptr;
    FormPlayer = nullptr;
    FormConfiguration = nullptr;
    // The pages, the settings and rename windows are the main window's now.
    delete main;
    delete quit;
    // Comes after main because the search page, deleted along with main, points into the login
    // window's socket and session.
    delete login;
}

bool Program::Start(const std::string& token) {
    token_ = token;
    FormMain->show();
    // Paints at once instead of queuing a paint event: Start runs before the event loop, and the
    // configuration is loaded before it returns.
    FormMain->repaint();
    LoginSession& session = FormLogin->Session;
    // The session gets its own copy of the token, and the user id is parsed out of the same
    // string.
    session.token = token;
    session.setUserId(ParseServiceReply(token));
    const QRect main = FormMain->frameGeometry();
    // Half the difference in size is added to the main window's corner. With main at left 100 and
    // 800 wide and a pop-up 300 wide, x is 100 + 500 / 2 = 350. A pop-up larger than the main
    // window gives a negative offset and sticks out evenly on both sides.
    FormLogin->move(main.left() + (main.width() - FormLogin->width()) / 2,
                    main.top() + (main.height() - FormLogin->height()) / 2);
    FormLogin->show();
    FormLogin->repaint();
    if (LoadServiceConfig(session)) {
        StartSession(session);
        // Set only after StartSession has returned. The page variable below must be exactly one
        // digit from 0 to 2: "2" selects page 2, while "3", "12" or an empty value changes
        // nothing.
        FormMain->Started = true;
        // The demo opens on another page than the search page.
        if (const char* page = std::getenv("TAVENORA_START_PAGE"); page && *page >= '0' && *page <= '2' && !page[1])
            FormMain->SelectPage(*page - '0');
        return true;
    }
    ui::MessageBox(FormMain, "server-unreachable", ui::U("서버 접속 불가"));
    FormQuit->ButtonQuitNowClick();
    return false;
}

// ---- SessionHooks --------------------------------------------------------------------------------

void Program::startLibraryUpdate() { FormLibrary->SpeedButton_UpdateClick(); }
void Program::loadPlaylist() { FormPlayer->LoadPlaylist(); }
void Program::navigateHome(const std::string&) { FormSearch->NavigateHome(); }
void Program::redrawPlayerDisplay() { FormPlayer->PaintDisplay(); }
void Program::listenUdp() { FormLogin->ListenUdp(); }
void Program::startUploadServer() { FormGive->StartUploadServer(); }

// Switches the four windows' timers together. Starting a QTimer that already runs restarts its
// interval, so a repeated call with true delays the next tick.
void Program::enableTimers(bool on) {
    for (QTimer* timer : {FormLogin->Timer, FormMain->Timer, FormGive->Timer, FormSearch->Timer}) {
        if (on)
            timer->start();
        else
            timer->stop();
    }
}

void Program::setWebHome(const std::string& url) { FormSearch->HomeUrl = url; }
void Program::setLockerSearch(bool on) { FormSearch->Search.lockerSearchEnabled = on; }
void Program::loadChartBlockList() { FormGive->LoadChartBanWords(); }

// Service texts arrive as ANSI bytes and are converted here for Qt.
void Program::messageBox(const std::string& text) { ui::MessageBox(FormMain, "service", ui::FromAnsi(text)); }

int Program::numFilesSetting() { return RegReadDword("NumFiles", 0); }
void Program::setSearchEnabled(bool on) { FormSearch->ButtonSearch->setEnabled(on); }
bool Program::searchEnabled() { return FormSearch->ButtonSearch->isEnabled(); }

void Program::setTrayOnline(bool online) {
    if (online)
        FormMain->TraySetOnline();
    else
        FormMain->TraySetOffline();
}

// The search page writes it into its own status bar and the library's and transfer page's.
void Program::showUserCount(int count) { FormSearch->showUserCount(count); }

// Page 0 is the search page; it is brought forward first so that the user sees the search run.
void Program::runParkedSearch() {
    FormMain->SelectPage(0);
    FormSearch->RunParkedSearch();
}

void Program::openParkedJump(const std::string& url) { jumpTo(url); }

void Program::addJob(const std::string& command, const std::string& a1, const std::string& a2, const std::string& a3) {
    // A job offered while there is no job object is dropped, and the caller is not told.
    if (FormLogin->Jobs) FormLogin->Jobs->AddJob(command, a1, a2, a3);
}

void Program::importSongList(const std::string& list) { FormGive->ImportSongList(list); }
void Program::stopKeepAlive() { FormMain->StopKeepAlive(); }
void Program::stopSearch() { FormSearch->StopSearch(); }
void Program::stopLibraryUpdate() { FormLibrary->StopLibraryUpdate(); }
void Program::stopJobThread() { FormLogin->StopJobThread(); }
// Leaves the waiting time to StopAll's default, unlike the destructor, which waits without limit.
void Program::stopDownloads() { FormGive->Queue.StopAll(); }
void Program::savePlaylist() { FormPlayer->SavePlaylist(); }
void Program::stopUdp() { FormLogin->Udp.StopUdp(); }
void Program::stopUploadServer() { FormGive->StopUploadServer(); }
int Program::downloadsCompleted() { return FormGive->Queue.completedDownloads(); }
int Program::uploadsCompleted() { return FormGive->CompletedUploads(); }
int Program::searchesStarted() { return FormSearch->SearchCount; }
int Program::libraryRecordCount() { return FormLibrary->Library.GetCount(); }
std::string Program::downloadFolder() { return FormLibrary->DownloadFolder; }
std::string Program::cacheFolder() { return FormLibrary->CacheFolder; }

// ---- MainCommandHooks -----------------------------------------------------------------------------

void Program::searchFor(const std::string& word) { FormSearch->SearchFor(word); }
void Program::setSearchKeyword(const std::string& word) { FormSearch->SetKeyword(word); }

// Serves both the starter's command and openParkedJump, so the two bring the search page forward
// in the same way.
void Program::jumpTo(const std::string& url) {
    FormMain->SelectPage(0);
    FormSearch->NavigateTo(url);
}

void Program::replaceSearchBrowser() { FormSearch->ReplaceBrowser(); }

// ---- PlayerHooks ----------------------------------------------------------------------------------

CMP3Database* Program::library() { return &FormLibrary->Library; }
std::string Program::dataFolder() { return FormLibrary->DataFolder; }
void Program::locateLibraryFile(const std::string& path) { FormLibrary->LocateLibraryFile(path); }

void Program::removeLibraryRows(const std::string& folder, const std::string& name) {
    FormLibrary->RemoveLibraryRows(folder, name);
}

void Program::entryDeleted(player::PlaylistEntry* entry) { FormGive->PlaylistEntryDeleted(entry); }

void Program::removeTakeRow(const std::string& name, const std::string& status) { FormGive->RemoveTakeRow(name, status); }
const LoginSession* Program::session() { return &FormLogin->Session; }
void Program::openBrowser(const std::string& url) { tn::OpenUrlInBrowser(url); }

// ---- SearchPageHooks ------------------------------------------------------------------------------

void Program::showSearchPage() { FormMain->SelectPage(0); }

// Finds the tab by its caption, so reordering the tabs does no harm, but changing the caption here
// or there breaks the match. Without a match the current tab stays.
void Program::showChartSettings() {
    FormConfiguration->ShowWindow();
    QTabWidget* pages = FormConfiguration->PageControl;
    for (int i = 0; i < pages->count(); ++i)
        if (pages->tabText(i) == ui::U("기타")) pages->setCurrentIndex(i);
}

bool Program::loginWindowVisible() { return FormLogin->isVisible(); }

void Program::showStatusFor(const std::string& message, const std::string& title, int ticks) {
    FormLogin->Session.status.ShowStatusFor(message, title, ticks);
}

// This is the session's token, not token_. Start sets both to the same value, but
// setCommandLineToken changes token_ alone, so the two can differ later.
std::string Program::token() { return FormLogin->Session.token; }
std::string Program::monitorUrl() { return FormLogin->Session.monitorUrl(); }
int Program::searchSpeedIndex() { return FormConfiguration->SearchSpeedIndex(); }
// Reads both folders at the time of the call, so a folder changed in the library window counts
// from the next check.
bool Program::freeSpaceOk() { return FreeSpaceOk(FormLibrary->CacheFolder, FormLibrary->DownloadFolder); }

}  // namespace tn::forms
