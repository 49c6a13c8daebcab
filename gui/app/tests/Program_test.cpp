// The program's windows made by its own start-up code against the service stand-in: settings,
// docking, log-in, the window procedure, the 500 ms tick and the quit.

#include "gui/app/Program.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>

#include <initializer_list>

#include "devservice/DevService.h"
#include "gui/library/TFormLibrary.h"
#include "gui/main/TFormLogin.h"
#include "gui/main/TFormMain.h"
#include "gui/main/TFormQuit.h"
#include "gui/player/TFormPlayer.h"
#include "gui/search/TFormSearch.h"
#include "gui/transfer/TFormGive.h"
#include "platform/Net.h"
#include "platform/Registry.h"
#include "platform/WinBus.h"
#include "platform/qt/QtUiPump.h"
#include "sharing/MtpServer.h"
#include "sharing/tests/Mp3Fixtures.h"
#include "shell/AnsiText.h"
#include "shell/Settings.h"
#include "tools/testkit/TestKit.h"
#include "ui/HtmlLabel.h"
#include "ui/TabSet.h"
#include "ui/Text.h"
#include "ui/WebView.h"
#include "ui/tests/QtTestApp.h"

namespace tn::forms {
namespace {

// A port free for UDP and TCP on the test's own address.
uint16_t freePort(uint32_t address) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        platform::UdpSocket udp;
        if (!udp.bind(address, 0)) continue;
        platform::TcpSocket tcp;
        if (tcp.bind(address, udp.localPort())) return udp.localPort();
    }
    return 0;
}

// A short MPEG-1 Layer III song.
std::string songBytes(uint32_t seed) { return fixtures::Frames(fixtures::Header{}, 417, 40 * 417, seed); }

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// The tip a control shows when the pointer rests on it; empty when it shows none.
QString tipOf(QWidget* w) {
    QToolTip::hideText();  // it goes a moment later
    ui::testing::waitUntil([] { return !QToolTip::isVisible(); }, 5000);
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(w, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::qtApp();
        ASSERT_TRUE(service.start("127.0.0.1", 0));
        httpPort = std::make_unique<testkit::ScopedEnv>("TAVENORA_HTTP_PORT", std::to_string(service.port()));
        const uint16_t port = freePort(*platform::parseIPv4("127.0.0.9"));
        ASSERT_NE(port, 0);
        udpPort = std::make_unique<testkit::ScopedEnv>("TAVENORA_UDP_PORT", std::to_string(port));
        tcpPort = std::make_unique<testkit::ScopedEnv>("TAVENORA_TCP_PORT", std::to_string(port));
        const std::string app = (testkit::buildDir() / "gui" / "app").string();
        paths = {app + "/SKIN", app + "/res"};
    }
    void TearDown() override { program.reset(); }

    // The program as start-up makes it, with the process end recorded.
    void make() {
        program = std::make_unique<Program>(paths);
        FormQuit->ExitProcess = [this](int code) { exits.push_back(code); };
    }
    std::vector<std::string> targets(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& r : service.requests())
            if (r.target.rfind(prefix, 0) == 0) out.push_back(r.target);
        return out;
    }
    std::string prompts() const { return testkit::readFile(home.path() / "prompts.log"); }

    testkit::TempDir home{"program"};
    testkit::ScopedEnv homeEnv{"TAVENORA_HOME", home.path().string()};
    testkit::ScopedEnv promptLog{"TAVENORA_PROMPT_LOG", (home.path() / "prompts.log").string()};
    testkit::ScopedEnv answers{"TAVENORA_PROMPT_ANSWERS", std::nullopt};
    testkit::ScopedEnv serviceHost{"TAVENORA_SERVICE_HOST", std::string("127.0.0.1")};
    testkit::ScopedEnv bind{"TAVENORA_BIND_ADDRESS", std::string("127.0.0.9")};
    devservice::DevService service;
    std::unique_ptr<testkit::ScopedEnv> httpPort, udpPort, tcpPort;
    platform::qt::QtUiPump pump;
    ProgramPaths paths;
    std::unique_ptr<Program> program;
    std::vector<int> exits;
};

