// The search page over the real peer search, transfer, library and player pages (offscreen):
// answers come as "R:" datagrams through the dispatch with chosen ticks, boxes are answered by
// the prompt hook, timers are driven by calling their slots.

#include "gui/search/TFormSearch.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTextBlock>
#include <QToolButton>

#include <atomic>
#include <filesystem>

#include "gui/library/TFormLibrary.h"
#include "gui/player/TFormPlayer.h"
#include "gui/transfer/TFormGive.h"
#include "platform/Net.h"
#include "platform/qt/QtUiPump.h"
#include "sharing/CMP3Data.h"
#include "sharing/PeerDatagram.h"
#include "sharing/TUDPServer.h"
#include "shell/AnsiText.h"
#include "shell/Base64.h"
#include "shell/LoginSession.h"
#include "shell/PeerList.h"
#include "shell/Utility.h"
#include "devservice/DevService.h"
#include "tools/testkit/Loopback.h"
#include "tools/testkit/TestKit.h"
#include "tools/testkit/UdpCollector.h"
#include "ui/HtmlLabel.h"
#include "ui/TabSet.h"
#include "ui/Text.h"
#include "ui/WebView.h"
#include "ui/tests/QtTestApp.h"

namespace tn::forms {
namespace {

using sharing::ResultList;
using ui::U;
using ui::testing::waitUntil;

// Stays above the largest answer age used here, 12,345 ms, so kNow minus an age cannot wrap below
// zero. Because time stands still, response times come out as exact numbers that the tests can
// compare.
constexpr uint32_t kNow = 100000;  // the frozen millisecond tick of these tests
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// Gives a distinct 32-digit lower-case hex id for each small number, padded with zeros: fileId(1)
// is 31 zeros and a 1, and fileId(1000) ends in 3e8. The array has 33 bytes to leave room for the
// terminator.
std::string fileId(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032x", n);
    return text;
}

// One result line of an "R:" answer.
std::string line(const std::string& path, const std::string& id, const std::string& title = "Love Song",
                 const std::string& artist = "Singer") {
    // The fields stand in a fixed order, one per newline: path, size, length, bit rate, artist,
    // title, album, quantity, file id. The "\r\n" then ends the record, so several of these
    // strings can be joined into one answer. The artist goes before the title, the reverse of the
    // parameter order.
    return path + "\n4000000\n03:00\n128\n" + artist + "\n" + title + "\nAlbum\n1\n" + id + "\n\r\n";
}

std::string base64(const std::string& text) {
    // encode writes into a buffer the caller provides, so the string must have its full encoded
    // length before the call.
    std::string out(base64::encodedLength(text.size()), '\0');
    base64::encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data());
    return out;
}

// What the program around the page would do, recorded.
struct Hooks : SearchPageHooks {
    // Different hooks write to this one list, so a test can check their order as well as their
    // presence. calls.back() is the latest page switch, settings request or job.
    std::vector<std::string> calls;
    std::vector<std::string> statuses;  // "title|message"
    bool loginVisible = false;
    bool freeSpace = true;
    // Handed to the page by monitorUrl(). The tests that expect MONITOR jobs set it before the
    // step that should cause them.
    std::string monitor;
    void showSearchPage() override { calls.push_back("page"); }
    void showChartSettings() override { calls.push_back("chart settings"); }
    bool loginWindowVisible() override { return loginVisible; }
    void showStatusFor(const std::string& message, const std::string& title, int) override {
        statuses.push_back(title + "|" + message);
    }
    std::string token() override { return "TOKEN"; }
    std::string monitorUrl() override { return monitor; }
    // Only the command and its first argument are kept, which gives entries such as "MONITOR
    // SEARCH|good song" or "GETSONG S1".
    void addJob(const std::string& command, const std::string& a1, const std::string&, const std::string&) override {
        calls.push_back(command + " " + a1);
    }
    bool freeSpaceOk() override { return freeSpace; }
};

// The player page's way out: the song-information page it opens.
struct PlayerHooks : player::PlayerHooks {
    // session() hands out a pointer to this member, so a test can fill in the user id and process
    // URL after SetUp and the player page will still see them.
    LoginSession login;
    std::vector<std::string> opened;
    const LoginSession* session() override { return &login; }
    void openBrowser(const std::string& url) override { opened.push_back(url); }
};

// Builds a peer at 127.0.0.<last> with port 0. The port that queries go to comes from peerUdpPort
// in SetUp, not from this record. The file count matters only to the surfing test, which picks
// peers by it.
PeerRecord peerAt(const std::string& name, uint8_t last, int files = 0) {
    PeerRecord r;
    PeerAddress a;
    a.Set(127, 0, 0, last, 0);
    r.SetAddress(a);
    r.SetName(name);
    r.SetFileCount(files);
    return r;
}

class SearchPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::qtApp();
        // Frozen before the pages are built, and put back as the last step of TearDown, so nothing
        // in a test sees the real clock.
        platform::setTickSource([] { return kNow; });
        peers.Allocate(CPIDList::kSessionCapacity);
        // The pages reach each other through these global pointers, so the library, player and
        // transfer pages are set up before the search page that uses them. TearDown deletes them
        // in the reverse order.
        FormLibrary = new TFormLibrary();
        FormPlayer = new TFormPlayer();
        FormPlayer->setHooks(&playerHooks);
        FormGive = new TFormGive();
        page = FormSearch = new TFormSearch();
        page->setHooks(&hooks);
        page->resize(900, 600);
        page->show();
        sharing::PeerSearch& s = page->Search;
        s.peers = &peers;
        s.udp = &udp;
        // Queries are sent to the port of the collector, so a test can read in far.all() exactly
        // what the search sent.
        s.peerUdpPort = far.port();
        s.pauseMs = 0;
        s.lateStepMs = 3600 * 1000;  // a search waits for late answers until it is stopped
        // Listening starts only after page is set, because the callback given to udp dereferences
        // it. Port 0 leaves the choice of a free port to the system.
        ASSERT_TRUE(udp.ListenUdp(0));
        addPeer(peerAt("far", 1));
    }
    void TearDown() override {
        // The order matters: the search is stopped and then the receiver, since both can call into
        // the page, and only after that is the page deleted. Each global is cleared next to its
        // delete so that no stale pointer is left for the next test.
        page->StopSearch();
        udp.StopUdp();
        FormSearch = nullptr;
        delete page;
        delete FormGive;
        FormGive = nullptr;
        delete FormPlayer;
        FormPlayer = nullptr;
        delete FormLibrary;
        FormLibrary = nullptr;
        platform::resetTickSource();
    }

    // The list takes the record in its token form. A record it refuses fails the test, but the
    // assertion returns only from this helper, so the test body goes on.
    void addPeer(const PeerRecord& r) { ASSERT_TRUE(peers.AddUnique(r.GetToken())); }

    // Types the keyword and presses the button; the search has sent its query when it returns.
    void search(const std::string& keyword) {
        page->EditKeyword->setText(ui::FromAnsi(keyword));
        page->ButtonSearchClick();
        // A refused keyword starts no search, so there is nothing to wait for. For an accepted one
        // the wait matters because answer() copies CurrentQuery, and an answer built too early
        // would echo an empty query.
        if (page->Search.Searching()) {
            ASSERT_TRUE(waitUntil([&] { return !page->Search.CurrentQuery.empty(); }));
        }
    }
    // An "R:" answer from 127.0.0.<from> to the running query, sent `ms` before now.
    void answer(const std::string& lines, int ms = 100, uint8_t from = 1, const std::string& nick = "far",
                std::string query = {}) {
        if (query.empty()) query = page->Search.CurrentQuery;
        std::string head = nick + "\t";
        // The answer echoes the query it belongs to. Newlines separate fields in the datagram, so
        // those that end the query's terms are sent as "|": "+good\n+song\n" becomes
        // "+good|+song|".
        for (char c : query) head += c == '\n' ? '|' : c;
        const uint32_t sent = kNow - uint32_t(ms);
        // The header carries only the low 16 bits of the send tick, low byte first. For an age of
        // 12,345 the tick is 87,655, or 0x15667, so the bytes are 0x67 and 0x56. Subtracting that
        // from the present tick modulo 65,536 still gives 12,345, so ages must stay below 65,536
        // ms.
        const std::string d = sharing::BuildPeerDatagram(uint8_t(sent & 0xFF), uint8_t(sent >> 8 & 0xFF), "R:",
                                                         head + "\t\n" + lines);
        // The datagram is handed straight to the handler instead of going through a socket. That
        // lets a test choose any sender address, in network byte order, and means the answer has
        // been handled when this call returns.
        page->Search.HandlePeerDatagram(reinterpret_cast<const uint8_t*>(d.data()), d.size(),
                                        htonl(0x7F000000u | from), 7674);
    }
    std::vector<ui::RowId> rows() const {
        std::vector<ui::RowId> out;
        // Parent 0 is the invisible root, so this lists the top-level rows in display order. It
        // also means that 0 is never the id of a real row.
        for (int i = 0; i < page->ResultModel()->childCount(); ++i) out.push_back(page->ResultModel()->childAt(0, i));
        return out;
    }
    std::vector<std::string> rowTitles() const {
        std::vector<std::string> out;
        for (ui::RowId r : rows()) out.push_back(page->RecordOf(r)->Title);
        return out;
    }
    std::vector<std::string> tabs() const {
        std::vector<std::string> out;
        // Starts at 1 to leave out the web tab, so entry 0 here is result slot 0. Captions hold
        // "&" doubled, because Qt takes a single one as a shortcut mark; the replacement turns
        // "[a&&b]" back into "[a&b]".
        for (int i = 1; i < page->AdvTabSet->count(); ++i)
            out.push_back(ui::Utf8(page->AdvTabSet->tabText(i).replace(QStringLiteral("&&"), QStringLiteral("&"))));
        return out;
    }
    // The prompts shown so far: "id\tanswer\ttext" lines.
    std::vector<std::string> prompts() const {
        std::vector<std::string> out;
        // The log does not exist until the first prompt is written, and that counts as no prompts
        // rather than as a failure.
        if (!std::filesystem::exists(dir / "prompts.log")) return out;
        const std::string all = testkit::readFile(dir / "prompts.log");
        // Only text that ends in a newline becomes an entry, so an unfinished last line is left
        // out.
        for (size_t pos = 0, nl; (nl = all.find('\n', pos)) != std::string::npos; pos = nl + 1)
            out.push_back(all.substr(pos, nl - pos));
        return out;
    }
    // The download rows: "queue <file id> <peer sources> <locker source 0|1>".
    std::vector<std::string> queued() const {
        std::vector<std::string> out;
        for (const auto& row : FormGive->Queue.rows()) {
            // The locker source is recognised by its address "LK" and is looked for only in last
            // place. The emptiness test comes first because back() on an empty list is undefined.
            // Three peers plus the locker give "queue <id> 3 1".
            const bool locker = !row->sources.empty() && row->sources.back()->Address == "LK";
            out.push_back("queue " + row->id + " " + std::to_string(row->sources.size() - (locker ? 1 : 0)) + " " +
                          (locker ? "1" : "0"));
        }
        return out;
    }

    // Declared before the environment entries because promptLog's initialiser builds its path from
    // it. Destruction runs in reverse, so the variables are restored before the folder goes.
    testkit::TempDir dir{"search-page"};
    testkit::ScopedEnv promptLog{"TAVENORA_PROMPT_LOG", (dir / "prompts.log").string()};
    testkit::ScopedEnv answers{"TAVENORA_PROMPT_ANSWERS", std::nullopt};
    platform::qt::QtUiPump pump;
    Hooks hooks;
    PlayerHooks playerHooks;
    CPIDList peers;
    testing::UdpCollector far;  // the one peer every search asks
    // The lambda captures the fixture and reads page at the time of each call. It may therefore be
    // built while page is still null, as long as udp listens only between SetUp's assignment and
    // StopUdp in TearDown.
    sharing::TUDPServer udp{[this](const uint8_t* d, size_t n, uint32_t a, uint16_t p) {
        page->Search.HandlePeerDatagram(d, n, a, p);
    }};
    TFormSearch* page = nullptr;
};

