// The library page on Qt's offscreen platform over a real library of MP3 files the tests make:
// the update, the folder tree and song list, the tag editor, renames, deletion and the player
// hand-off. Handlers are called as the controls would; the models are read.

#include "gui/library/TFormLibrary.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "gui/library/TFormRename.h"
#include "gui/player/TFormPlayer.h"
#include "gui/search/TFormSearch.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "platform/WinBus.h"
#include "platform/qt/QtUiPump.h"
#include "sharing/AnswerPeerQuery.h"
#include "shell/AnsiText.h"
#include "shell/Settings.h"
#include "tools/testkit/PeerNetwork.h"
#include "tools/testkit/TestKit.h"
#include "ui/Text.h"
#include "ui/tests/QtTestApp.h"

namespace tn::forms {
namespace {

namespace fs = std::filesystem;
using sharing::kLibFileName;
using sharing::kLibFileSize;
using testkit::readFile;
using testkit::writeFile;

// A program text (CP949) of a UTF-8 path.
std::string Cp(const fs::path& p) { return platform::utf8ToCp949(p.string()).value(); }

// Gives each test a temporary home, a page over it and the player, rename and search windows that
// the page's work touches. These windows find each other through global pointers, so SetUp and
// TearDown keep the globals in step with the objects.
class LibraryPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::qtApp();
        FormPlayer = new TFormPlayer();
        FormRename = new TFormRename();
        FormSearch = new TFormSearch();
        // The page is made last and deleted first: its destructor stops a running update and waits
        // for it, and the other windows still exist while that happens.
        FormLibrary = page = new TFormLibrary();
        // Takes its folders from TAVENORA_HOME, which the fixture's homeEnv has already set. The
        // legacy file and the shared folder are then given by the test.
        page->InitLibraryPaths();
        page->LegacyLibraryFile = Cp(home / "program" / "mylib.data");
        page->LibraryFolders = {Cp(shared) + "/"};
        // Records the folder instead of starting a file manager.
        page->OpenFolder = [this](const std::string& path) {
            opened.push_back(path);
            return true;
        };
        page->ShowLibraryPage = [this] { ++pageShown; };
        fs::create_directories(shared);
        fs::create_directories(home / "program");
    }
    void TearDown() override {
        delete page;
        FormLibrary = nullptr;
        delete FormSearch;
        FormSearch = nullptr;
        delete FormRename;
        FormRename = nullptr;
        delete FormPlayer;
        FormPlayer = nullptr;
    }

    void song(const fs::path& path, const std::string& title, uint32_t seed, const std::string& artist = "Artist") {
        fs::create_directories(path.parent_path());
        writeFile(path, testing::Mp3Bytes(title, artist, seed, 20));
    }
    // The button starts an update when none runs and stops one that does, so this is to be called
    // while the page is idle. The wait is on UpdateBusy, not UpdateRunning, because an update that
    // is still ending also counts. A failed ASSERT leaves this helper but not the test that called
    // it.
    void runUpdate() {
        page->SpeedButton_UpdateClick();
        ASSERT_TRUE(ui::testing::waitUntil([&] { return !page->UpdateBusy(); }));
    }
    std::vector<ui::RowId> rows() const {
        std::vector<ui::RowId> out;
        for (int i = 0; i < page->LibraryModel->childCount(); ++i) out.push_back(page->LibraryModel->childAt(0, i));
        return out;
    }
    // Sorted, so that the expectations do not depend on the order the scan found the files in. The
    // sort is by CP949 bytes taken as unsigned, which puts Korean names after the ASCII ones.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (ui::RowId r : rows()) out.push_back(page->RowText(r, kLibFileName));
        std::sort(out.begin(), out.end());
        return out;
    }
    // Gives 0 when no row has the name; tests use that as "not shown".
    ui::RowId row(const std::string& name) const {
        for (ui::RowId r : rows())
            if (page->RowText(r, kLibFileName) == name) return r;
        return 0;
    }
    // The folder node whose text is `text` (CP949), depth first.
    ui::RowId node(const std::string& text, ui::RowId from = 0) const {
        // Id 0 stands for the invisible top of the tree as a start, and for "not found" as a
        // result. Each child's own text is compared before its subtree is entered.
        for (int i = 0; i < page->FolderModel->childCount(from); ++i) {
            const ui::RowId child = page->FolderModel->childAt(from, i);
            if (ui::ToAnsi(page->FolderModel->text(child, 0)) == text) return child;
            if (const ui::RowId found = node(text, child)) return found;
        }
        return 0;
    }
    // The log does not exist until a box has been shown, so a missing file reads as no prompts.
    std::string prompts() const { return fs::exists(promptLog) ? readFile(promptLog) : std::string(); }
    // LibraryFile is a CP949 path and must become UTF-8 to be opened; the text that comes back is
    // still CP949.
    std::string libraryFileText() const { return readFile(platform::cp949ToUtf8(page->LibraryFile).value()); }

    // The order of these members matters: they are made from top to bottom and destroyed in
    // reverse. The folder has to exist before the variables that point into it, and the variables
    // are put back before it goes.
    testkit::TempDir home{"library-page"};
    testkit::ScopedEnv homeEnv{"TAVENORA_HOME", home.path().string()};
    fs::path promptLog = home / "prompts.log";
    testkit::ScopedEnv log{"TAVENORA_PROMPT_LOG", promptLog.string()};
    // Starts without prepared answers, and a question then counts as not confirmed. A test that
    // wants a "yes" sets its own ScopedEnv with the box's name.
    testkit::ScopedEnv answers{"TAVENORA_PROMPT_ANSWERS", std::nullopt};
    platform::qt::QtUiPump pump;
    fs::path shared = home / "shared";
    fs::path music = home / "music";  // the download folder under TAVENORA_HOME
    TFormLibrary* page = nullptr;
    std::vector<std::string> opened;
    int pageShown = 0;
};