TEST_F(ProgramTest, StartLoadsSettingsDocksThePagesAndLogsIn) {
    make();
    // Every setting was created; the skin drawn at build time is the one selected.
    EXPECT_EQ(RegReadString("Skin", ""), "DEFAULT");
    EXPECT_EQ(RegReadDword("MaxDownload", 0), 5);
    EXPECT_EQ(FormMain->Skin().H(), 28);
    EXPECT_EQ(FormMain->Caption()->height(), 28);
    EXPECT_EQ(FormMain->Skin().M(), 190);
    EXPECT_EQ(FormSearch->parentWidget(), FormMain->PanelMain);
    EXPECT_EQ(FormPlayer->parentWidget(), FormMain->PanelPlayer);
    EXPECT_EQ(FormMain->CurrentPage(), 0);
    EXPECT_FALSE(FormLogin->Session.loggedIn);
    EXPECT_EQ(FormMain->TrayTip(), ui::U("Tavenora-오프라인"));
    EXPECT_EQ(FormSearch->ColumnWidth[8], 46);  // fixed at every start
    EXPECT_EQ(FormLibrary->DownloadFolder, (home.path() / "music").string() + "/");
    EXPECT_EQ(FormLibrary->DataFolder, (home.path() / "music" / "Tavenora").string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "music" / "Tavenora" / "Cache"));
    EXPECT_EQ(testkit::readFile(home.path() / "music" / "Tavenora" / ".hidden"), "Cache\n");
    // The player took the skin drawn at build time and is docked as wide as its display.
    EXPECT_TRUE(FormPlayer->Skin().Loaded());
    EXPECT_EQ(FormPlayer->width(), 300);
    EXPECT_EQ(FormMain->PanelPlayer->width(), 300);
    EXPECT_EQ(FormPlayer->PanelPlayerTop->height(), 90);
    EXPECT_EQ(FormPlayer->DirOpen, FormLibrary->DownloadFolder);

    // A playlist left by the last session, of a song in the library and of one that has gone.
    const std::string folder = (home.path() / "music").string() + "/";
    testkit::writeFile(home.path() / "music" / "Kept.mp3", songBytes(7));
    testkit::writeFile(home.path() / "music" / "Gone.mp3", songBytes(8));
    CMP3Data kept, gone;
    ASSERT_TRUE(kept.LoadFromFile(folder, "Kept.mp3", true));
    ASSERT_TRUE(gone.LoadFromFile(folder, "Gone.mp3", true));
    ASSERT_TRUE(CMP3Database::Save(FormLibrary->DataFolder + "playlist.tndb", {&kept, &gone}));
    std::filesystem::remove(home.path() / "music" / "Gone.mp3");

    const std::string token = devservice::DevService::MintToken("carol");
    ASSERT_TRUE(program->Start(token));
    // The session runs its timers; from here the test gives the main window its ticks, so the
    // waits below cannot tick it first.
    EXPECT_TRUE(FormMain->Timer->isActive());
    FormMain->Timer->stop();
    EXPECT_TRUE(FormMain->Started);
    EXPECT_TRUE(FormMain->isVisible());
    EXPECT_TRUE(FormLogin->Session.loggedIn);
    EXPECT_EQ(FormLogin->Session.userId(), "carol");
    EXPECT_EQ(FormMain->TrayTip(), ui::U("Tavenora-온라인"));
    EXPECT_EQ(targets("/tavenora6.conf").size(), 1u);
    EXPECT_EQ(targets(devservice::kUtilityPath).size(), 1u);
    EXPECT_EQ(targets("/Gate/BrelioUpDown.php").size(), 1u);
    const auto gate = targets(devservice::kGatePath);
    ASSERT_EQ(gate.size(), 1u);
    EXPECT_NE(gate[0].find("com=in"), std::string::npos);
    // The rescan after log-in ran and saved the library.
    const auto libraryFile = home.path() / "music" / "Tavenora" / "MusicLibrary.tndb";
    EXPECT_TRUE(ui::testing::waitUntil([&] { return !FormLibrary->UpdateBusy() && std::filesystem::exists(libraryFile); }));
    ASSERT_EQ(FormPlayer->List().Count(), 1);  // loaded at log-in, the missing file pruned
    EXPECT_EQ(FormPlayer->List().Top()->Name(), "Kept");
    EXPECT_EQ(FormPlayer->List().Top()->FileId(), kept.GetFileID());
    // The search page opens the service's home page with the token.
    EXPECT_TRUE(ui::testing::waitUntil(
        [&] { return FormSearch->WebBrowser->location() == ui::FromAnsi(FormSearch->HomeUrl + token); }));
    EXPECT_TRUE(FormGive->Timer->isActive());
    EXPECT_FALSE(FormLogin->isVisible());  // the pop-up is hidden once the session runs
    // It shows a peer's file name as written, never as markup.
    FormLogin->Session.status.ShowStatusFor("<b>x</b>.mp3", "", 1);
    EXPECT_EQ(FormLogin->Label->textFormat(), Qt::PlainText);
    EXPECT_EQ(FormLogin->Label->text(), QStringLiteral("<b>x</b>.mp3"));
    FormLogin->Session.status.Hide();
    EXPECT_EQ(FormLogin->Session.peerList.GetCount(), 1);  // itself

    // The first tick greets the gate's peers (carol herself here) and nobody twice.
    EXPECT_EQ(FormLogin->Session.helloIndex, 0);
    FormMain->TimerTimer();
    EXPECT_EQ(FormLogin->Session.helloIndex, -1);

    // The chart counted on the transfer page shows on the search page; a word clicked in the
    // transfer page's list is searched there.
    Q_EMIT FormGive->chartLabelChanged(QStringLiteral("<a href=\"evening\">evening</a>"));
    EXPECT_EQ(FormSearch->HTMLabel->text(), QStringLiteral("<a href=\"evening\">evening</a>"));
    Q_EMIT FormGive->chartWordClicked(QStringLiteral("evening"));
    EXPECT_EQ(FormSearch->KeywordText(), "evening");
    EXPECT_TRUE(FormSearch->Search.Searching());
}