// ---- starting a search ---------------------------------------------------------------------------

TEST_F(SearchPageTest, RefusesBlankAndExtensionKeywords) {
    // The check compares the whole text without regard to case, with or without a leading dot.
    // "MP3" and ".aSf" are therefore refused, while "mp3 x" and " mp3" differ from the bare
    // extension and are searched.
    const struct {
        const char* keyword;
        const char* prompt;  // nullptr: searched
    } cases[] = {
        {"", "search-keyword-empty"},         {"   ", "search-keyword-empty"},
        {"MP3", "search-keyword-extension"},  {".mp3", "search-keyword-extension"},
        {"Mpeg", "search-keyword-extension"}, {".WMV", "search-keyword-extension"},
        {"avi", "search-keyword-extension"},  {".aSf", "search-keyword-extension"},
        {"mpg", "search-keyword-extension"},  {".mpeg", "search-keyword-extension"},
        {"mp3 x", nullptr},                   {" mp3", nullptr},  // blanks are not trimmed for the check
        {"mp4", nullptr},
    };
    int searches = 0;
    for (const auto& c : cases) {
        const size_t before = prompts().size();
        search(c.keyword);
        // Called after refused keywords too, where there is nothing to stop. After an accepted one
        // it lets the next press start a search, since pressing the button during a search stops
        // it instead.
        page->StopSearch();
        if (c.prompt) {
            ASSERT_EQ(prompts().size(), before + 1) << c.keyword;
            // The prompt's id is the text before the first tab of its log line.
            EXPECT_EQ(prompts().back().substr(0, prompts().back().find('\t')), c.prompt) << c.keyword;
        } else {
            EXPECT_EQ(prompts().size(), before) << c.keyword;
            ++searches;
        }
        // Checked in each round, so a refused keyword that still counted as a search would show at
        // once and not only in the final total.
        EXPECT_EQ(page->SearchCount, searches) << c.keyword;
    }
    // Only the three accepted keywords opened tabs, and the leading blank of " mp3" is kept in its
    // caption.
    EXPECT_EQ(tabs(), (std::vector<std::string>{"mp3 x", " mp3", "mp4"}));
    EXPECT_NE(prompts().front().find("검색어를 입력하셔야 합니다."), std::string::npos);
    EXPECT_NE(prompts().back().find("파일확장자는 검색어로 쓰실 수 없습니다."), std::string::npos);
}