TEST_F(LibraryPageTest, TheUpdateBuildsTheLibraryFileReportsNewFilesAndShowsTheWholeLibrary) {
    song(shared / "a.mp3", "Alpha", 1);
    song(shared / "노래.mp3", "Korean", 2);
    song(shared / "Pop" / "b.mp3", "Beta", 3);
    song(music / "down.mp3", "Down", 4);
    // A wrong count is planted first, so the 4 read below must have been written by the update.
    RegReadDword("NumFiles", 99, true);

    runUpdate();
    // Three songs in the shared folder and its subfolder, and one in the download folder.
    EXPECT_EQ(page->FilesReported, 4);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.mp3", "b.mp3", "down.mp3", Ansi("노래.mp3")}));
    EXPECT_EQ(page->SelectedFolderPath(), "*");  // ends on the root
    EXPECT_EQ(RegReadDword("NumFiles", -1), 4);
    EXPECT_EQ(page->Library.GetCount(), 4);
    // The library file has one "FN=" line for a file name, in CP949 like the page's texts.
    EXPECT_NE(libraryFileText().find("FN=" + Ansi("노래.mp3") + "\n"), std::string::npos);
    EXPECT_EQ(page->SpeedButton_Update->text(), ui::U("업데이트"));
    EXPECT_TRUE(page->SpeedButton_Play->isEnabled());
    EXPECT_EQ(page->PanelStatusFiles->text(), ui::U("파일수: 4"));
    // The folder tree: all files, the download folder, the shared folder without its "/".
    const ui::RowId root = page->FolderModel->childAt(0, 0);
    EXPECT_EQ(page->FolderModel->text(root, 0), ui::U("모든파일"));
    EXPECT_EQ(page->FolderModel->text(page->FolderModel->childAt(root, 0), 0), ui::U("[다운로드 폴더]"));
    EXPECT_NE(node(Cp(shared)), 0u);
    EXPECT_NE(node("Pop"), 0u);

    // Nothing changed on disk: nothing is reported, the whole library is shown, "NumFiles" is
    // written again.
    RegReadDword("NumFiles", 99, true);
    runUpdate();
    // FilesReported adds up over updates and is not reset by a start: still 4 means that the
    // second update reported none.
    EXPECT_EQ(page->FilesReported, 4);
    EXPECT_EQ(page->LibraryModel->childCount(), 4);
    EXPECT_EQ(RegReadDword("NumFiles", -1), 4);

    // A shared folder taken off the list drops its records from the library and its file.
    page->LibraryFolders.clear();
    // The download folder is scanned although it is not in LibraryFolders, so down.mp3 is what
    // remains.
    runUpdate();
    EXPECT_EQ(names(), std::vector<std::string>{"down.mp3"});
    EXPECT_EQ(libraryFileText().find("a.mp3"), std::string::npos);
    EXPECT_EQ(RegReadDword("NumFiles", -1), 1);
}

TEST_F(LibraryPageTest, TheLegacyFileIsReadOnceAndKeptWhileItsRecordsCannotBeSaved) {
    song(shared / "old.mp3", "Old", 5);
    CMP3Database legacy;
    auto r = std::make_unique<CMP3Data>();
    ASSERT_TRUE(r->LoadFromFile(Cp(shared) + "/", "old.mp3", true));
    // The file's own tag says "Old". The title tells whether a record came from the legacy file or
    // was read again from the disk.
    r->SetTitle("From the legacy file");  // a stored record that is current stays as stored
    legacy.Add(std::move(r));
    const fs::path legacyFile = home / "program" / "mylib.data";
    ASSERT_TRUE(legacy.Save(legacyFile.string()));

    // CI runs as root: a folder in the library file's place is what makes the save fail.
    const fs::path libraryFile = platform::cp949ToUtf8(page->LibraryFile).value();
    // The save now fails, so the legacy file must stay: it is still the one place on disk where
    // this record is stored.
    fs::create_directories(libraryFile);
    runUpdate();
    EXPECT_TRUE(fs::exists(legacyFile));
    // The song is already known from the legacy file and does not count as a new one.
    EXPECT_EQ(page->FilesReported, 0);
    ASSERT_EQ(page->Library.GetCount(), 1);
    EXPECT_STREQ(page->Library.GetRecord(0)->GetTitle(), "From the legacy file");

    // The folder is empty, so remove takes it away and the next save can succeed. The legacy file
    // then goes, and its record is found in the library file.
    fs::remove(libraryFile);
    runUpdate();
    EXPECT_FALSE(fs::exists(legacyFile));
    EXPECT_NE(libraryFileText().find("TI=From the legacy file\n"), std::string::npos);
}

