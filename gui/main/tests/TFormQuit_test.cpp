// The quit dialog's states, with the transfers, the log-out and the process end replaced.

#include "gui/main/TFormQuit.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <stdexcept>

#include "ui/Text.h"
#include "ui/tests/QtTestApp.h"

namespace tn::forms {
namespace {

// Stands in for what the dialog asks of the program and records the calls. The hooks capture
// `this`, so the object must stay alive and in place for as long as the dialog may call them.
struct Fakes {
    bool transfers = false;
    int saves = 0;
    std::vector<int> exits;
    std::vector<bool> refused;
    bool throwOnSave = false;

    void wire(TFormQuit& q) {
        q.TransfersActive = [this] { return transfers; };
        q.SaveSettingsAndLogout = [this] {
            ++saves;
            if (throwOnSave) throw std::runtime_error("registry gone");
        };
        // Records the code and returns, so the dialog's own code runs on after the exit; that is
        // how the tests can count a second one.
        q.ExitProcess = [this](int code) { exits.push_back(code); };
        q.RefuseConnections = [this](bool on) { refused.push_back(on); };
    }
};

TEST(TFormQuit, QuitsAtTheFirstTickAfterTheLastTransfer) {
    ui::testing::qtApp();
    TFormQuit quit;
    Fakes f;
    f.wire(quit);
    quit.PrepareForShow(true);
    // Shown first, or PanelA would count as invisible below merely because its window is.
    quit.show();
    f.transfers = true;
    quit.ButtonAutoQuitClick();
    EXPECT_EQ(quit.quitPending, 1);
    EXPECT_TRUE(quit.Timer->isActive());
    EXPECT_EQ(quit.Timer->interval(), 3000);
    EXPECT_FALSE(quit.PanelA->isVisible());
    EXPECT_EQ(quit.PanelText->text(), ui::U("파일전송이 끝나길 기다리고 있습니다."));
    EXPECT_EQ(f.refused, std::vector<bool>{true});
    // Ticks are called by hand, so the test does not wait out the 3000 ms.
    quit.TimerTimer();  // a download still runs
    EXPECT_TRUE(f.exits.empty());
    f.transfers = false;
    quit.TimerTimer();
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.exits, std::vector<int>{0});
    EXPECT_FALSE(quit.isVisible());
    quit.TimerTimer();  // the quit runs once
    quit.ButtonQuitNowClick();
    EXPECT_EQ(f.exits.size(), 1u);
}

TEST(TFormQuit, CancelUndoesTheWait) {
    ui::testing::qtApp();
    TFormQuit quit;
    Fakes f;
    f.wire(quit);
    quit.show();
    f.transfers = true;
    quit.ButtonAutoQuitClick();
    quit.ButtonCancelClick();
    EXPECT_EQ(quit.quitPending, 0);
    EXPECT_FALSE(quit.Timer->isActive());
    EXPECT_FALSE(quit.isVisible());
    EXPECT_EQ(f.refused, (std::vector<bool>{true, false}));
    // isHidden asks for the panel's own state; isVisible would be false for any child now that the
    // dialog is closed.
    EXPECT_FALSE(quit.PanelA->isHidden());
    EXPECT_EQ(quit.PanelText->text(), ui::U("파일을 내려받거나 올려주고 있는 중 입니다."));
    // Shown without transfers: no transfer line, no auto-quit button.
    quit.PrepareForShow(false);
    EXPECT_TRUE(quit.PanelText->isHidden());
    EXPECT_TRUE(quit.ButtonAutoQuit->isHidden());
}

TEST(TFormQuit, AFailingStepStillEndsWithCodeZero) {
    ui::testing::qtApp();
    TFormQuit quit;
    Fakes f;
    f.wire(quit);
    f.throwOnSave = true;
    // The save counts itself before it throws, so saves is 1 even though the step failed, and the
    // exit must still follow.
    quit.ButtonQuitNowClick();
    EXPECT_EQ(quit.quitPending, 1);
    EXPECT_EQ(f.exits, std::vector<int>{0});
    // SIGTERM while the log-out still pumps: ignored.
    quit.ButtonQuitNowClick();
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.exits.size(), 1u);
}

}  // namespace
}  // namespace tn::forms