// Follows one search through its states, from running to waiting for late answers to stopped,
// using a banned word so that the datagram of the second search must be the only one to arrive.
TEST_F(SearchPageTest, ASearchSendsItsQueryShowsItsStateAndABannedWordSendsNothing) {
    hooks.monitor = "http://monitor";
    // The ban word is in capitals and the typed one is not, so the match has to ignore case.
    page->Search.Chart.SetChartBanWords({"BAD"});
    page->EditKeyword->setText(QStringLiteral("my bad song"));  // a banned word: runs, sends nothing
    // Pressed directly rather than through search(), which waits until a query exists; the first
    // state has to be read right after the click.
    page->ButtonSearchClick();
    EXPECT_EQ(page->ButtonSearch->text(), U("그만!"));
    EXPECT_EQ(page->PanelStatusAction->text(), U("검색중"));
    EXPECT_EQ(page->ProgressSearch->maximum(), 1);  // one target
    // After its one datagram it waits for late answers.
    ASSERT_TRUE(waitUntil([&] { return page->PanelStatusAction->text() == U("결과정리"); }));
    // The bar changes its meaning between the phases: first it counts targets, one here, then it
    // runs to 100 while late answers are awaited. The hour-long lateStepMs keeps the search in
    // this phase until the button stops it.
    EXPECT_EQ(page->ProgressSearch->maximum(), 100);
    page->ButtonSearchClick();  // "그만!" stops it
    EXPECT_FALSE(page->Search.Searching());
    EXPECT_EQ(page->ButtonSearch->text(), U("찾아줘!"));
    EXPECT_EQ(page->PanelStatusAction->text(), U("검색완료"));
    // -1 means that no result tab belongs to a running search.
    EXPECT_EQ(page->RunningSlot, -1);

    search("good song");
    ASSERT_TRUE(waitUntil([&] { return !far.all().empty(); }));
    const auto sent = far.all();
    ASSERT_EQ(sent.size(), 1u);  // only the second search's query
    // The first three bytes are the header in front of the type tag. Each blank-separated word
    // becomes its own term, written as "+", the word and a newline.
    EXPECT_EQ(sent[0].substr(3), "Q:+good\n+song\n");
    // The banned search is reported to the monitor although it sent no datagram, and it is counted
    // in SearchCount as well.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"MONITOR SEARCH|my bad song", "MONITOR SEARCH|good song"}));
    EXPECT_EQ(page->SearchCount, 2);
}

// ---- tabs ----------------------------------------------------------------------------------------

TEST_F(SearchPageTest, TabsKeepTheirListsRunningSlotAndSubSearchTexts) {
    // Six is the most result tabs the page keeps. Each search is answered and stopped in turn, so
    // each slot ends up with one record that identifies it.
    for (int i = 1; i <= 6; ++i) {
        search("t" + std::to_string(i));
        answer(line("\\m\\t" + std::to_string(i) + ".mp3", fileId(i), "t" + std::to_string(i)));
        page->StopSearch();
    }
    EXPECT_EQ(tabs(), (std::vector<std::string>{"t1", "t2", "t3", "t4", "t5", "t6"}));
    const SEARCHRECORD* first = (*page->Slots[0].list)[0].get();
    EXPECT_EQ(first->Title, "t1");

    // A seventh drops tab 1 and its records; the web tab stays.
    search("t7");
    EXPECT_EQ(tabs(), (std::vector<std::string>{"t2", "t3", "t4", "t5", "t6", "t7"}));
    EXPECT_EQ(page->AdvTabSet->tabText(0), U("홈페이지"));
    // Slots count from 0 and leave out the web tab, so slot 5 is tab 6. The slots moved down by
    // one when the first was dropped, which is why slot 0 now holds "t2".
    EXPECT_EQ(page->RunningSlot, 5);
    EXPECT_EQ((*page->Slots[0].list)[0]->Title, "t2");

    // Closing a tab left of the running one: later answers still reach the running list.
    page->AdvTabSetTabClose(2);  // "t3"
    EXPECT_EQ(tabs(), (std::vector<std::string>{"t2", "t4", "t5", "t6", "t7"}));
    // Tab 2 is slot 1, to the left of the running slot 5, so the running slot becomes 4 and the
    // current tab goes from 6 to 5. If RunningSlot were not moved along, the next answer would go
    // to the wrong list.
    EXPECT_EQ(page->RunningSlot, 4);
    EXPECT_EQ(page->AdvTabSet->currentIndex(), 5);
    answer(line("\\m\\t7.mp3", fileId(7), "t7"));
    page->FillResultRows();  // the main window's tick
    ASSERT_EQ(page->Slots[4].list->size(), 1u);
    EXPECT_EQ(rowTitles(), std::vector<std::string>{"t7"});
    EXPECT_EQ(page->PanelStatusFiles->text(), U("파일수: 1"));

    // Each tab keeps its own sub-search text.
    page->AdvTabSet->setCurrentIndex(1);
    // Setting the text filters the list at once and stores it with the current tab. The switch to
    // tab 3 and back shows that the box is reloaded from the tab it belongs to.
    page->EditKeyword2->setText(QStringLiteral("t2"));
    page->AdvTabSet->setCurrentIndex(3);
    EXPECT_TRUE(page->EditKeyword2->text().isEmpty());
    page->AdvTabSet->setCurrentIndex(1);
    EXPECT_EQ(page->EditKeyword2->text(), QStringLiteral("t2"));
    EXPECT_EQ(rowTitles(), std::vector<std::string>{"t2"});

    // Closing the running tab stops its search.
    page->CloseResultTab(page->RunningSlot);
    // CloseResultTab takes a slot, while AdvTabSetTabClose takes a tab index, which is one higher.
    // Closing the running slot has to end its search, because the list that the answers go into
    // disappears with it.
    EXPECT_FALSE(page->Search.Searching());
    EXPECT_EQ(page->RunningSlot, -1);
    EXPECT_EQ(page->ButtonSearch->text(), U("찾아줘!"));
    EXPECT_EQ(tabs(), (std::vector<std::string>{"t2", "t4", "t5", "t6"}));

    // A browse tab ("[" caption) hides "놀러가기!"; others show it; "&" shows as written.
    page->OpenResultTab("[a&b]");
    // isHidden tells whether the button itself was hidden, whatever the state of the widgets
    // around it.
    EXPECT_TRUE(page->SpeedButton_GoTo->isHidden());
    EXPECT_FALSE(page->PMGoTo->isEnabled());
    EXPECT_EQ(page->AdvTabSet->tabText(5), QStringLiteral("[a&&b]"));
    page->AdvTabSet->setCurrentIndex(2);
    EXPECT_FALSE(page->SpeedButton_GoTo->isHidden());
    EXPECT_TRUE(page->PMGoTo->isEnabled());

    // Closing every tab leaves the web tab with no rows.
    while (page->UsedSlots() > 0) page->AdvTabSetTabClose(1);
    // The loop always closes index 1, because the remaining tabs move left each time. With no slot
    // left, the page has to show the web tab, an empty tree and a count of 0.
    EXPECT_EQ(page->PanelStatusFiles->text(), U("파일수: 0"));
    EXPECT_EQ(page->ResultModel()->rowCountTotal(), 0);
    EXPECT_EQ(page->AdvTabSet->currentIndex(), 0);
}