TEST_F(LibraryPageTest, AStopMidScanKeepsThePartialResultAndAStartMeanwhileRunsAfterIt) {
    constexpr int kSongs = 300;  // more than the scan can run ahead of the page
    for (int i = 0; i < kSongs; ++i) song(shared / ("s" + std::to_string(1000 + i) + ".mp3"), "Song", 100 + uint32_t(i));
    // As the update shows its folder tree the user selects "모든파일"; at the first files shown
    // there, "중지", then "업데이트" again.
    bool rootSelected = false, stopped = false;
    int partial = -1;
    // Without a selected folder the page shows no reported rows, and the handler below would have
    // nothing to react to. The queued connection lets the model finish its insertion before the
    // selection changes; the flag makes this happen once, although more nodes follow.
    QObject::connect(
        page->FolderModel, &QAbstractItemModel::rowsInserted, page,
        [&] {
            if (rootSelected) return;
            rootSelected = true;
            page->cxTreeList_Folder->selectRow(page->FolderModel->childAt(0, 0));
        },
        Qt::QueuedConnection);
    // Also queued, so the button is pressed from the event loop and not from inside the model's
    // signal.
    QObject::connect(
        page->LibraryModel, &QAbstractItemModel::layoutChanged, page,
        [&] {
            // Selecting the root refills the list and may signal too, before a file was reported.
            // Waiting for FilesReported makes sure that the stop falls in the middle of the scan.
            if (stopped || page->FilesReported == 0) return;
            stopped = true;
            // The first press stops: the page no longer counts the update as running when the call
            // returns, and the library keeps what was reported so far. The second press asks for a
            // new update, which may have to wait until the stopped one has ended.
            page->SpeedButton_UpdateClick();
            EXPECT_FALSE(page->UpdateRunning());
            partial = page->Library.GetCount();
            page->SpeedButton_UpdateClick();
        },
        Qt::QueuedConnection);
    page->SpeedButton_UpdateClick();
    // UpdateBusy covers the pending start as well. The wait also needs `stopped`, so a scan that
    // ended before the stop could not pass.
    ASSERT_TRUE(ui::testing::waitUntil([&] { return stopped && !page->UpdateBusy(); }));
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, kSongs);
    // The second update found the rest.
    EXPECT_EQ(page->Library.GetCount(), kSongs);
    // The second update does not report again what the first one kept. If the stop came after 120
    // songs, it reports the other 180, and the sum is 300.
    EXPECT_EQ(page->FilesReported, kSongs);
    EXPECT_EQ(RegReadDword("NumFiles", -1), kSongs);
}


TEST_F(LibraryPageTest, FolderPathsAndLocatingAFile) {
    song(shared / "Pop" / "80s" / "old.mp3", "Old", 6);
    song(shared / "Pop" / "pop.mp3", "Pop", 7);
    song(shared / "Rock" / "rock.mp3", "Rock", 8);
    song(music / "down.mp3", "Down", 9);
    runUpdate();
    const std::string base = Cp(shared);
    const struct {
        std::string node;  // "" selects nothing
        std::string path;
    } paths[] = {
        {"", ""},
        {Ansi("모든파일"), "*"},
        {Ansi("[다운로드 폴더]"), Cp(music) + "/"},
        {base, base + "/"},
        {"Pop", base + "/Pop/"},
        {"80s", base + "/Pop/80s/"},
    };
    // The selection is cleared first, so that the empty entry is tested with no node selected
    // rather than with the one before it.
    for (const auto& p : paths) {
        page->cxTreeList_Folder->clearSelection();
        if (!p.node.empty()) page->cxTreeList_Folder->selectRow(node(p.node));
        EXPECT_EQ(page->SelectedFolderPath(), p.path) << p.node;
    }
    // Selecting a folder filters by its path, subfolders included.
    page->cxTreeList_Folder->selectRow(node("Pop"));
    // old.mp3 lies in Pop/80s and is listed too, because its folder begins with the path of Pop.
    EXPECT_EQ(names(), (std::vector<std::string>{"old.mp3", "pop.mp3"}));

    // The cases build on each other: each starts with the node that the one before left selected.
    // The last two expect "80s" because it was focused by the third and has not moved.
    const struct {
        fs::path file;
        bool found;
        std::string focused;  // the folder node then selected
    } located[] = {
        {music / "down.mp3", true, Ansi("[다운로드 폴더]")},
        {shared / "Rock" / "rock.mp3", true, "Rock"},
        {shared / "Pop" / "80s" / "old.mp3", true, "80s"},
        {shared / "Pop" / "pop.mp3", true, "80s"},  // Pop has a subfolder: the focus stays
        {shared / "Pop" / "none.mp3", false, "80s"},
    };
    for (const auto& l : located) {
        SCOPED_TRACE(l.file.string());
        const int shown = pageShown;
        EXPECT_EQ(page->LocateLibraryFile(Cp(l.file)), l.found);
        EXPECT_EQ(page->cxTreeList_Folder->selectedRows(), std::vector<ui::RowId>{node(l.focused)});
        // The page is brought to the front once for a file it found, and not at all for one it has
        // no record of.
        EXPECT_EQ(pageShown, shown + (l.found ? 1 : 0));
        // In the fourth case the list still shows the 80s folder, which has no row for pop.mp3, so
        // the selected row is checked just for the first two.
        if (l.found && l.focused != "80s") {
            const auto selected = page->cxTreeList_Library->selectedRows();
            ASSERT_EQ(selected.size(), 1u);
            EXPECT_EQ(page->RowText(selected[0], kLibFileName), Cp(l.file.filename()));
        }
    }
    // "탐색" of the folder menu opens the selected folder, the path as one argument.
    page->PMExploreFClick();
    // The folder still focused from the cases above is opened. The path is the file system's UTF-8
    // spelling, not the page's CP949.
    EXPECT_EQ(opened, std::vector<std::string>{(shared / "Pop" / "80s").string() + "/"});
}

