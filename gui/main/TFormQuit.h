#pragma once
// The quit dialog: every way of ending the program goes through it. Quit now saves every
// setting, logs out and ends the process; quit after the transfers refuses new uploads and
// waits (3,000 ms timer) until no upload streams and no download runs; cancel undoes that.
// UI thread only.

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace tn::forms {

class TFormQuit : public QDialog {
    Q_OBJECT
public:
    explicit TFormQuit(QWidget* parent = nullptr);

    // 1 from the moment the user chose to quit until a cancel; read by the status pop-up and the
    // datagram dispatch.
    int quitPending = 0;

    // The surroundings (the program sets them; tests replace them).
    // True while an upload streams or a download slot holds a running download.
    std::function<bool()> TransfersActive;
    // SaveSettingsAndLogout of the configuration window.
    std::function<void()> SaveSettingsAndLogout;
    // Ends the process with this code; by default _exit.
    std::function<void(int)> ExitProcess;
    // Refuses (or accepts again) new upload connections.
    std::function<void(bool)> RefuseConnections;

    QLabel* PanelText;
    QWidget* PanelA;
    QPushButton* ButtonAutoQuit;
    QPushButton* ButtonQuitNow;
    QPushButton* ButtonCancel;
    QTimer* Timer;

    // Sets what the main window's close query shows: the transfer line and the auto-quit button
    // only while transfers run.
    void PrepareForShow(bool transfersRunning);

public Q_SLOTS:
    // Runs once; a second call (SIGTERM during the log-out) is ignored. Any exception of a step
    // skips the rest; the process still ends with code 0.
    void ButtonQuitNowClick();
    void ButtonAutoQuitClick();
    void ButtonCancelClick();
    void TimerTimer();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool quitting_ = false;
};

extern TFormQuit* FormQuit;

}  // namespace tn::forms