// ---- the result rows -----------------------------------------------------------------------------

TEST_F(SearchPageTest, RowsComeFromShownCountAndTheSubSearchMatchesWordStarts) {
    search("love");
    answer(line("C:\\a\\Love Song.mp3", fileId(1), "Love Song", "Singer") +
           line("C:\\b\\Lovely Day.mp3", fileId(2), "Lovely Day", "Band Of Love") +
           line("C:\\c\\My Love.mp3", fileId(3), "My Love", "Crooner"), 12345);
    // Answers go only into the slot's list. The tree changes when FillResultRows runs, so a burst
    // of datagrams does not touch the tree once for each of them.
    EXPECT_EQ(page->ResultModel()->rowCountTotal(), 0);  // rows come with the main window's tick
    page->FillResultRows();
    EXPECT_EQ(page->ShownCount, 3);
    ASSERT_EQ(rows().size(), 3u);
    const ui::RowId top = rows()[0];
    auto text = [&](ui::RowId r, int column) { return ui::Utf8(page->ResultModel()->text(r, column)); };
    // The name column shows the path's last part without folder and extension, and sizes and times
    // are grouped in thousands.
    EXPECT_EQ(text(top, TFormSearch::kFilename), "Love Song");
    EXPECT_EQ(text(top, TFormSearch::kFilesize), "4,000,000");
    EXPECT_EQ(text(top, TFormSearch::kSpeed), "12,345 ms");
    EXPECT_EQ(text(top, TFormSearch::kQuantity), "1");
    EXPECT_EQ(page->PictureOf(top), TFormSearch::kPictureResult);

    // Selection and the top row survive a refill; only the new rows are added.
    page->cxTreeList_Results->selectRow(rows()[1]);
    // Row ids are kept to show that the next fill appends to the tree instead of rebuilding it,
    // since a rebuild could lose the selection and the scroll position.
    const ui::RowId selected = rows()[1];
    answer(line("C:\\d\\Love Me.mp3", fileId(4), "Love Me", "Someone"));
    page->FillResultRows();
    // ShownCount is how many records of the list have been passed to the tree. It was 3, so the
    // fill looks at the fourth record only.
    EXPECT_EQ(page->ShownCount, 4);
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Love Song", "Lovely Day", "My Love", "Love Me"}));
    EXPECT_EQ(page->cxTreeList_Results->selectedRows(), std::vector<ui::RowId>{selected});
    EXPECT_EQ(page->cxTreeList_Results->topRow(), top);
    EXPECT_EQ(page->PanelStatusFiles->text(), U("파일수: 4"));

    // The sub-search is one term, blanks ignored, matched at word starts of name, title, artist.
    const struct {
        const char* text;
        std::vector<std::string> titles;
    } subs[] = {
        {"sing", {"Love Song"}},                       // the artist
        {"ong", {}},                                   // inside a word only
        {"love so", {"Love Song"}},                    // "LOVESO" across the blank
        {"band", {"Lovely Day"}},
        {"lo", {"Love Song", "Lovely Day", "My Love", "Love Me"}},
        {"!!", {}},                                    // nothing but punctuation
    };
    for (const auto& s : subs) {
        // Each setText filters the whole list anew, so the cases do not depend on the one before.
        // "band" finds "Lovely Day" through its artist, and "lo" finds "My Love" at the start of
        // the second word.
        page->EditKeyword2->setText(QString::fromUtf8(s.text));
        EXPECT_EQ(rowTitles(), s.titles) << s.text;
        EXPECT_EQ(page->PanelStatusFiles->text(), U("파일수: 4")) << s.text;  // the list's full count
    }
    // New answers pass the sub-search too; "모든결과" shows all again.
    page->EditKeyword2->setText(QStringLiteral("crooner"));
    answer(line("C:\\e\\Love Crooner.mp3", fileId(5), "Love Again", "Crooner"));
    page->FillResultRows();
    // The new record matches "crooner" and joins the one match already shown. The other three
    // records stay in the list, and so all five return when the filter is cleared.
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"My Love", "Love Again"}));
    page->ButtonShowAllResultsClick();
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(page->Slots[0].subSearch, "");

    // Leaving the box reports its text to the service's monitor.
    hooks.monitor = "http://monitor";
    // A widget gets keyboard focus only in an active window, and the report is triggered by losing
    // focus. The test therefore waits until the box really has it before moving on.
    page->activateWindow();
    page->EditKeyword2->setFocus();
    ASSERT_TRUE(waitUntil([&] { return page->EditKeyword2->hasFocus(); }));
    page->EditKeyword2->setText(QStringLiteral(" lovely "));
    page->EditKeyword->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !hooks.calls.empty(); }));
    // The blanks around the typed text are cut off before the report.
    EXPECT_EQ(hooks.calls.back(), "MONITOR SUBSEARCH|lovely");
}

// ---- queueing downloads --------------------------------------------------------------------------

class QueueTest : public SearchPageTest {
protected:
    void SetUp() override {
        SearchPageTest::SetUp();
        search("love");
        // One song at three peers (300, 100 and 200 ms) and another song.
        answer(line("C:\\a\\Love Song.mp3", fileId(1)), 300, 11, "p300");
        // The answers arrive in the order 300, 100, 200 ms on purpose, so list order and speed
        // order differ and a queue that forgot to sort would be noticed. Each sender has its own
        // address and nick. The search is left running for the tests.
        answer(line("D:\\b\\Love Song.mp3", fileId(1)), 100, 12, "p100");
        answer(line("E:\\c\\Love Song.mp3", fileId(1)), 200, 13, "p200");
        answer(line("F:\\d\\Love Other.mp3", fileId(2), "Love Other"), 50, 14, "other");
        page->FillResultRows();
        ASSERT_EQ(rows().size(), 4u);
    }
    // The sources of the last download row, by their peers.
    std::vector<std::string> lastSources() const {
        std::vector<std::string> out;
        // The locker source appears here too, under the peer id "~TNC~".
        for (const auto& s : FormGive->Queue.rows().back()->sources) out.push_back(s->PeerId);
        return out;
    }
    void clearQueue() {
        while (!FormGive->Queue.rows().empty()) FormGive->Queue.DeleteRow(FormGive->Queue.rows().front().get());
    }
    // A real double-click on a row.
    void doubleClick(ui::RowId row) {
        QWidget* viewport = page->cxTreeList_Results->viewport();
        // The click point is taken from the row's current rectangle, so the row has to be laid out
        // and visible. A single click comes first, as with a real mouse, and selects the row.
        const QPoint at = page->cxTreeList_Results->visualRect(page->ResultModel()->indexOf(row)).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    }
};