TEST_F(LibraryPageTest, TheSearchBoxFiltersAtEveryKeystroke) {
    song(shared / "I Love You.mp3", "Love Song", 10);
    song(shared / "Lovely.mp3", "Other", 11);
    song(shared / "Glove.mp3", "Hands", 12);
    runUpdate();
    page->cxTreeList_Folder->selectRow(node(Cp(shared)));
    // A search word matches the beginning of a word. "love" finds "I Love You" and "Lovely" but
    // not "Glove", "lovel" leaves "Lovely" alone, and "ove" finds nothing. Spaces around the word
    // are ignored, and an empty box shows the whole folder again.
    const struct {
        const char* text;
        size_t rows;
    } keystrokes[] = {{"l", 2}, {"lo", 2}, {"lov", 2}, {"love", 2}, {"lovel", 1}, {"  glove ", 1}, {"ove", 0}, {"", 3}};
    for (const auto& k : keystrokes) {
        page->EditSearch->setText(QString::fromLatin1(k.text));
        EXPECT_EQ(page->LibraryModel->childCount(), int(k.rows)) << k.text;
    }
    page->EditSearch->setText(QStringLiteral("glove"));
    page->cxTreeList_Folder->selectRow(node(Ansi("모든파일")));
    EXPECT_EQ(page->EditSearch->text(), QString());  // choosing a folder empties the search
    EXPECT_EQ(page->LibraryModel->childCount(), 3);
    // "hands" is the title of Glove.mp3 and not part of its name, so titles are searched as well.
    page->EditSearch->setText(QStringLiteral("hands"));
    EXPECT_EQ(names(), std::vector<std::string>{"Glove.mp3"});
    page->ButtonShowAllResultsClick();
    EXPECT_EQ(page->LibraryModel->childCount(), 3);
    // Rows a scan reports pass the same filters.
    CMP3Data pop;
    // This record has no file on disk; it is handed to the page as a scan would report it.
    pop.SetFolder(Cp(shared) + "/Pop/");
    pop.SetFileName("lovers.mp3");
    // The record lies below the shared folder, so it passes for that node and for "모든파일", but not
    // for the download folder or without a selection. The search words are then tested on top of a
    // folder that passes.
    const struct {
        std::string node;
        const char* search;
        bool shown;
    } filters[] = {{Ansi("모든파일"), "", true},
                   {Cp(shared), "", true},
                   {Ansi("[다운로드 폴더]"), "", false},
                   {"", "", false},
                   {Ansi("모든파일"), "lovers", true},
                   {Ansi("모든파일"), "hands", false}};
    for (const auto& f : filters) {
        page->cxTreeList_Folder->clearSelection();
        // The folder is chosen before the search text is set, because choosing a folder empties
        // the search box.
        if (!f.node.empty()) page->cxTreeList_Folder->selectRow(node(f.node));
        page->EditSearch->setText(QString::fromLatin1(f.search));
        page->ShowScannedRecord({sharing::ScannedRecord{pop, page->Library.GetCount() + 1}});
        EXPECT_EQ(row("lovers.mp3") != 0, f.shown) << f.node << " " << f.search;
        // The status line names the file even when the filters keep its row out of the list.
        EXPECT_EQ(page->PanelStatusClient->text(), ui::U("파일등록중: ") + ui::FromAnsi(Cp(shared) + "/Pop/lovers.mp3"));
    }
}

