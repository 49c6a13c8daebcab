// End to end: devservice and the headless peers alice and bob on 127.0.N.2-3 with generated
// libraries; the program's windows, made by its own start-up code, in this process as carol on
// 127.0.N.4 (offscreen). Carol searches from the search page, narrows, browses a peer, queues a
// song both peers have, and follows the home page's search link.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>

#include "devservice/DevService.h"
#include "gui/app/Program.h"
#include "gui/main/TFormMain.h"
#include "gui/library/TFormLibrary.h"
#include "gui/main/TFormLogin.h"
#include "gui/search/TFormSearch.h"
#include "gui/transfer/TFormGive.h"
#include "platform/qt/QtUiPump.h"
#include "sharing/LibraryPage.h"
#include "shell/AnsiText.h"
#include "shell/Utility.h"
#include "tools/testkit/PeerNetwork.h"
#include "tools/testkit/TestKit.h"
#include "ui/TabSet.h"
#include "ui/Text.h"
#include "ui/TreeList.h"
#include "ui/WebView.h"
#include "ui/tests/QtTestApp.h"
#include "ui/tests/WebViewInput.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using forms::FormGive;
using forms::FormLibrary;
using forms::FormSearch;
using ui::testing::waitUntil;

constexpr int kWaitMs = 60000;

// The peer's path as it sends it: its library folder and name with "\" separators.
std::string wirePath(const fs::path& file) {
    std::string p = file.string();
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

class E2eSearchPage : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::qtApp();
        InitTextScrambler();
    }
    void TearDown() override { program.reset(); }

    std::vector<SEARCHRECORD*> rows() const {
        std::vector<SEARCHRECORD*> out;
        const ui::TreeListModel* m = FormSearch->ResultModel();
        for (int i = 0; i < m->childCount(); ++i) out.push_back(FormSearch->RecordOf(m->childAt(0, i)));
        return out;
    }
    ui::RowId rowOf(const std::string& peer, const std::string& title) const {
        const ui::TreeListModel* m = FormSearch->ResultModel();
        for (int i = 0; i < m->childCount(); ++i) {
            const SEARCHRECORD* r = FormSearch->RecordOf(m->childAt(0, i));
            if (r->PeerId == peer && r->Title == title) return m->childAt(0, i);
        }
        return 0;
    }

    testkit::TempDir home{"e2e-search-page"};
    testing::PeerNetwork net;
    std::vector<std::unique_ptr<testkit::ScopedEnv>> env;
    platform::qt::QtUiPump pump;
    std::unique_ptr<forms::Program> program;
};

