// End to end: devservice and alice (tn-peer) on 127.0.N.2; the program's windows, made by its
// own start-up code in this process, as carol on 127.0.N.4, sharing generated MP3 files. What
// the library page does is what alice's searches and downloads see.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <filesystem>

#include "devservice/DevService.h"
#include "gui/app/Program.h"
#include "gui/library/TFormLibrary.h"
#include "gui/main/TFormQuit.h"
#include "platform/Text.h"
#include "platform/qt/QtUiPump.h"
#include "shell/AnsiText.h"
#include "shell/Settings.h"
#include "shell/Utility.h"
#include "tools/testkit/PeerNetwork.h"
#include "tools/testkit/TestKit.h"
#include "ui/Text.h"
#include "ui/tests/QtTestApp.h"

namespace tn::forms {
namespace {

namespace fs = std::filesystem;

struct Result {
    std::string address, path, title, fileId;
};

// A tn-peer command's reply, serving this process's windows (carol answers on this thread)
// while it comes.
std::optional<std::vector<std::string>> Ask(testing::ChildProcess& peer, const std::string& command) {
    if (!peer.send(command)) return std::nullopt;
    std::vector<std::string> lines;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        const auto line = peer.readLine(10);
        if (!line) continue;
        if (*line == ".") return lines;
        lines.push_back(*line);
    }
    return std::nullopt;
}

// Carol's answers to alice's search for the words.
std::vector<Result> CarolsAnswers(testing::ChildProcess& alice, const std::string& words) {
    std::vector<Result> out;
    const auto reply = Ask(alice, "search " + words);
    if (!reply) return out;
    for (const auto& line : *reply) {
        std::vector<std::string> f;
        for (size_t from = 0;;) {
            const size_t tab = line.find('\t', from);
            f.push_back(line.substr(from, tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        if (f.size() == 13 && f[0] == "result" && f[2] == testing::PeerAddress(2)) out.push_back({f[2], f[4], f[8], f[12]});
    }
    return out;
}

TEST(E2eLibraryPage, WhatThePageChangesIsWhatPeersFind) {
    ui::testing::qtApp();
    InitTextScrambler();
    testkit::TempDir home("e2e-library");
    testing::PeerNetwork net;
    ASSERT_TRUE(net.startService({"--nick", "alice=Alice", "--nick", "carol=Carol"}));
    const fs::path aliceDownloads = home / "alice-downloads";
    fs::create_directories(aliceDownloads);
    ASSERT_TRUE(net.startPeer(0, home / "peers", {"--download-dir", aliceDownloads.string()}));
    testing::ChildProcess& alice = *net.peers[0];

    // Carol: this process, her music in her download folder (which is also what she shares).
    const fs::path carol = home / "carol";
    const fs::path music = carol / "music";
    fs::create_directories(music);
    testkit::writeFile(music / "sunrise.mp3", testing::Mp3Bytes("Sunrise Melody", "Carol Band", 1));
    testkit::writeFile(music / "river.mp3", testing::Mp3Bytes("Quiet River", "Carol Band", 2));
    testkit::writeFile(music / "노래.mp3", testing::Mp3Bytes("Goodbye Song", "Carol Band", 3));
    testkit::ScopedEnv env[] = {
        {"TAVENORA_HOME", carol.string()},
        {"TAVENORA_SERVICE_HOST", std::string("127.0.0.1")},
        {"TAVENORA_HTTP_PORT", net.httpPort},
        {"TAVENORA_BIND_ADDRESS", testing::PeerAddress(2)},
        {"TAVENORA_UDP_PORT", std::to_string(net.udpPort)},
        {"TAVENORA_TCP_PORT", std::to_string(net.tcpPort)},
        {"TAVENORA_PROMPT_LOG", (carol / "prompts.log").string()},
        {"TAVENORA_PROMPT_ANSWERS", std::string("library-tag-save=yes,rename-files=yes,library-delete=yes")},
    };
    platform::qt::QtUiPump pump;
    const std::string app = (testkit::buildDir() / "gui" / "app").string();
    auto program = std::make_unique<Program>(ProgramPaths{app + "/SKIN", app + "/res"});
    FormQuit->ExitProcess = [](int) {};
    ASSERT_TRUE(program->Start(devservice::DevService::MintToken("carol")));

    // The update after log-in fills the page and "NumFiles".
    TFormLibrary& page = *FormLibrary;
    ASSERT_TRUE(ui::testing::waitUntil([&] { return page.Library.GetCount() == 3 && !page.UpdateBusy(); }));
    EXPECT_EQ(page.LibraryModel->childCount(), 3);
    EXPECT_EQ(RegReadDword("NumFiles", -1), 3);
    ASSERT_TRUE(ui::testing::waitUntil([&] {
        const auto peers = Ask(alice, "alive");
        return peers && !peers->empty() && (*peers)[0] == "2";
    }));

    const auto sunrise = CarolsAnswers(alice, "sunrise");
    ASSERT_EQ(sunrise.size(), 1u);
    EXPECT_EQ(sunrise[0].title, "Sunrise Melody");

    auto rowOf = [&](const std::string& name) {
        for (int i = 0; i < page.LibraryModel->childCount(); ++i)
            if (page.RowText(page.LibraryModel->childAt(0, i), sharing::kLibFileName) == name)
                return page.LibraryModel->childAt(0, i);
        return ui::RowId(0);
    };

    // A tag edit to a fresh title is found by her next search.
    page.cxTreeList_Library->selectRow(rowOf("sunrise.mp3"));
    page.EditTitle->setText(QStringLiteral("Zebra Dawn"));
    page.ButtonSaveTagClick();
    const auto zebra = CarolsAnswers(alice, "zebra");
    ASSERT_EQ(zebra.size(), 1u);
    EXPECT_EQ(zebra[0].fileId, sunrise[0].fileId);

    // Renamed by "가수 - 제목": the answer has the new path and the same file id, and her
    // download of it verifies.
    const auto before = CarolsAnswers(alice, "quiet");
    ASSERT_EQ(before.size(), 1u);
    page.cxTreeList_Library->selectRow(rowOf("river.mp3"));
    page.RenameFormats[0] = Ansi("가수 - 제목");
    page.PMRenameAClick();
    ASSERT_TRUE(fs::exists(music / "Carol Band - Quiet River.mp3"));
    const auto after = CarolsAnswers(alice, "quiet");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].path.find("Carol Band - Quiet River.mp3"), std::string::npos) << after[0].path;
    EXPECT_EQ(after[0].fileId, before[0].fileId);
    const auto done = Ask(alice, "download " + after[0].fileId + " " + testing::PeerAddress(2));
    ASSERT_TRUE(done && done->size() == 1u);
    EXPECT_EQ((*done)[0].rfind("done 완료 ", 0), 0u) << (*done)[0];
    const std::string downloaded = (*done)[0].substr(std::string("done 완료 ").size());
    EXPECT_TRUE(testkit::readFile(downloaded) == testkit::readFile(music / "Carol Band - Quiet River.mp3"));

    // A deleted song is no longer answered.
    ASSERT_EQ(CarolsAnswers(alice, "goodbye").size(), 1u);
    page.cxTreeList_Library->selectRow(rowOf(Ansi("노래.mp3")));
    page.PMDeleteClick();
    EXPECT_FALSE(fs::exists(music / "노래.mp3"));
    EXPECT_TRUE(CarolsAnswers(alice, "goodbye").empty());

    program.reset();
}

}  // namespace
}  // namespace tn::forms