TEST_F(LibraryPageTest, SizesAreGroupedUntilATagIsWritten) {
    // The values lie on both sides of each new comma, and the last is the largest a 32-bit size
    // can hold.
    const long long sizes[] = {999, 1000, 999999, 1000000, 2147483647};
    const char* shown[] = {"999", "1,000", "999,999", "1,000,000", "2,147,483,647"};
    // Makes the root and download nodes without running an update, so that there is a node to
    // select below.
    page->BuildFolderTree({});
    for (size_t i = 0; i < std::size(sizes); ++i) {
        auto r = std::make_unique<CMP3Data>();
        // The folder does not exist. The list takes its texts from the records, so no file is
        // needed.
        r->SetFolder("/nowhere/");
        r->SetFileName("s" + std::to_string(i) + ".mp3");
        r->SetFileSize(int32_t(sizes[i]));
        page->Library.Add(std::move(r));
    }
    // The records were added straight to the library, without rows; selecting the root fills the
    // list from it.
    page->cxTreeList_Folder->selectRow(page->FolderModel->childAt(0, 0));
    for (size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_EQ(page->LibraryModel->text(row("s" + std::to_string(i) + ".mp3"), kLibFileSize), QString::fromLatin1(shown[i]));
    EXPECT_FALSE(page->cxTreeList_Library->columnVisible(sharing::kLibFolder));  // the path column is hidden
}

TEST_F(LibraryPageTest, SavingTheTagOfOneSongWritesItsBlockKeepsItsIdAndPeersFindItAtOnce) {
    song(shared / "one.mp3", "Before", 20);
    runUpdate();
    const std::string id = page->Library.GetRecord(0)->GetFileID();
    const std::string query = "+" + std::string("Fresh") + "\n";
    // Asked before the edit, the word is not found. This query and the last one of the test go
    // through the same index of the search window, so the last one shows that the index follows
    // records changed in place.
    EXPECT_EQ(sharing::AnswerPeerQuery(page->Library, query, false, "", nullptr, &FormSearch->Search.QueryIndex), "");

    const ui::RowId one = row("one.mp3");
    page->cxTreeList_Library->selectRow(one);
    EXPECT_EQ(page->EditTitle->text(), QStringLiteral("Before"));
    // The "?" is dropped from the new name, so the file becomes "새 이름.mp3", and the editor, the
    // row and the record must all show that name.
    page->EditFilename->setText(ui::U("새 이름?.mp3"));
    page->EditTitle->setText(QStringLiteral("Fresh Title"));
    page->EditArtist->setText(ui::U("가수"));
    // Longer than the 30 bytes an ID3v1 album field holds. The block below keeps the first 30,
    // which end with the space after "longer".
    page->EditAlbum->setText(QStringLiteral("An album whose name is longer than thirty bytes"));
    page->ComboBoxTrack->setCurrentText(QStringLiteral("9"));
    page->ButtonSaveTagClick();  // not confirmed: nothing happens
    EXPECT_TRUE(fs::exists(shared / "one.mp3"));
    testkit::ScopedEnv yes("TAVENORA_PROMPT_ANSWERS", std::string("library-tag-save=yes"));
    page->ButtonSaveTagClick();

    const fs::path renamed = shared / "새 이름.mp3";
    ASSERT_TRUE(fs::exists(renamed));
    const std::string bytes = readFile(renamed);
    // An ID3v1 tag is the last 128 bytes of the file: "TAG", then 30 bytes each for the title from
    // 3, the artist from 33 and the album from 63. The track number is the byte at 126.
    const std::string block = bytes.substr(bytes.size() - 128);
    EXPECT_EQ(block.substr(0, 3), "TAG");
    EXPECT_EQ(block.substr(3, 11), "Fresh Title");
    // Two Korean letters are four bytes in CP949.
    EXPECT_EQ(block.substr(33, 4), Ansi("가수"));
    EXPECT_EQ(block.substr(63, 30), "An album whose name is longer ");
    EXPECT_EQ(block[126], 9);
    EXPECT_EQ(page->EditFilename->text(), ui::U("새 이름.mp3"));
    // The row id taken before the save is still good: the row is changed in place and not
    // replaced.
    EXPECT_EQ(page->RowText(one, kLibFileName), Ansi("새 이름.mp3"));
    EXPECT_EQ(page->RowText(one, kLibFileSize), std::to_string(bytes.size()));  // plain digits now
    const CMP3Data* record = page->Library.GetRecord(0);
    EXPECT_STREQ(record->GetFileName(), Ansi("새 이름.mp3").c_str());
    EXPECT_STREQ(record->GetTitle(), "Fresh Title");
    // Neither the new tag nor the new name changes the file id, so peers still know the song as
    // the same file.
    EXPECT_EQ(record->GetFileID(), id);
    EXPECT_NE(sharing::AnswerPeerQuery(page->Library, query, false, "", nullptr, &FormSearch->Search.QueryIndex), "");
}

TEST_F(LibraryPageTest, SavingSeveralTagsChangesArtistAndAlbumOnly) {
    song(shared / "a.mp3", "First", 21);
    song(shared / "b.mp3", "Second", 22);
    runUpdate();
    page->cxTreeList_Library->selectRow(row("a.mp3"));
    // The second argument false adds the row to the selection instead of replacing it.
    page->cxTreeList_Library->selectRow(row("b.mp3"), false);
    // A title belongs to one song, so it cannot be edited for two; the name edit shows a notice
    // instead of a name.
    EXPECT_FALSE(page->EditTitle->isEnabled());
    EXPECT_EQ(page->EditFilename->text(), ui::U("*** 여러개의 파일들이 선택되었습니다."));
    page->EditArtist->setText(QStringLiteral("Both"));
    page->EditAlbum->setText(QStringLiteral("Shared"));
    testkit::ScopedEnv yes("TAVENORA_PROMPT_ANSWERS", std::string("library-tag-save=yes"));
    page->ButtonSaveTagClick();
    for (const auto& [name, title] : {std::pair{"a.mp3", "First"}, std::pair{"b.mp3", "Second"}}) {
        const std::string bytes = readFile(shared / name);
        const std::string block = bytes.substr(bytes.size() - 128);
        // The titles must come out as they were, each file with its own, while artist and album
        // are now the same in both.
        EXPECT_EQ(block.substr(3, std::strlen(title)), title);
        EXPECT_EQ(block.substr(33, 4), "Both");
        EXPECT_EQ(block.substr(63, 6), "Shared");
        EXPECT_EQ(block[126], 5);  // the track each file had
        EXPECT_EQ(page->RowText(row(name), sharing::kLibArtist), "Both");
    }
    // Removing the tags empties the texts and the row shows the shorter size.
    testkit::ScopedEnv remove("TAVENORA_PROMPT_ANSWERS", std::string("library-tag-remove=yes"));
    // Both rows are still selected from the save above. The box has another name here, so it needs
    // its own prepared answer.
    page->SpeedButton_DeleteTagClick();
    EXPECT_EQ(page->RowText(row("a.mp3"), sharing::kLibTitle), "");
    EXPECT_EQ(page->RowText(row("a.mp3"), kLibFileSize), std::to_string(fs::file_size(shared / "a.mp3")));
    EXPECT_STREQ(page->Library.FindByPath(Cp(shared) + "/", "a.mp3")->GetArtist(), "");
}

TEST_F(LibraryPageTest, ATagSaveThatCannotRenameWritesNothing) {
    song(shared / "a.mp3", "First", 23);
    song(shared / "b.mp3", "Second", 24);
    runUpdate();
    // The bytes of both files are kept. b.mp3 matters as well, since a rename to its name must not
    // replace it.
    const std::string a = readFile(shared / "a.mp3"), b = readFile(shared / "b.mp3");
    // The question is answered with yes, so what stops the save is the check of the name or the
    // title.
    testkit::ScopedEnv yes("TAVENORA_PROMPT_ANSWERS", std::string("library-tag-save=yes"));
    // "?" leaves no name once the forbidden character is dropped, ".." is not a file name, and 300
    // letters are more than the 255 bytes common file systems allow. The last case keeps the name,
    // so there the title alone is the reason: it has characters that CP949 lacks.
    const struct {
        QString name, title;
        const char* box;
    } refused[] = {
        {QStringLiteral("b.mp3"), QStringLiteral("Changed"), "같은 이름의 파일이 이미 있습니다."},
        {QStringLiteral("?"), QStringLiteral("Changed"), "쓸 수 없는 이름입니다."},
        {QStringLiteral(".."), QStringLiteral("Changed"), "쓸 수 없는 이름입니다."},
        {QString(300, QLatin1Char('n')), QStringLiteral("Changed"), "이름이 너무 깁니다."},
        {QStringLiteral("a.mp3"), QStringLiteral("Ελληνικά ✓"), "태그에 쓸 수 없는 글자가 있습니다."},
    };
    for (const auto& r : refused) {
        page->cxTreeList_Library->selectRow(row("a.mp3"));
        page->EditFilename->setText(r.name);
        page->EditTitle->setText(r.title);
        page->ButtonSaveTagClick();
        EXPECT_NE(prompts().find(r.box), std::string::npos) << ui::Utf8(r.name);
        // The title was changed in each case, so an unchanged a.mp3 shows that the tag is not
        // written when the rename is refused.
        EXPECT_TRUE(readFile(shared / "a.mp3") == a);
        EXPECT_TRUE(readFile(shared / "b.mp3") == b);
        EXPECT_EQ(page->RowText(row("a.mp3"), sharing::kLibTitle), "First");
    }
}

TEST_F(LibraryPageTest, DeletingTellsThePlayerDropsRowsAndRecordsAndTrashesTheFiles) {
    song(shared / "keep.mp3", "Keep", 30);
    song(shared / "gone.mp3", "Gone", 31);
    song(shared / "노래.mp3", "Korean", 32);
    runUpdate();
    std::vector<std::string> drops;
    // Stands in for a window of that name on the bus and keeps the text of each message it gets.
    platform::BusWindow lumeo("lumeo", "lumeo", [&](const platform::BusMessage& m) -> platform::LRESULT {
        drops.emplace_back(m.data);
        return 1;
    });
    ASSERT_NE(lumeo.hwnd(), 0u);
    const std::string gone = Cp(shared) + "/gone.mp3", korean = Cp(shared) + "/" + Ansi("노래.mp3");
    // One song that will be deleted and one that stays, to see that the playlist loses just the
    // first.
    FormPlayer->AddPlaylistEntry(gone, "00:00", "", 4);
    FormPlayer->AddPlaylistEntry(Cp(shared) + "/keep.mp3", "00:00", "", 4);
    page->cxTreeList_Library->selectRow(row("gone.mp3"));
    page->cxTreeList_Library->selectRow(row(Ansi("노래.mp3")), false);
    page->PMDeleteClick();  // not confirmed
    EXPECT_EQ(page->LibraryModel->childCount(), 3);

    testkit::ScopedEnv yes("TAVENORA_PROMPT_ANSWERS", std::string("library-delete=yes"));
    page->PMDeleteClick();
    // Each deleted song is announced as ":d " and its CP949 path.
    EXPECT_EQ(drops, (std::vector<std::string>{":d " + korean, ":d " + gone}));  // last selected first
    EXPECT_EQ(names(), std::vector<std::string>{"keep.mp3"});
    EXPECT_EQ(page->Library.GetCount(), 1);
    EXPECT_FALSE(fs::exists(shared / "gone.mp3"));
    const fs::path trash = platform::specialFolder(platform::SpecialFolder::Data) / "Trash" / "files";
    EXPECT_TRUE(fs::exists(trash / "gone.mp3"));
    EXPECT_TRUE(fs::exists(trash / "노래.mp3"));
    ASSERT_EQ(FormPlayer->List().Count(), 1);  // the playlist lets go of the trashed song
    EXPECT_EQ(FormPlayer->List().Top()->Path(), Cp(shared) + "/keep.mp3");
    EXPECT_EQ(prompts().find("일부 파일들을 삭제할 수 없습니다."), std::string::npos);

    // A file already gone from the disk cannot be trashed: the user is told; its row goes anyway.
    fs::remove(shared / "keep.mp3");
    // The prepared "yes" is still in force here, so the deletion gets as far as the missing file.
    page->cxTreeList_Library->selectRow(row("keep.mp3"));
    page->PMDeleteClick();
    EXPECT_NE(prompts().find("library-delete-failed\tok\t일부 파일들을 삭제할 수 없습니다."), std::string::npos);
    EXPECT_EQ(page->LibraryModel->childCount(), 0);
    EXPECT_EQ(page->Library.GetCount(), 0);
}

TEST_F(LibraryPageTest, DoubleClickAddsAndPlayAddsAndPlaysTheFirst) {
    song(shared / "a.mp3", "A", 40);
    song(shared / "b.mp3", "B", 41);
    runUpdate();
    const std::string folder = Cp(shared) + "/";
    const auto& list = FormPlayer->List();
    page->cxTreeList_Library->selectRow(row("b.mp3"));
    page->cxTreeList_LibraryDblClick(row("b.mp3"));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Top()->Path(), folder + "b.mp3");
    // A double click adds the song but does not start it.
    EXPECT_FALSE(FormPlayer->Playing());
    page->cxTreeList_LibraryDblClick(0);  // not on a row
    EXPECT_EQ(list.Count(), 1);

    // b.mp3 stays selected, so the selection is b, then a.
    page->cxTreeList_Library->selectRow(row("a.mp3"), false);
    page->SpeedButton_PlayClick();
    // The song added by the double click is not recognised as a duplicate: b.mp3 is now in the
    // list at 0 and at 1.
    ASSERT_EQ(list.Count(), 3);
    const PlaylistEntry* b = list.At(1);
    EXPECT_EQ(b->Path(), folder + "b.mp3");
    EXPECT_EQ(b->Status(), page->RowText(row("b.mp3"), sharing::kLibLength));
    EXPECT_EQ(b->FileId(), page->Library.FindByPath(folder, "b.mp3")->GetFileID());
    EXPECT_EQ(list.At(2)->Path(), folder + "a.mp3");  // in the order selected: the first added plays
    EXPECT_EQ(list.At(2)->Image(), 4);
    // Both entries of b.mp3 have the same path, so the entries themselves are compared: the one
    // this press added plays, not the older one.
    EXPECT_EQ(FormPlayer->CurrentEntry(), list.At(1));
    EXPECT_TRUE(FormPlayer->Playing());
    EXPECT_EQ(FormPlayer->CurrentPath(), folder + "b.mp3");
}