TEST_F(ProgramTest, WindowProcedureShowsHidesAndRunsCommands) {
    make();
    ASSERT_TRUE(program->Start(devservice::DevService::MintToken("carol")));
    TFormMain& main = *FormMain;
    // Offscreen there is no tray to come back from: closing minimises the window instead of
    // hiding it, and so do the hide button and the window manager's close.
    ASSERT_FALSE(main.TrayShown());
    main.WindowProc(platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(main.isMinimized());
    main.WindowProc(platform::WM_SHOWMAIN, 0, 0);
    EXPECT_TRUE(main.isMinimized());
    main.WindowProc(platform::WM_SHOWMAIN, 1, 0);
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.isMinimized());
    main.HideToTray();
    EXPECT_TRUE(main.isMinimized());
    main.ShowMainWindow();
    QCloseEvent close;
    QApplication::sendEvent(&main, &close);  // Alt+F4
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(main.isMinimized());
    main.WindowProc(platform::WM_SHOWMAIN, 1, 0);
    EXPECT_FALSE(main.isMinimized());
    EXPECT_EQ(main.WindowProc(platform::WM_QUERYENDSESSION, 0, 0), 1);

    auto copyData = [&](uint64_t dwData, const std::string& text) {
        return main.WindowProc(platform::WM_COPYDATA, 0, 0, dwData, text);
    };
    EXPECT_EQ(copyData(99, "COMMAND=album\nPARAM=z\n"), 0);
    const size_t accounts = targets(devservice::kUtilityPath).size();
    copyData(100, "COMMAND=refresh\nPARAM=" + devservice::DevService::MintToken("carol") + "\n");
    EXPECT_EQ(targets(devservice::kUtilityPath).size(), accounts + 1);  // before the call returned
    copyData(100, "COMMAND=album\nPARAM=x|y\n");
    ASSERT_TRUE(ui::testing::waitUntil([&] { return contains(service.transfers().listRequests(), "5 x,y"); }));
    QStringList opened;
    QObject::connect(FormSearch->WebBrowser, &ui::WebView::beforeNavigate,
                     [&](const QString& url, bool*) { opened.push_back(url); });
    copyData(100, "COMMAND=sword\nPARAM=ZXZlbmluZw==\n");
    EXPECT_EQ(FormSearch->SearchCount, 1);
    EXPECT_EQ(FormSearch->AdvTabSet->tabText(1), QStringLiteral("evening"));
    // Hints are off at every start (ShowHint was stored on): no tip shows, Qt's own tip of the
    // result tab's close button included.
    QWidget* closeButton = FormSearch->AdvTabSet->tabButton(1, QTabBar::RightSide);
    if (!closeButton) closeButton = FormSearch->AdvTabSet->tabButton(1, QTabBar::LeftSide);
    ASSERT_NE(closeButton, nullptr);
    EXPECT_FALSE(closeButton->toolTip().isEmpty());
    EXPECT_EQ(tipOf(closeButton), QString());
    for (QWidget* page : std::initializer_list<QWidget*>{FormSearch, FormGive, FormLibrary, FormPlayer})
        for (QWidget* w : page->findChildren<QWidget*>()) EXPECT_EQ(tipOf(w), QString()) << w->metaObject()->className();
    copyData(100, "COMMAND=jump\nPARAM=http://127.0.0.1:1/a|b\n");
    EXPECT_TRUE(opened.contains(QStringLiteral("http://127.0.0.1:1/a,b")));
    EXPECT_EQ(FormSearch->AdvTabSet->currentIndex(), 0);
    EXPECT_EQ(main.CurrentPage(), 0);

    // The close query refuses and shows the quit dialog.
    main.WindowProc(platform::WM_CLOSE, 0, 0);
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(FormQuit->isVisible());
    EXPECT_TRUE(FormQuit->ButtonAutoQuit->isHidden());  // nothing transfers
    // The caption's tabs: the fourth shows the settings window and keeps the tab.
    main.SelectPage(2);
    EXPECT_TRUE(FormLibrary->isVisible());
    EXPECT_FALSE(FormSearch->isVisible());
    main.SelectPage(3);
    EXPECT_EQ(main.CurrentPage(), 2);
    EXPECT_TRUE(FormConfiguration->isVisible());
    main.SelectPage(7);
    EXPECT_EQ(main.CurrentPage(), 2);

    // The end of the desktop session quits at once: settings and playlist saved, "out" and the
    // usage report. The playlist keeps the rows the library knows.
    const std::string folder = (home.path() / "music").string() + "/";
    testkit::writeFile(home.path() / "music" / "Song.mp3", songBytes(9));
    auto record = std::make_unique<CMP3Data>();
    ASSERT_TRUE(record->LoadFromFile(folder, "Song.mp3", true));
    ASSERT_TRUE(FormLibrary->Library.Add(std::move(record)));
    FormPlayer->AddPlaylistEntry(folder + "Song.mp3", "00:02", "", 4);
    FormPlayer->AddPlaylistEntry(folder + "Elsewhere.mp3", "00:02", "", 4);
    main.WindowProc(platform::WM_ENDSESSION, 0, 0);
    CMP3Database saved;
    ASSERT_TRUE(saved.Load(FormLibrary->DataFolder + "playlist.tndb"));
    ASSERT_EQ(saved.GetCount(), 1);
    EXPECT_EQ(saved.GetRecord(0)->GetPath(), folder + "Song.mp3");
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(targets(devservice::kGatePath).back().find("com=out") != std::string::npos);
    ASSERT_EQ(service.usageReports().size(), 1u);
    EXPECT_EQ(service.usageReports()[0].rfind("tavenora|carol|", 0), 0u);
    EXPECT_FALSE(FormMain->isVisible());
    EXPECT_FALSE(FormMain->TrayShown());
    EXPECT_EQ(RegReadDword("ShowHint", 9), 0);
}