TEST_F(QueueTest, ADoubleClickQueuesEverySourceFastestFirstTheClickedOneBeforeAll) {
    const struct {
        int row;
        // The clicked peer leads, the others follow by response time and the locker comes last. A
        // click on p200 gives p200, then p100 (100 ms), then p300 (300 ms).
        std::vector<std::string> order;
    } cases[] = {
        {0, {"p300", "p100", "p200", "~TNC~"}},
        {1, {"p100", "p200", "p300", "~TNC~"}},
        {2, {"p200", "p100", "p300", "~TNC~"}},
    };
    for (const auto& c : cases) {
        clearQueue();
        hooks.statuses.clear();
        // The marks from the round before are cleared, so that each round shows on its own which
        // records a double-click marks.
        for (const auto& r : *page->Slots[0].list) r->Taken = 0;
        doubleClick(rows()[size_t(c.row)]);
        ASSERT_EQ(queued(), std::vector<std::string>{"queue " + fileId(1) + " 3 1"}) << c.row;
        EXPECT_EQ(lastSources(), c.order) << c.row;
        // The queue's sources stay at 0 while the list's records go to 1, so the queue holds
        // records of its own. It therefore does not depend on the result tab staying open.
        for (const auto& s : FormGive->Queue.rows().back()->sources) EXPECT_EQ(s->Taken, 0);
        EXPECT_EQ(FormGive->Queue.rows().back()->sources.back()->Address, "LK");
        // All three records of the song are marked, not just the clicked one, because each of them
        // became a source. The fourth is a different file and stays unmarked.
        for (int i = 0; i < 3; ++i) EXPECT_EQ((*page->Slots[0].list)[size_t(i)]->Taken, 1);
        EXPECT_EQ((*page->Slots[0].list)[3]->Taken, 0);
        EXPECT_EQ(page->PictureOf(rows()[size_t(c.row)]), TFormSearch::kPictureTaken);
        EXPECT_EQ(hooks.statuses, std::vector<std::string>{Ansi("다운로딩") + "|Love Song.mp3"});
    }
    // A refill shows the taken ones with the queued picture.
    page->AdvTabSet->setCurrentIndex(0);
    // Going to the web tab and back builds the rows again, so their ids are read anew below and
    // the picture must come from the record's Taken mark.
    page->AdvTabSet->setCurrentIndex(1);
    EXPECT_EQ(page->PictureOf(rows()[1]), TFormSearch::kPictureTaken);
    EXPECT_EQ(page->PictureOf(rows()[3]), TFormSearch::kPictureResult);
}

TEST_F(QueueTest, WhatIsOwnedWaitingOrTransferringIsNotQueuedAgain) {
    // In the library: to the playlist only.
    auto own = std::make_unique<CMP3Data>();
    // The song counts as owned because its file id equals that of row 3; the folder is a different
    // one. The length of 245 seconds is shown in the playlist as "04:05", since 4 * 60 + 5 = 245.
    own->SetFolder("/music/");
    own->SetFileName("Love Other.mp3");
    own->SetFileID(fileId(2));
    own->SetLength(245);
    FormLibrary->Library.Add(std::move(own));
    page->cxTreeList_ResultsDblClick(0);  // no row hit: nothing
    page->cxTreeList_Results->selectRow(rows()[3]);
    page->cxTreeList_ResultsDblClick(rows()[3]);
    EXPECT_TRUE(queued().empty());
    ASSERT_EQ(FormPlayer->List().Count(), 1);
    const player::PlaylistEntry* added = FormPlayer->List().Last();
    EXPECT_EQ(added->Path(), "/music/Love Other.mp3");
    EXPECT_EQ(added->Status(), "04:05");
    EXPECT_EQ(added->FileId(), fileId(2));
    EXPECT_EQ(added->Image(), player::PlayerController::kImageSong);
    // Adding to the playlist is not a download, so the row keeps its plain result picture.
    EXPECT_EQ(page->PictureOf(rows()[3]), TFormSearch::kPictureResult);

    // Waiting, then transferring: the status pop-up says so (not while the log-in window shows).
    page->cxTreeList_Results->selectRow(rows()[0]);
    page->SpeedButton_DownloadClick();
    ASSERT_EQ(queued().size(), 1u);
    // The first download left its own pop-up entry, which has to go before the duplicate's message
    // can be compared alone.
    hooks.statuses.clear();
    page->PMDownloadClick();
    EXPECT_EQ(hooks.statuses, std::vector<std::string>{"|" + Ansi("같은 파일이 이미 대기중 입니다.")});
    // A percentage put in by hand makes the row look like a running transfer, which changes the
    // message from waiting to transferring without any network traffic.
    FormGive->Queue.rows().back()->status = "45.12%";
    hooks.statuses.clear();
    page->SpeedButton_DownloadClick();
    EXPECT_EQ(hooks.statuses, std::vector<std::string>{"|" + Ansi("같은 파일이 이미 전송중 입니다.")});
    hooks.loginVisible = true;
    hooks.statuses.clear();
    page->SpeedButton_DownloadClick();
    EXPECT_TRUE(hooks.statuses.empty());
    // The repeated requests never added a row, whether or not the pop-up was shown.
    EXPECT_EQ(queued().size(), 1u);

    // Low disk space: a box and nothing else.
    hooks.freeSpace = false;
    page->cxTreeList_Results->selectRow(rows()[1]);
    page->SpeedButton_DownloadClick();
    EXPECT_EQ(queued().size(), 1u);
    ASSERT_FALSE(prompts().empty());
    EXPECT_NE(prompts().back().find("디스크 공간이 부족합니다."), std::string::npos);
}