// Rows picked with the mouse are taken in the order picked (a click on c, a Ctrl+click on a):
// "PLAY" adds c, then a, and plays c; "탐색" shows c selected in its folder, and where no file
// manager answers on the session bus, opens the folder.
TEST_F(LibraryPageTest, SelectedRowsGoInTheOrderTheyWerePicked) {
    for (const auto& [name, seed] : {std::pair{"a.mp3", 60}, {"b.mp3", 61}, {"c.mp3", 62}})
        song(shared / name, name, uint32_t(seed));
    runUpdate();
    const std::string folder = Cp(shared) + "/";
    page->resize(900, 600);
    // The rows need a place on screen for visualRect and the mouse clicks to find them.
    page->show();
    ui::TreeList* list = page->cxTreeList_Library;
    auto click = [&](const char* name, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualRect(page->LibraryModel->indexOf(row(name))).center());
    };
    click("c.mp3", Qt::NoModifier);
    click("a.mp3", Qt::ControlModifier);
    ASSERT_EQ(list->selectionOrder(), (std::vector<ui::RowId>{row("c.mp3"), row("a.mp3")}));

    // Kept before it is replaced, so that the default can be tried further down.
    const auto defaultShowFile = page->ShowFile;
    std::vector<std::pair<std::string, std::string>> shown;
    page->ShowFile = [&](const std::string& file, const std::string& in) { shown.emplace_back(file, in); };
    page->PMExploreClick();
    // Two rows are selected, but one file is shown: the first one picked, with the folder ending
    // in "/".
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{(shared / "c.mp3").string(), shared.string() + "/"}}));
    {
        // No session bus here: the folder opens instead.
        testkit::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string());
        // The address names a socket that does not exist, so no file manager can be reached. The
        // variable is restored at the end of the block.
        defaultShowFile((shared / "c.mp3").string(), shared.string() + "/");
        EXPECT_EQ(opened, std::vector<std::string>{shared.string() + "/"});
    }

    page->SpeedButton_PlayClick();
    const auto& playlist = FormPlayer->List();
    ASSERT_EQ(playlist.Count(), 2);
    EXPECT_EQ(playlist.At(0)->Path(), folder + "c.mp3");
    EXPECT_EQ(playlist.At(1)->Path(), folder + "a.mp3");
    EXPECT_EQ(FormPlayer->CurrentPath(), folder + "c.mp3");
}