TEST_F(ProgramTest, UnreachableServiceTellsTheUserAndQuits) {
    service.stop();
    make();
    EXPECT_FALSE(program->Start(devservice::DevService::MintToken("carol")));
    EXPECT_FALSE(FormMain->Started);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_NE(prompts().find("\t서버 접속 불가"), std::string::npos) << prompts();
}

TEST_F(ProgramTest, StoredValuesAreClampedAndFoldersEdited) {
    RegReadDword("Left", 2000, true);
    RegReadDword("MaxDownload", 40, true);
    make();
    EXPECT_EQ(FormMain->x(), 0);
    EXPECT_EQ(FormGive->Queue.maxDownloads(), 16);
    EXPECT_EQ(FormConfiguration->EditMaxDownload, nullptr);  // made when first shown
    FormConfiguration->ShowWindow();
    EXPECT_EQ(FormConfiguration->EditMaxDownload->value(), 16);
    EXPECT_EQ(FormConfiguration->ComboBoxSkin->currentText(), QStringLiteral("DEFAULT"));

    // Adding a folder: an overlapping one is refused, another is added and saved at once.
    const std::string music = (home.path() / "music").string() + "/";
    testkit::ScopedEnv script("TAVENORA_PROMPT_ANSWERS", "library-folder=" + home.path().string() + "/MUSIC2,update-now=yes");
    FormConfiguration->ButtonAddToLibraryClick();
    EXPECT_EQ(FormLibrary->LibraryFolders, (std::vector<std::string>{music, home.path().string() + "/MUSIC2"}));
    EXPECT_EQ(FormConfiguration->ListBoxLibrary->count(), 2);
    EXPECT_EQ(RegReadString("DirLibrary", ""), music + "\r\n" + home.path().string() + "/MUSIC2\r\n");
    EXPECT_EQ(FormMain->CurrentPage(), 2);
    EXPECT_TRUE(FormLibrary->UpdateRunning());
    testkit::ScopedEnv overlap("TAVENORA_PROMPT_ANSWERS", "library-folder=" + home.path().string() + "/music2/x");
    FormConfiguration->ButtonAddToLibraryClick();
    EXPECT_EQ(FormLibrary->LibraryFolders.size(), 2u);
    EXPECT_NE(prompts().find("folder-overlap\tok\t폴더가 중복되었습니다."), std::string::npos);
    EXPECT_TRUE(FoldersOverlap("C:\\MUSIC2", "c:\\music"));
    EXPECT_TRUE(FoldersOverlap("C:\\", "c:\\songs"));
    EXPECT_FALSE(FoldersOverlap("/srv/a", "/srv/b"));
    // Removing the selected one writes the list at once.
    testkit::ScopedEnv no("TAVENORA_PROMPT_ANSWERS", std::nullopt);
    FormConfiguration->ListBoxLibrary->item(0)->setSelected(true);
    FormConfiguration->ButtonSubToLibraryClick();
    EXPECT_EQ(FormLibrary->LibraryFolders, (std::vector<std::string>{home.path().string() + "/MUSIC2"}));
    EXPECT_EQ(RegReadString("DirLibrary", ""), home.path().string() + "/MUSIC2\r\n");
}