TEST_F(QueueTest, LockerResultsGetNoLockerSourceAndAThousandIsTheMost) {
    // A locker result (as the locker search appends them) queues without a locker source.
    ResultList& list = *page->Slots[0].list;
    auto locker = std::make_unique<SEARCHRECORD>();
    locker->PeerId = "~TNC~";
    locker->Address = "BRELIO";
    locker->Path = "store/Love Locker.mp3";
    // This id is two characters longer than a normal 32-character one, and the queue must carry it
    // through unchanged.
    locker->FileId = fileId(9) + "ab";
    locker->Size = 5;
    locker->Quantity = 1;
    list.push_back(std::move(locker));
    // The record was put into the list behind the page's back, so no row exists for it yet.
    // Stopping the search passes on whatever the tree has not yet received.
    page->Search.StopSearch();  // the tree gets the rest now
    ASSERT_EQ(rows().size(), 5u);
    page->cxTreeList_Results->selectRow(rows()[4]);
    page->SpeedButton_DownloadClick();
    // One source and no "LK": the result already comes from the locker, so a second locker source
    // is not added.
    EXPECT_EQ(queued(), std::vector<std::string>{"queue " + fileId(9) + "ab 1 0"});
    EXPECT_EQ(FormGive->Queue.rows().back()->sources.size(), 1u);
    // "놀러가기!" on a locker result does nothing.
    page->SpeedButton_GoToClick();
    EXPECT_EQ(page->UsedSlots(), 1);

    // 1,001 selected songs: the first 1,000 are queued.
    page->OpenResultTab("[many]");
    ResultList& many = *page->Slots[1].list;
    for (int i = 0; i < 1001; ++i) {
        auto r = std::make_unique<SEARCHRECORD>();
        r->PeerId = "many";
        r->Address = "127.0.0.9";
        r->Path = "\\m\\song " + std::to_string(i) + ".mp3";
        r->FileId = fileId(1000 + i);
        r->Quantity = 1;
        many.push_back(std::move(r));
    }
    // The list and the starting index are passed explicitly, because no search is running whose
    // list the plain call could fill.
    page->FillResultRows(&many, 0);
    clearQueue();
    page->PMSelectAllClick();
    page->SpeedButton_DownloadClick();
    ASSERT_EQ(queued().size(), 1000u);
    EXPECT_EQ(queued().front(), "queue " + fileId(1000) + " 1 1");
    // The ids run from 1000 to 2000. Exactly the last one, number 2000, falls beyond the limit, so
    // the queue ends at 1999 and keeps the order of the rows.
    EXPECT_EQ(queued().back(), "queue " + fileId(1999) + " 1 1");
}

TEST_F(QueueTest, SongInformationOfTheSelectedRow) {
    playerHooks.login.setUserId("carol");
    playerHooks.login.setProcessUrl("http://svc/process");
    page->cxTreeList_Results->selectRow(rows()[1]);
    page->SpeedButton_SongInfoClick();
    ASSERT_EQ(playerHooks.opened.size(), 1u);
    const std::string head = "http://svc/process?queryid=2&val=";
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    ASSERT_EQ(playerHooks.opened[0].rfind(head, 0), 0u);
    const std::string tail =
        "carol|" + player::SongInfoFields(fileId(1), 4000000, "03:00", "Love Song", "D:\\b\\Love Song.mp3", "128");
    // The value is scrambled first and percent-encoded second, so it is undone in the opposite
    // order. Only the end of the plain text is compared, because other text may stand before the
    // user id.
    const std::string plain = UnscrambleText(PercentDecode(playerHooks.opened[0].substr(head.size())));
    // Guards the subtraction in the next check, which is unsigned and would wrap to a huge
    // position if the text were shorter than the tail.
    ASSERT_GE(plain.size(), tail.size());
    EXPECT_EQ(plain.substr(plain.size() - tail.size()), tail);
}

// ---- browsing ------------------------------------------------------------------------------------

TEST_F(SearchPageTest, ABrowseOfASilentPeerStoppedLeavesThePageConsistent) {
    // A peer that takes the library request and never answers.
    std::atomic<int> asked{0};
    testing::ScriptedServer silent([&](int fd, const std::string&) {
        // Runs on a server thread, hence the atomic counter. The recv that follows blocks until
        // the other side closes, so the browse has connected but never gets an answer.
        asked.fetch_add(1);
        char c;
        ::recv(fd, &c, 1, 0);  // until the browse lets go
    });
    page->Search.peerTcpPort = silent.port();
    page->Search.browseTimeoutMs = 1500;  // how long the thread outlives its stop
    addPeer(peerAt("silent", 1));
    search("love");
    // The nick matches the peer added above, which is how the selected row leads the browse to
    // that peer. Stopping the search then brings the row into the tree.
    answer(line("C:\\a\\Love Song.mp3", fileId(1)), 10, 1, "silent");
    page->StopSearch();
    ASSERT_EQ(rows().size(), 1u);
    page->cxTreeList_Results->selectRow(rows()[0]);

    page->SpeedButton_GoToClick();
    EXPECT_EQ(tabs(), (std::vector<std::string>{"love", "[silent]"}));
    EXPECT_EQ(page->ButtonSearch->text(), U("그만!"));
    EXPECT_TRUE(page->SpeedButton_GoTo->isHidden());
    // Only once the request has arrived is the browse certainly blocked inside its connection, the
    // state that the stop has to cope with.
    ASSERT_TRUE(waitUntil([&] { return asked.load() == 1; }));
    page->TimerTimer();
    page->TimerTimer();
    // The timer slot is called by hand, and two calls take the bar from 0 to 10.
    EXPECT_EQ(page->ProgressSearch->value(), 10);

    // The stop gives up at once: the page is consistent when it returns.
    page->Search.stopWaitMs = 0;
    page->StopSearch();
    EXPECT_FALSE(page->Search.Searching());
    EXPECT_EQ(page->RunningSlot, -1);
    EXPECT_EQ(page->ButtonSearch->text(), U("찾아줘!"));
    EXPECT_TRUE(page->ButtonSearch->isEnabled());
    EXPECT_EQ(page->ProgressAnimation, -1);
    // Its list goes while the thread may still run; its late steps change nothing.
    page->CloseResultTab(1);
    // LiveSearches reaches 0 only when the browse thread has really ended, which may be as late as
    // its 1.5-second timeout. The checks after this repeat the earlier ones to show that its last
    // steps did not disturb the page or the closed tab.
    ASSERT_TRUE(waitUntil([&] { return page->Search.LiveSearches() == 0; }));
    EXPECT_EQ(page->RunningSlot, -1);
    EXPECT_EQ(page->PanelStatusAction->text(), U("검색완료"));
    EXPECT_EQ(tabs(), std::vector<std::string>{"love"});
    // The browse counts as a search: one for "love" and one for "[silent]".
    EXPECT_EQ(page->SearchCount, 2);
}