TEST_F(LibraryPageTest, RenamingByFormatNeverReplacesAFile) {
    song(shared / "x.mp3", "Title", 50, "Singer");
    song(shared / "y.mp3", "Title", 51, "Singer");  // the same tags: the same new name
    song(shared / "z.mp3", "Other", 52, "");        // no artist: keeps its name
    runUpdate();
    const std::string y = readFile(shared / "y.mp3");
    // Added one by one, so the rows are renamed in the order x, y, z. x takes "Singer -
    // Title.mp3", y finds that name taken, and z has no artist for the format.
    for (const char* name : {"x.mp3", "y.mp3", "z.mp3"}) page->cxTreeList_Library->selectRow(row(name), false);
    page->PMRenameAClick();  // "가수 - 제목", not confirmed
    EXPECT_TRUE(fs::exists(shared / "x.mp3"));
    testkit::ScopedEnv yes("TAVENORA_PROMPT_ANSWERS", std::string("rename-files=yes"));
    page->RenameFormats[0] = Ansi("가수 - 제목");
    page->PMRenameAClick();
    EXPECT_TRUE(fs::exists(shared / "Singer - Title.mp3"));
    EXPECT_TRUE(readFile(shared / "y.mp3") == y);  // the second stays as it was
    EXPECT_EQ(names(), (std::vector<std::string>{"Singer - Title.mp3", "y.mp3", "z.mp3"}));
    // The records must follow the files: x is found under its new name, y under its old one.
    EXPECT_NE(page->Library.FindByPath(Cp(shared) + "/", "Singer - Title.mp3"), nullptr);
    EXPECT_NE(page->Library.FindByPath(Cp(shared) + "/", "y.mp3"), nullptr);

    // One row: the editor shows the new name.
    page->cxTreeList_Library->selectRow(row("z.mp3"));
    // The format has no extension, and the renamed file still gets ".mp3". The "yes" set above
    // still answers the question.
    page->RenameFormats[1] = Ansi("제목");
    page->PMRenameBClick();
    EXPECT_EQ(page->EditFilename->text(), QStringLiteral("Other.mp3"));
}

