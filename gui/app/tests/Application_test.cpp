// The program's QApplication on its own (this binary makes no other): an exception that escapes
// an event's handler, and Qt's dialogs in Korean.

#include "gui/app/Application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <stdexcept>

#include "shell/AnsiText.h"
#include "tools/testkit/TestKit.h"
#include "ui/Text.h"

namespace tn::forms {
namespace {

Application& app() {
    static int argc = 1;
    static char name[] = "tn_application_tests";
    static char* argv[] = {name, nullptr};
    static Application* a = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new Application(argc, argv);
    }();
    return *a;
}

// A handler that throws, the program's (CP949) message or any other: the user is told, the loop
// runs the next events, and the program goes on.
TEST(Application, AnExceptionEscapingAHandlerIsShownAndTheLoopGoesOn) {
    Application& a = app();
    testkit::TempDir dir("application");
    testkit::ScopedEnv log("TAVENORA_PROMPT_LOG", (dir / "prompts.log").string());
    int after = 0;
    QTimer::singleShot(0, [] { throw std::runtime_error(Ansi("디스크가 꽉 찼습니다")); });
    QTimer::singleShot(0, [] { throw 42; });
    QTimer::singleShot(5, [&] { ++after; });
    QTimer::singleShot(10, [&] { a.quit(); });
    EXPECT_EQ(a.exec(), 0);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(testkit::readFile(dir / "prompts.log"),
              "exception\tok\t디스크가 꽉 찼습니다\nexception\tok\t알 수 없는 오류가 생겼습니다.\n");
}

TEST(Application, QtsOwnTextsAreKorean) {
    app();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), ui::U("취소"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), ui::U("다음에서 찾기:"));
}

}  // namespace
}  // namespace tn::forms