TEST_F(SearchPageTest, SurfingPicksAPeerWithMoreThanAHundredFiles) {
    // Nothing listens on this port, so the browse's connection fails and the search ends without
    // being stopped.
    page->Search.peerTcpPort = testing::closedPort();
    page->SpeedButton_SurfClick();  // only "far", with no files: nothing
    EXPECT_EQ(page->UsedSlots(), 0);
    addPeer(peerAt("few", 2, 100));
    // The limit is exclusive: 100 files are too few and 101 are enough. That leaves one candidate,
    // so the result does not depend on the random draw.
    addPeer(peerAt("many", 3, 101));
    page->Random.seed(7);
    page->SpeedButton_SurfClick();
    EXPECT_EQ(tabs(), std::vector<std::string>{"[many]"});
    EXPECT_EQ(page->ProgressAnimation, 0);
    // The browse of a peer nobody serves ends by itself with an empty tab.
    ASSERT_TRUE(waitUntil([&] { return !page->Search.Searching(); }));
    EXPECT_EQ(page->ProgressAnimation, -1);
    EXPECT_EQ(page->ProgressSearch->value(), 100);
    // A failed browse keeps its tab with an empty list, which also sets up the next step, where no
    // row can be selected.
    EXPECT_EQ(page->Slots[0].list->size(), 0u);
    // Without a chosen row "놀러가기!" asks for one.
    page->AdvTabSet->setCurrentIndex(1);
    page->SpeedButton_GoToClick();
    EXPECT_NE(prompts().back().find("파일을 선택하셔야 합니다."), std::string::npos);
}

// ---- links ---------------------------------------------------------------------------------------

TEST_F(SearchPageTest, LinkWordsQueueJobsSearchOrNavigate) {
    devservice::DevService service;
    ASSERT_TRUE(service.start("127.0.0.1", 0));
    page->WebBrowser->setServicePort(service.port());
    QStringList asked, opened;
    // asked collects each address the view is about to load, while opened collects those handed to
    // something outside the view.
    QObject::connect(page->WebBrowser, &ui::WebView::beforeNavigate,
                     [&](const QString& url, bool*) { asked.push_back(url); });
    page->WebBrowser->setOpener([&](const QString& url) { opened.push_back(url); });

    page->NavigateTo("song:S1");
    page->NavigateTo("album:A|1");
    // What follows the colon is passed on whole, so the "|" inside "A|1" is left for the job to
    // interpret.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"GETSONG S1", "GETALBUM A|1"}));

    // NavigateHome appends the session token to this address, so it has to end where the token
    // belongs.
    page->HomeUrl = "http://127.0.0.1/home/index.html?token=";
    page->NavigateHome();
    const QString home = QStringLiteral("http://127.0.0.1/home/index.html?token=TOKEN");
    ASSERT_TRUE(waitUntil([&] { return page->WebBrowser->location() == home; }));
    // https is shown in place; no other scheme leaves a page.
    page->NavigateTo("https://127.0.0.1:1/");
    page->NavigateTo("mailto:someone@example.org");
    page->NavigateTo("file:///etc/passwd");
    EXPECT_TRUE(opened.isEmpty());
    // The https attempt may still be in progress. The address is compared only after loading has
    // ended, when the view must still show the home page.
    ASSERT_TRUE(waitUntil([&] { return !page->WebBrowser->loading(); }));
    EXPECT_EQ(page->WebBrowser->location(), home);

    // "sword:": its Base64 word is searched as a link search ("Q2:").
    page->NavigateTo("sword:" + base64("evening"));
    EXPECT_EQ(tabs(), std::vector<std::string>{"evening"});
    EXPECT_EQ(hooks.calls.back(), "page");
    ASSERT_TRUE(waitUntil([&] { return !far.all().empty(); }));
    // A search started by a link is sent as "Q2:" and a typed one as "Q:"; the terms are written
    // the same way.
    EXPECT_EQ(far.all()[0].substr(3), "Q2:+evening\n");
    // Over 255 bytes: an empty word.
    page->NavigateTo("sword:" + base64(std::string(256, 'x')));
    // The text decodes to 256 bytes, one over the limit, and is treated as an empty word. It gets
    // the same prompt as a blank keyword and opens no tab.
    EXPECT_NE(prompts().back().find("검색어를 입력하셔야 합니다."), std::string::npos);
    EXPECT_EQ(page->UsedSlots(), 1);
    EXPECT_EQ(page->AdvTabSet->currentIndex(), 0);  // a link opens the web tab

    // At most 255 characters of a URL.
    page->NavigateTo("http://127.0.0.1/" + std::string(400, 'a'));
    // The address is 17 + 400 = 417 characters long and is cut to 255 before the view is asked to
    // load it.
    EXPECT_EQ(asked.back().size(), 255);

    // A new log-in replaces the browser; link words still work in the new one.
    const ui::WebView* old = page->WebBrowser;
    page->ReplaceBrowser();
    // The old pointer is only compared, never dereferenced, because the old view may be gone by
    // now.
    EXPECT_NE(page->WebBrowser, old);
    page->NavigateTo("song:S2");
    EXPECT_EQ(hooks.calls.back(), "GETSONG S2");
}

TEST_F(SearchPageTest, ASwordCommandBeforeLogInRunsAfterIt) {
    // Before log-in the word is only parked. It stays parked until RunParkedSearch is called, and
    // it keeps its character as a link search, as the "Q2:" below shows.
    page->SetKeyword("evening");  // the command receiver before log-in
    page->ButtonSearch->setEnabled(true);  // OnLoggedIn
    page->RunParkedSearch();
    EXPECT_EQ(tabs(), std::vector<std::string>{"evening"});
    ASSERT_TRUE(waitUntil([&] { return !far.all().empty(); }));
    EXPECT_EQ(far.all()[0].substr(3), "Q2:+evening\n");
    // Enter in the keyword box is a typed search again.
    page->StopSearch();
    page->EditKeyword->setText(QStringLiteral("night"));
    QTest::keyClick(page->EditKeyword, Qt::Key_Return);
    // The collector keeps all datagrams, so the typed search is the second. Its "Q:" shows that
    // the link mark of the parked search does not carry over.
    ASSERT_TRUE(waitUntil([&] { return far.all().size() == 2; }));
    EXPECT_EQ(far.all()[1].substr(3), "Q:+night\n");
}

// ---- the chart -----------------------------------------------------------------------------------

// The transfer page's fifth tick: the label gets the chart's first ten items.
void chartStep(TFormSearch& page) {
    auto& chart = page.Search.Chart;
    // Does nothing until the chart says it has enough words; until then the label keeps its first
    // text.
    if (chart.ShouldShow()) page.SetChartLabel(sharing::PopularQueryChart::LabelHtml(chart.Items()));
}