TEST_F(LibraryPageTest, TheRenameDialogChecksFormatsAndKeepsItsSlot) {
    page->RenameFormats = {Ansi("가수 - 제목"), Ansi("제목 - 가수"), Ansi("[가수] 앨범 - 제목"), Ansi("[가수] 앨범 (트랙) - 제목")};
    const auto original = page->RenameFormats;
    // Showing the dialog loads the page's formats into it, so they have to be set before this.
    FormRename->show();
    EXPECT_EQ(FormRename->EditFormat->text(), ui::U("가수 - 제목"));
    FormRename->RadioButtonCClick();
    EXPECT_EQ(FormRename->EditFormat->text(), ui::U("[가수] 앨범 - 제목"));
    // The first has two tag words but a forbidden ":". The second has no forbidden character, but
    // the track alone does not count as a tag word.
    for (const char* bad : {"제목:가수", "트랙"}) {
        FormRename->EditFormat->setText(ui::U(bad));
        FormRename->ButtonApplyClick();
        // Applying is all or nothing: one bad slot leaves the page's four formats as they were.
        EXPECT_EQ(page->RenameFormats, original) << bad;
        EXPECT_TRUE(FormRename->isVisible());
    }
    EXPECT_NE(prompts().find("rename-format-chars\tok\t\\ / : * ? \" < > | 기호는 형식안에 쓰실 수 없습니다."), std::string::npos);
    EXPECT_NE(prompts().find("rename-format-word\tok\t제목, 가수 또는 앨범이 형식안에 한개이상 존재하여야합니다."), std::string::npos);
    // Passes although the track is in it, because the album is one of the words required. It also
    // replaces the bad text that was left in this slot.
    FormRename->EditFormat->setText(ui::U("앨범 - 트랙"));
    FormRename->ButtonApplyClick();
    EXPECT_FALSE(FormRename->isVisible());
    EXPECT_EQ(page->RenameFormats[2], Ansi("앨범 - 트랙"));
    EXPECT_EQ(page->RenameFormats[0], original[0]);
    // Shown again: the third slot, with the applied format; the menu shows the captions.
    FormRename->show();
    EXPECT_TRUE(FormRename->RadioButtonC->isChecked());
    EXPECT_EQ(FormRename->EditFormat->text(), ui::U("앨범 - 트랙"));
    FormRename->ButtonCancelClick();
    // The menu takes its captions from the page's formats when it is about to open, so the signal
    // is sent by hand here.
    Q_EMIT page->PopupRename->aboutToShow();
    EXPECT_EQ(page->PMRenameC->text(), ui::U("앨범 - 트랙"));
}

TEST_F(LibraryPageTest, RowsOfGoneRecordsLeaveAndADownloadDuringAnUpdateStays) {
    song(shared / "a.mp3", "A", 60);
    song(shared / "b.mp3", "B", 61);
    runUpdate();
    // Another page deletes a record without a word: the row does not outlive it.
    page->Library.Remove(page->Library.FindByPath(Cp(shared) + "/", "b.mp3"));
    // Row texts are made when drawn, so it takes a paint for the page to notice that the record is
    // gone. The row is removed a little later, which is why the next line waits.
    page->cxTreeList_Library->viewport()->grab();
    ASSERT_TRUE(ui::testing::waitUntil([&] { return page->LibraryModel->childCount() == 1; }));
    EXPECT_EQ(names(), std::vector<std::string>{"a.mp3"});
    // The player found a file gone: its rows go before its record does.
    page->RemoveLibraryRows(Cp(shared) + "/", "b.mp3");
    // b.mp3 has no row any more, and asking to remove it changes nothing.
    EXPECT_EQ(page->LibraryModel->childCount(), 1);
    page->RemoveLibraryRows(Cp(shared) + "/", "a.mp3");
    EXPECT_EQ(page->LibraryModel->childCount(), 0);
    EXPECT_EQ(page->PanelStatusFiles->text(), ui::U("파일수: 0"));
    // RemoveLibraryRows takes away the row but leaves the record, which its caller removes.
    EXPECT_EQ(page->Library.GetCount(), 1);
    page->cxTreeList_Folder->selectRow(page->FolderModel->childAt(0, 0));  // shown again

    // A download finishes while an update runs: its record survives the update's copy.
    page->BeginUpdateUi();
    auto download = std::make_unique<CMP3Data>();
    download->SetFolder(Cp(music) + "/");
    download->SetFileName("fresh.mp3");
    // The pointer is taken before the record moves into the library, and AddLibraryRow needs the
    // record that the library holds.
    const CMP3Data* added = download.get();
    page->Library.Add(std::move(download));
    page->AddLibraryRow(added);
    // What the scan found: a.mp3 and not the download, which came too late for it.
    CMP3Database working;
    auto a = std::make_unique<CMP3Data>();
    a->SetFolder(Cp(shared) + "/");
    a->SetFileName("a.mp3");
    working.Add(std::move(a));
    page->CopyToLibraryPage(working);
    // a.mp3 from the scan and fresh.mp3 kept from the page. Simply replacing the library with the
    // scan's result would leave 1.
    EXPECT_EQ(page->Library.GetCount(), 2);
    EXPECT_NE(page->Library.FindByPath(Cp(music) + "/", "fresh.mp3"), nullptr);
}

}  // namespace
}  // namespace tn::forms
