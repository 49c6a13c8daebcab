// The setup program's windows offscreen: the agreement's OK follows the radios, the answers,
// the prompt's text, built-in and downloaded backgrounds (bad bitmaps fall back), the download
// into a private file, and the progress window.

#include "platform/WinBus.h"
#include "platform/qt/QtUiPump.h"
#include "setup/forms/QtSetupUi.h"
#include "setup/forms/SetupBitmaps.h"
#include "setup/forms/SetupDialogs.h"
#include "setup/tests/SetupTestKit.h"
#include "shell/AnsiText.h"
#include "ui/tests/QtTestApp.h"

#include <sys/stat.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

namespace tn::setup::forms {
namespace {

namespace fs = std::filesystem;

// Stores the low `bytes` bytes of v at s[at], lowest byte first, the order bitmap files use. It
// overwrites and never grows the string, so at + bytes must lie within s. For example, put(file,
// 10, 54, 4) leaves 36 00 00 00 at offsets 10 to 13.
void put(std::string& s, size_t at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s[at + size_t(i)] = char(v >> (8 * i));
}

// A 24-bit bottom-up bitmap file of one colour.
std::string bitmapFile(int width, int height, uint32_t rgb)
{
    // A bitmap row takes a multiple of four bytes, so the row is rounded up: a width of 5 gives 15
    // bytes and a stride of 16. The widths used here, 380 and 16, give 1140 and 48 and need no
    // padding.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill also sets the
    // fields not written below, among them the compression field, where zero means uncompressed
    // pixels.
    std::string file(54 + stride * size_t(height), '\0');
    file[0] = 'B';
    file[1] = 'M';
    put(file, 2, uint32_t(file.size()), 4);
    put(file, 10, 54, 4);
    put(file, 14, 40, 4);
    put(file, 18, uint32_t(width), 4);
    // A positive height means the rows are stored bottom-up; a negative one would mean top-down,
    // which the "tall" case below relies on.
    put(file, 22, uint32_t(height), 4);
    put(file, 26, 1, 2);
    put(file, 28, 24, 2);
    put(file, 34, uint32_t(stride * size_t(height)), 4);
    // Writing 0xRRGGBB lowest byte first gives blue, green, red, as a 24-bit bitmap wants it. With
    // a single colour the row order makes no difference.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            put(file, 54 + size_t(y) * stride + size_t(x) * 3, rgb, 3);
    return file;
}

class SetupDialogsTest : public setuptest::SetupTest {
protected:
    // Qt needs its application object before the first widget is constructed, so it is obtained
    // here, ahead of each test body.
    SetupDialogsTest() { ui::testing::qtApp(); }
};

TEST_F(SetupDialogsTest, AgreementOkFollowsTheRadios)
{
    // The text mixes CRLF, LF and a lone CR. Each must come out as exactly one line break, so a
    // CRLF must not leave an empty line between the first two.
    testkit::writeFile(files / "agree.txt", Ansi("제1조 목적\r\n둘째 줄\n셋째 줄\r넷째"));
    CAgreementDialog dialog(nullptr, url("agree.txt"), "");
    ASSERT_TRUE(dialog.LoadAgreement());
    EXPECT_EQ(QStringLiteral(u"제1조 목적\n둘째 줄\n셋째 줄\n넷째"), dialog.textView()->toPlainText());
    EXPECT_TRUE(dialog.textView()->isReadOnly());
    EXPECT_EQ(QSize(600, 501), dialog.size());
    EXPECT_EQ(QStringLiteral("Tavenora Setup"), dialog.windowTitle());

    EXPECT_FALSE(dialog.okButton()->isEnabled());
    EXPECT_TRUE(dialog.disagreeRadio()->isChecked());
    dialog.agreeRadio()->click();
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_TRUE(dialog.agreeRadio()->isChecked());
    EXPECT_FALSE(dialog.disagreeRadio()->isChecked());
    dialog.disagreeRadio()->click();
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    EXPECT_EQ(2, dialog.agreement());
    // The disabled OK shows its own face.
    EXPECT_EQ(SetupBitmap(IDB_AGREE_OK_DISABLED), dialog.okButton()->face());

    // The dialog is not run with exec(): click() acts at once, so result() can be read on the next
    // line. 1 stands for OK and 2 for Cancel.
    dialog.agreeRadio()->click();
    dialog.okButton()->click();
    EXPECT_EQ(1, dialog.result());
    dialog.cancelButton()->click();
    EXPECT_EQ(2, dialog.result());
    dialog.reject();  // Escape, the window's close
    EXPECT_EQ(2, dialog.result());
}

TEST_F(SetupDialogsTest, AnAgreementThatCannotBeHadIsCancelled)
{
    // FakeUi records message boxes instead of showing them, so the test can check that a failed
    // download tells the user once and then counts as Cancel (2).
    setuptest::FakeUi prompts;
    EXPECT_EQ(2, ShowAgreementDialog(nullptr, prompts, url("missing.txt"), ""));
    ASSERT_EQ((std::vector<std::string>{"agree-download"}), prompts.boxIds());
    EXPECT_EQ("프로그램을 다운로드 할수 없습니다.\r\n다시 시도해 주시기 바랍니다.", prompts.boxes[0].text);
}

TEST_F(SetupDialogsTest, PromptTextAndAnswers)
{
    CPromptDialog dialog(nullptr, Ansi("타베노라"), "");
    EXPECT_EQ(QStringLiteral(u"타베노라 프로그램을 설치하시겠습니까?"), dialog.text()->text());
    EXPECT_EQ(QSize(380, 213), dialog.size());
    EXPECT_EQ(SetupBitmap(IDB_PROMPT_OK), dialog.okButton()->face());
    dialog.okButton()->click();
    EXPECT_EQ(1, dialog.result());
    dialog.cancelButton()->click();
    EXPECT_EQ(2, dialog.result());

    // A non-empty fourth argument replaces the whole install question, and the OK button then
    // takes the message face instead of the prompt's.
    CPromptDialog message(nullptr, "", "", Ansi("다른 글"));
    EXPECT_EQ(QStringLiteral(u"다른 글"), message.text()->text());
    EXPECT_EQ(SetupBitmap(IDB_MESSAGE_OK), message.okButton()->face());

    // Only the top of the face drags the window.
    EXPECT_TRUE(dialog.IsCaptionPoint({10, 29}));
    // The drag strip's lower edge is exclusive: rows 0 to 29 belong to the prompt's caption and 30
    // does not. The agreement's strip ends at 40 in the same way.
    EXPECT_FALSE(dialog.IsCaptionPoint({10, 30}));
    CAgreementDialog agreement(nullptr, "", "");
    EXPECT_TRUE(agreement.IsCaptionPoint({10, 39}));
    EXPECT_FALSE(agreement.IsCaptionPoint({10, 40}));
}

TEST_F(SetupDialogsTest, BuiltInBitmapsHaveTheirSizes)
{
    struct Case {
        int id, width, height;
    };
    for (const Case& c : {Case{IDB_PROMPT_BACKGROUND, 380, 213}, Case{IDB_AGREEMENT_BACKGROUND, 600, 501},
                          Case{IDB_PROMPT_OK, 58, 21}, Case{IDB_AGREE_CANCEL, 53, 21}, Case{IDB_AGREE_YES, 76, 13},
                          Case{IDB_AGREE_NO_CHOSEN, 117, 13}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(QSize(c.width, c.height), SetupBitmap(c.id).size());
    }
    // An unknown id gives a null image, not some default bitmap.
    EXPECT_TRUE(SetupBitmap(999).isNull());
    // No address, or none to be had: the built-in one.
    EXPECT_EQ(SetupBitmap(IDB_PROMPT_BACKGROUND), LoadDialogBackground("", IDB_PROMPT_BACKGROUND));
    EXPECT_EQ(SetupBitmap(IDB_AGREEMENT_BACKGROUND), LoadDialogBackground(url("none.bmp"), IDB_AGREEMENT_BACKGROUND));
}

TEST_F(SetupDialogsTest, DownloadedBackgroundsAndBadOnes)
{
    // This has the same size as the built-in background, so the size alone would not show which
    // one was loaded; the pixel's colour below does.
    testkit::writeFile(files / "good.bmp", bitmapFile(380, 213, 0x336699));
    const QImage good = LoadDialogBackground(url("good.bmp"), IDB_PROMPT_BACKGROUND);
    ASSERT_EQ(QSize(380, 213), good.size());
    EXPECT_EQ(qRgb(0x33, 0x66, 0x99), good.pixel(100, 100));

    // Each bad file differs from this valid one in a single respect. At 16 by 8 it has a stride of
    // 48, so 384 bytes of pixels and 438 bytes in all.
    const std::string valid = bitmapFile(16, 8, 0xFF0000);
    std::string offsetInHeader = valid, pastTheData = valid, huge = valid, tall = valid, noBits = valid;
    // The pixel offset now points inside the 54 bytes of headers.
    put(offsetInHeader, 10, 10, 4);
    // The file shrinks to 418 bytes while its header still announces 384 bytes of pixels from
    // offset 54.
    pastTheData.resize(valid.size() - 20);
    // Three bytes per pixel at this width no longer fit in 32 bits, so a row size computed in
    // 32-bit arithmetic would wrap to a wrong value.
    put(huge, 18, 0x7FFFFFFF, 4);
    // Read as signed, this is a top-down bitmap of 100000 rows. At 48 bytes a row it would need
    // 4800000 bytes, and the file holds 384.
    put(tall, 22, uint32_t(-100000), 4);
    put(noBits, 28, 0, 2);
    const std::vector<std::pair<const char*, std::string>> bad{
        {"bfOffBits 10", offsetInHeader}, {"size past the data", pastTheData}, {"huge width", huge},
        {"huge top-down height", tall},   {"no bit count", noBits},           {"not a bitmap", "GIF89a"},
        {"empty", ""}};
    for (const auto& [what, bytes] : bad) {
        SCOPED_TRACE(what);
        testkit::writeFile(files / "bad.bmp", bytes);
        EXPECT_EQ(SetupBitmap(IDB_PROMPT_BACKGROUND), LoadDialogBackground(url("bad.bmp"), IDB_PROMPT_BACKGROUND));
    }
}

TEST_F(SetupDialogsTest, DownloadsGoToAPrivateFileThatIsRemoved)
{
    testkit::writeFile(files / "f.txt", "contents");
    fs::path seen;
    mode_t mode = 0;
    std::string bytes;
    // The file exists only while the callback runs, so its mode and contents are taken inside;
    // afterwards only the path is left to check.
    ASSERT_TRUE(WithDownloadedFile(url("f.txt"), 100, [&](const fs::path& file) {
        seen = file;
        struct stat st {};
        ::stat(file.c_str(), &st);
        // The mask drops the file type bits, leaving the permissions to compare with 0600,
        // readable and writable by the owner alone.
        mode = st.st_mode & 07777;
        bytes = setuptest::FileBytes(file);
    }));
    EXPECT_EQ(0600u, mode);
    EXPECT_EQ("contents", bytes);
    EXPECT_FALSE(fs::exists(seen));
    // Too big, missing, or no address: nothing is handed on.
    bool called = false;
    // "contents" is 8 bytes long, one more than this limit.
    EXPECT_FALSE(WithDownloadedFile(url("f.txt"), 7, [&](const fs::path&) { called = true; }));
    EXPECT_FALSE(WithDownloadedFile(url("none"), 100, [&](const fs::path&) { called = true; }));
    EXPECT_FALSE(WithDownloadedFile("", 100, [&](const fs::path&) { called = true; }));
    EXPECT_FALSE(called);
}

TEST_F(SetupDialogsTest, ProgressWindow)
{
    QtSetupUi windows;
    windows.ShowProgress("");
    CProgressDialog* progress = windows.progress();
    ASSERT_NE(nullptr, progress);
    EXPECT_TRUE(progress->isVisible());
    windows.SetStatus(Ansi("파일을 설치합니다."));
    EXPECT_EQ(QStringLiteral(u"파일을 설치합니다."), progress->statusLine()->text());
    // Steps add to the bar's value and the sum is held between 0 and 100: 25 + 50 gives 75,
    // another 50 stops at 100, and -500 stops at 0.
    windows.StepProgress(25);
    windows.StepProgress(50);
    EXPECT_EQ(75, progress->bar()->value());
    windows.StepProgress(50);
    EXPECT_EQ(100, progress->bar()->value());
    windows.StepProgress(-500);
    EXPECT_EQ(0, progress->bar()->value());
    // While the install runs in it, Escape and the window manager's close leave it.
    progress->reject();
    progress->close();
    EXPECT_TRUE(progress->isVisible());

    // The next install's window starts empty, also while it is still up; its last step's end
    // takes it away.
    windows.StepProgress(100);
    // The same dialog object is reused, so the progress pointer taken above stays valid and its
    // bar drops from 100 back to 0.
    windows.CreateProgress();
    EXPECT_EQ(0, progress->bar()->value());
    windows.HideProgress();
    EXPECT_FALSE(progress->isVisible());

    // An install that waits in it decides what closing it answers.
    int closed = 0;
    windows.progressClosed = [&] {
        ++closed;
        windows.progressClosed = nullptr;
        windows.HideProgress();
    };
    windows.ShowProgress("");
    // With a handler set, the close goes through, unlike the one above without a handler, and the
    // handler runs once.
    EXPECT_TRUE(progress->close());
    EXPECT_EQ(1, closed);
    EXPECT_FALSE(progress->isVisible());
}

// Another program finds a shown setup window on the window bus and closes it as the window
// manager would (the prompt answers Cancel) or presses its buttons.
TEST_F(SetupDialogsTest, TheBusClosesAndAnswersTheWindows)
{
    platform::qt::QtUiPump pump;
    struct Case {
        uint32_t msg;
        uint64_t wParam;
        int answer;
    };
    // For WM_COMMAND the wParam is the button's id, 1 for OK and 2 for Cancel. Both ways of
    // closing the window must give the same answer as Cancel.
    const Case cases[] = {{platform::WM_CLOSE, 0, 2},
                          {platform::WM_SYSCOMMAND, platform::SC_CLOSE, 2},
                          {platform::WM_COMMAND, 2, 2},
                          {platform::WM_COMMAND, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        CPromptDialog prompt(nullptr, "T", "");
        platform::HWND window = 0;
        bool visible = false;
        // exec() blocks until the prompt is answered, so the lookup is queued beforehand and runs
        // once the dialog's own event loop has started.
        QTimer::singleShot(0, &prompt, [&] {
            window = platform::FindWindow(CSetupDialog::kBusClass, "Tavenora Setup");
            visible = platform::IsWindowVisible(window);
            platform::PostMessage(window, c.msg, c.wParam);
        });
        EXPECT_EQ(c.answer, prompt.exec());
        EXPECT_TRUE(visible);
        EXPECT_FALSE(platform::IsWindowVisible(window));
    }
    // The agreement's OK cannot be pressed before the user agreed.
    CAgreementDialog agreement(nullptr, "", "");
    // The OK message comes first and must have no effect, because the button is still disabled.
    // The close then ends exec() with 2; had OK been accepted, the result would be 1.
    QTimer::singleShot(0, &agreement, [&] {
        const platform::HWND window = platform::FindWindow(CSetupDialog::kBusClass, "Tavenora Setup");
        platform::PostMessage(window, platform::WM_COMMAND, 1);
        platform::PostMessage(window, platform::WM_CLOSE);
    });
    EXPECT_EQ(2, agreement.exec());

    // The progress window goes only when the install that waits in it answers the close.
    QtSetupUi windows;
    windows.ShowProgress("");
    const platform::HWND window = platform::FindWindow(CSetupDialog::kBusClass, "Tavenora Setup");
    ASSERT_TRUE(platform::IsWindowVisible(window));
    platform::PostMessage(window, platform::WM_CLOSE);
    // The condition is never true, so this just keeps events running for 200 ms, giving the posted
    // close time to arrive before the window is checked.
    ui::testing::waitUntil([] { return false; }, 200);
    EXPECT_TRUE(windows.progress()->isVisible());
    windows.progressClosed = [&] { windows.HideProgress(); };
    platform::PostMessage(window, platform::WM_CLOSE);
    EXPECT_TRUE(ui::testing::waitUntil([&] { return !platform::IsWindowVisible(window); }));
}

}  // namespace
}  // namespace tn::setup::forms