// The hrefs of a rich text's anchors, in order.
QStringList anchors(const QString& html) {
    // The text is parsed as Qt would show it, so escaped characters in an href come back as plain
    // ones. Formatting can split one link into several fragments, so neighbouring fragments with
    // the same href count as a single entry.
    QTextDocument doc;
    doc.setHtml(html);
    QStringList out;
    for (QTextBlock b = doc.begin(); b != doc.end(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor() &&
                (out.isEmpty() || out.back() != it.fragment().charFormat().anchorHref()))
                out.push_back(it.fragment().charFormat().anchorHref());
    return out;
}

TEST_F(SearchPageTest, TheChartLabelShowsPeersWordsLiterallyAndAClickSearchesThemExactly) {
    auto& chart = page->Search.Chart;
    const QString initial = page->HTMLabel->text();
    EXPECT_EQ(anchors(initial), QStringList{QStringLiteral("{C}")});
    page->HTMLabelAnchorClick(QStringLiteral("{C}"));
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"chart settings"});

    const std::string odd = "a\"b<c&d";
    // The literal is split in two because "b" is itself a hex digit and would otherwise be read as
    // part of the \xFF escape.
    const std::string raw = "\xFF" "bytes";  // no CP949 character
    // Each count comes from a different address. Five for one word and four for the other fix
    // their places as first and second, ahead of the words counted once.
    for (int peer = 0; peer < 5; ++peer) chart.CountPopularQuery(odd, "10.0.0." + std::to_string(peer));
    for (int peer = 0; peer < 4; ++peer) chart.CountPopularQuery(raw, "10.0.0." + std::to_string(peer));
    for (int i = 0; i < 327; ++i) chart.CountPopularQuery("w" + std::to_string(i), "10.0.1.1");
    // Two special words and 327 fillers make 329, one short of what the label needs: it is
    // unchanged here and is filled after the 330th word.
    EXPECT_EQ(chart.TextCount(), 329);
    chartStep(*page);
    EXPECT_EQ(page->HTMLabel->text(), initial);
    chart.CountPopularQuery("w329", "10.0.1.1");
    chartStep(*page);
    const QStringList hrefs = anchors(page->HTMLabel->text());
    ASSERT_EQ(hrefs.size(), 10);
    EXPECT_EQ(hrefs[0], QStringLiteral("a\"b<c&d"));
    QTextDocument shown;
    shown.setHtml(page->HTMLabel->text());
    EXPECT_TRUE(shown.toPlainText().contains(QStringLiteral("1. a\"b<c&d(5)")));

    // A click on the label searches the word exactly.
    page->HTMLabelAnchorClick(hrefs[0]);
    ASSERT_TRUE(waitUntil([&] { return !page->Search.CurrentQuery.empty(); }));
    // The word is sent as one term with its special characters intact, so neither the escaping for
    // the label nor the decoding of the click has altered it.
    EXPECT_EQ(page->Search.CurrentQuery, "+a\"b<c&d\n");
    EXPECT_EQ(tabs().back(), odd);
    // And on the transfer page's list box, with its bytes as the peer sent them.
    ui::HtmlListBox box;
    QStringList items;
    for (const auto& item : chart.Items()) items.push_back(ui::FromAnsi(item));
    box.setHtmlItems(items);
    box.resize(300, 600);
    box.show();
    // Index 1 is the word with four counts. The point just inside the left edge, at half height,
    // must fall on the link's text.
    const QRect second = box.visualRect(box.model()->index(1, 0));
    const QString href = box.anchorAt(second.topLeft() + QPoint(12, second.height() / 2));
    ASSERT_FALSE(href.isEmpty());
    page->SearchChartWord(href);
    ASSERT_TRUE(waitUntil([&] { return !page->Search.CurrentQuery.empty(); }));
    // The byte that has no character must survive the trip through the list box, the href and
    // back, or peers would be asked for a different word.
    EXPECT_EQ(page->Search.CurrentQuery, "+" + raw + "\n");
    EXPECT_EQ(hooks.calls.back(), "page");
    ASSERT_TRUE(waitUntil([&] { return far.all().size() == 2; }));
    EXPECT_EQ(far.all()[1].substr(3), "Q2:+" + raw + "\n");
}

// ---- the user count ------------------------------------------------------------------------------

TEST_F(SearchPageTest, APeerAnnouncementIsCountedOnEveryPage) {
    const std::string d = sharing::BuildPeerDatagram(0u, "P:", std::string(peerAt("new", 9).GetToken()));
    // The sender's address is the one inside the token, 127.0.0.9.
    page->Search.HandlePeerDatagram(reinterpret_cast<const uint8_t*>(d.data()), d.size(), htonl(0x7F000009), 7674);
    for (QWidget* p : {static_cast<QWidget*>(page), static_cast<QWidget*>(FormLibrary), static_cast<QWidget*>(FormGive)}) {
        QStringList counts;
        for (const QLabel* l : p->findChildren<QLabel*>())
            if (l->text().startsWith(U("접속자수"))) counts.push_back(l->text());
        // Comparing the whole list also requires exactly one such label on each page. The count is
        // 2, the fixture's "far" and the announced peer.
        EXPECT_EQ(counts, QStringList{U("접속자수: 2")}) << p->windowTitle().toStdString();
    }
}

// ---- columns -------------------------------------------------------------------------------------

TEST_F(SearchPageTest, ColumnSettingsMenuAndCompactMode) {
    const ui::TreeList& tree = *page->cxTreeList_Results;
    // The array starts at the title, so index 1 is the artist. The file name column has no entry
    // in it and stays visible.
    page->ColumnVisible = {true, false, true, false, true, true, false};  // Title..Speed
    page->QuantityVisible = false;
    // Saved widths, the hidden artist column's too: it comes back at its own.
    page->ColumnWidth[TFormSearch::kArtist] = 300;
    page->ApplyColumnSettings();
    EXPECT_TRUE(tree.columnVisible(TFormSearch::kFilename));
    EXPECT_TRUE(tree.columnVisible(TFormSearch::kTitle));
    EXPECT_FALSE(tree.columnVisible(TFormSearch::kArtist));
    EXPECT_TRUE(tree.columnVisible(TFormSearch::kAlbum));
    EXPECT_FALSE(tree.columnVisible(TFormSearch::kQuantity));
    EXPECT_FALSE(tree.columnVisible(TFormSearch::kSpeed));
    EXPECT_FALSE(page->PMShowArtist->isChecked());
    // With QuantityVisible off, the column's menu item disappears as well, so the user cannot
    // switch the column on from there.
    EXPECT_FALSE(page->PMShowQuantity->isVisible());

    page->PMShowArtist->trigger();  // the menu item toggles its column
    EXPECT_TRUE(tree.columnVisible(TFormSearch::kArtist));
    EXPECT_TRUE(page->ColumnVisible[1]);
    EXPECT_GT(tree.columnWidth(TFormSearch::kArtist), tree.columnWidth(TFormSearch::kFilename));  // 300 to 243

    page->SetCompactColumns(1);
    EXPECT_EQ(page->DisplayMode, 1);
    // Compact mode overrides the earlier choices both ways: the title and the artist were on and
    // are hidden, while the quantity was off and is shown.
    for (int c : {TFormSearch::kTitle, TFormSearch::kArtist, TFormSearch::kFilesize}) EXPECT_FALSE(tree.columnVisible(c));
    for (int c : {TFormSearch::kFilename, TFormSearch::kBitrate, TFormSearch::kLength, TFormSearch::kQuantity})
        EXPECT_TRUE(tree.columnVisible(c));
    // The mode is written into the stored settings too: the title's entry was true at the start of
    // the test.
    EXPECT_EQ(page->ColumnVisible[0], false);
}

}  // namespace
}  // namespace tn::forms