// The settings window's handlers: each applies its setting to the window that uses it at once,
// and the folder and skin settings are stored at once.
TEST_F(ProgramTest, TheSettingsWindowsHandlersApplyTheirSettings) {
    // Skins of this test's own, beside a program of its own: one more comes while the window is open.
    std::filesystem::copy(paths.skinRoot, home.path() / "SKIN", std::filesystem::copy_options::recursive);
    paths.skinRoot = (home.path() / "SKIN").string();
    RegReadDword("ShowHint", 1, true);
    make();
    ASSERT_TRUE(program->Start(devservice::DevService::MintToken("carol")));
    FormMain->Timer->stop();
    TFormConfiguration& c = *FormConfiguration;
    c.ShowWindow();

    // The about page tells the session's version.
    const auto* version = c.findChild<QLabel*>(QStringLiteral("LabelVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), ui::U("버전 ") + ui::FromAnsi(FormLogin->Session.version));

    // The save folder: shown, stored at once with "/" after it, and where downloads go; a
    // cancelled dialog changes nothing.
    const std::string saved = (home.path() / "saved").string();
    {
        testkit::ScopedEnv script("TAVENORA_PROMPT_ANSWERS", "save-folder=" + saved);
        c.ButtonBrowseSClick();
    }
    EXPECT_EQ(FormLibrary->DownloadFolder, saved + "/");
    EXPECT_EQ(c.EditDirSave->text(), ui::FromAnsi(saved + "/"));
    EXPECT_EQ(RegReadString("DirSave", ""), saved + "/");
    EXPECT_EQ(FormGive->Queue.settings().downloadFolder, saved + "/");
    c.ButtonBrowseSClick();  // unanswered: cancelled
    EXPECT_EQ(FormLibrary->DownloadFolder, saved + "/");

    // Transfers: the upload server and the queue take the numbers.
    c.EditMaxUpload->setValue(12);
    EXPECT_EQ(sharing::mtp_get_max_uploads(), 12);
    c.EditMaxDownload->setValue(7);
    EXPECT_EQ(FormGive->Queue.maxDownloads(), 7);

    // Skins: the list is read again when it drops down, the selection stays on its skin; a
    // choice is stored at once and applied to the caption by "적용".
    std::filesystem::copy(home.path() / "SKIN" / "DEFAULT", home.path() / "SKIN" / "NIGHT",
                          std::filesystem::copy_options::recursive);
    testkit::writeFile(home.path() / "SKIN" / "NIGHT" / "ui.txt", "10\r\n150\r\n180\r\n");
    ASSERT_EQ(c.ComboBoxSkin->findText(QStringLiteral("NIGHT")), -1);
    c.ComboBoxSkin->showPopup();
    c.ComboBoxSkin->hidePopup();
    ASSERT_NE(c.ComboBoxSkin->findText(QStringLiteral("NIGHT")), -1);
    EXPECT_EQ(c.ComboBoxSkin->currentText(), QStringLiteral("DEFAULT"));
    c.ComboBoxSkin->setCurrentIndex(c.ComboBoxSkin->findText(QStringLiteral("NIGHT")));
    c.ComboBoxSkinChange();
    EXPECT_EQ(RegReadString("Skin", ""), "NIGHT");
    EXPECT_EQ(FormMain->Skin().M(), 190);  // not before "적용"
    c.ButtonApplySkin->click();
    EXPECT_EQ(FormMain->Skin().M(), 150);

    // The search status panels follow their box; the library ban reaches the upload server.
    ASSERT_TRUE(c.CheckBoxShowSearchStatus->isChecked());
    c.CheckBoxShowSearchStatus->click();
    EXPECT_TRUE(FormSearch->Panel_Chart->isHidden());
    EXPECT_TRUE(FormGive->PanelStat->isHidden());
    EXPECT_FALSE(FormGive->SearchStatus);
    c.CheckBoxShowSearchStatus->click();
    EXPECT_FALSE(FormGive->PanelStat->isHidden());
    c.CheckBoxBanGetLibrary->click();
    EXPECT_TRUE(sharing::mtp_server().banGetLibrary());
    c.CheckBoxBanGetLibrary->click();
    EXPECT_FALSE(sharing::mtp_server().banGetLibrary());

    // "창위치 복구" brings a lost window back to the corner, in its normal state, and says so.
    FormMain->showMinimized();
    FormMain->move(5000, 4000);
    c.ButtonRepairWindowLocation->click();
    EXPECT_FALSE(FormMain->isMinimized());
    EXPECT_TRUE(FormMain->isVisible());
    EXPECT_EQ(FormMain->pos(), QPoint(0, 0));
    EXPECT_EQ(FormMain->width(), 600);
    EXPECT_NE(prompts().find("window-repaired\tok\t성공적으로 창위치가 복구되었습니다."), std::string::npos);

    // The folder list keeps its own hints: a clicked folder shows in full in its tip, while the
    // rest of the window shows none.
    ASSERT_GT(c.ListBoxLibrary->count(), 0);
    QListWidgetItem* first = c.ListBoxLibrary->item(0);
    first->setSelected(true);
    c.ListBoxLibraryClick();
    EXPECT_EQ(c.ListBoxLibrary->toolTip(), first->text());
    EXPECT_EQ(tipOf(c.ListBoxLibrary->viewport()), first->text());
    c.EditDirSave->setToolTip(QStringLiteral("tip"));
    EXPECT_EQ(tipOf(c.EditDirSave), QString());
}

}  // namespace
}  // namespace tn::forms