TEST_F(E2eSearchPage, SearchNarrowBrowseDownloadAndFollowTheHomePageLink) {
    const fs::path libA = home / "alice-music", libB = home / "bob-music";
    fs::create_directories(libA);
    fs::create_directories(libB);
    const std::string shared = testing::Mp3Bytes("Evening Song", "The Duo", 2, 120);
    testkit::writeFile(libA / "Evening Song.mp3", shared);
    testkit::writeFile(libA / "Morning Light.mp3", testing::Mp3Bytes("Morning Light", "Alice Band", 1));
    testkit::writeFile(libB / "Evening Song.mp3", shared);
    testkit::writeFile(libB / "Blue Evening.mp3", testing::Mp3Bytes("Blue Evening", "Bob Trio", 4));
    const std::string sharedId = testing::FileIdOf(libA / "Evening Song.mp3");
    ASSERT_EQ(sharedId.size(), 32u);

    ASSERT_TRUE(net.startService({"--nick", "alice=Alice", "--nick", "bob=Bob", "--nick", "carol=Carol"}));
    ASSERT_TRUE(net.startPeer(0, home.path(), {"--library", libA.string()}));
    ASSERT_TRUE(net.startPeer(1, home.path(), {"--library", libB.string()}));

    // Carol: the program's windows in this process, on the network's ports.
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"TAVENORA_SERVICE_HOST", "127.0.0.1"},
                                                          {"TAVENORA_HTTP_PORT", net.httpPort},
                                                          {"TAVENORA_BIND_ADDRESS", testing::PeerAddress(2)},
                                                          {"TAVENORA_UDP_PORT", std::to_string(net.udpPort)},
                                                          {"TAVENORA_TCP_PORT", std::to_string(net.tcpPort)},
                                                          {"TAVENORA_HOME", (home / "carol").string()},
                                                          {"TAVENORA_PROMPT_LOG", (home / "prompts.log").string()}})
        env.push_back(std::make_unique<testkit::ScopedEnv>(name, value));
    const std::string app = (testkit::buildDir() / "gui" / "app").string();
    program = std::make_unique<forms::Program>(forms::ProgramPaths{app + "/SKIN", app + "/res"});
    ASSERT_TRUE(program->Start(devservice::DevService::MintToken("carol")));
    ASSERT_EQ(forms::FormLogin->Session.peerList.GetCount(), 3);
    forms::TFormSearch& page = *FormSearch;
    ASSERT_TRUE(page.ButtonSearch->isEnabled());

    // A word both peers share, typed and searched: rows from both with their libraries' paths,
    // sizes and file ids, and a response time.
    QTest::keyClicks(page.EditKeyword, QStringLiteral("evening"));
    QTest::mouseClick(page.ButtonSearch, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page.Search.Searching() && rows().size() == 3; }, kWaitMs))
        << rows().size();
    const struct {
        const char* peer;
        fs::path file;
        const char* title;
    } expected[] = {{"Alice", libA / "Evening Song.mp3", "Evening Song"},
                    {"Bob", libB / "Evening Song.mp3", "Evening Song"},
                    {"Bob", libB / "Blue Evening.mp3", "Blue Evening"}};
    for (const auto& e : expected) {
        const ui::RowId row = rowOf(e.peer, e.title);
        ASSERT_NE(row, 0u) << e.peer << " " << e.title;
        const SEARCHRECORD& r = *page.RecordOf(row);
        EXPECT_EQ(r.Path, wirePath(e.file));
        EXPECT_EQ(r.Size, static_cast<int32_t>(fs::file_size(e.file)));
        EXPECT_EQ(r.FileId, testing::FileIdOf(e.file));
        EXPECT_EQ(r.Address, e.peer == std::string("Alice") ? testing::PeerAddress(0) : testing::PeerAddress(1));
        EXPECT_GE(r.ResponseMs, 0);
        EXPECT_TRUE(page.ResultModel()->text(row, forms::TFormSearch::kSpeed).endsWith(QStringLiteral(" ms")));
    }
    EXPECT_EQ(page.PanelStatusFiles->text(), ui::U("파일수: 3"));

    // The sub-search narrows them; emptied, all come back.
    QTest::keyClicks(page.EditKeyword2, QStringLiteral("blue"));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0]->Title, "Blue Evening");
    page.ButtonShowAllResultsClick();
    ASSERT_EQ(rows().size(), 3u);

    // "놀러가기!" on Alice's row lists her whole library in a "[Alice]" tab.
    page.cxTreeList_Results->selectRow(rowOf("Alice", "Evening Song"));
    QTest::mouseClick(page.SpeedButton_GoTo, Qt::LeftButton);
    EXPECT_EQ(page.AdvTabSet->tabText(2), QStringLiteral("[Alice]"));
    ASSERT_TRUE(waitUntil([&] { return !page.Search.Searching(); }, kWaitMs));
    std::vector<std::string> browsed;
    for (const SEARCHRECORD* r : rows()) browsed.push_back(r->Path);
    std::sort(browsed.begin(), browsed.end());
    EXPECT_EQ(browsed, (std::vector<std::string>{wirePath(libA / "Evening Song.mp3"), wirePath(libA / "Morning Light.mp3")}));

    // A double-click on Bob's copy of the song both have: both peers and the locker source,
    // the clicked one first; the download ends "완료" and is in the library.
    page.AdvTabSet->setCurrentIndex(1);
    ASSERT_EQ(rows().size(), 3u);
    const ui::RowId bobs = rowOf("Bob", "Evening Song");
    QWidget* viewport = page.cxTreeList_Results->viewport();
    const QPoint at = page.cxTreeList_Results->visualRect(page.ResultModel()->indexOf(bobs)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    ASSERT_EQ(FormGive->Queue.rows().size(), 1u);
    const sharing::DownloadRow& download = *FormGive->Queue.rows().back();
    ASSERT_EQ(download.sources.size(), 3u);
    EXPECT_EQ(download.sources[0]->PeerId, "Bob");
    EXPECT_EQ(download.sources[1]->PeerId, "Alice");
    EXPECT_EQ(download.sources[2]->Address, "LK");
    ASSERT_TRUE(waitUntil([&] { return download.status == Ansi("완료") && !FormGive->DownloadsRunning(); }, kWaitMs))
        << download.status;
    const CMP3Data* got = FormLibrary->Library.FindByFileID(sharedId);
    ASSERT_NE(got, nullptr) << FormLibrary->Library.GetCount();
    EXPECT_EQ(testkit::readFile(got->GetPath()), shared);
    // The library page shows it: its row is found and selected.
    ASSERT_TRUE(FormLibrary->LocateLibraryFile(got->GetPath()));
    const auto located = FormLibrary->cxTreeList_Library->selectedRows();
    ASSERT_EQ(located.size(), 1u);
    EXPECT_EQ(FormLibrary->RowText(located[0], sharing::kLibFileName), fs::path(got->GetPath()).filename().string());

    // The home page's "sword:" link, clicked in the view, runs its search.
    page.AdvTabSet->setCurrentIndex(0);
    // A page takes clicks once it is on screen.
    forms::FormMain->SelectPage(0);
    forms::FormMain->show();
    ASSERT_TRUE(waitUntil([&] { return page.WebBrowser->html().contains(QStringLiteral("sword:")); }, kWaitMs));
    const int searches = page.SearchCount;
    ASSERT_TRUE(ui::testing::clickLink(*page.WebBrowser, QStringLiteral("sword:")));
    ASSERT_TRUE(waitUntil([&] { return page.SearchCount == searches + 1; }, kWaitMs));
    ASSERT_EQ(page.SearchCount, searches + 1);
    EXPECT_EQ(page.AdvTabSet->tabText(page.AdvTabSet->count() - 1), QStringLiteral("evening"));
    ASSERT_TRUE(waitUntil([&] { return !page.Search.Searching(); }, kWaitMs));

    // devservice received the search's monitor report.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& t : net.requestTargets()) {
            const size_t val = t.find("val=");
            if (t.find(devservice::kMonitorPath) == 0 && val != std::string::npos &&
                UnscrambleText(PercentDecode(t.substr(val + 4))).ends_with("|SEARCH|evening"))
                return true;
        }
        return false;
    }, kWaitMs));
}

}  // namespace
}  // namespace tn
