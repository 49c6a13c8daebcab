#pragma once
// The program's one top-level window: a frameless window whose caption is drawn from the skin
// (four page tabs, minimise, maximise, hide to tray, player panel), the centre panel with the
// pages, the right panel with the player, the tray icon and its menu, the 500 ms timer and the
// window procedure other processes reach over the window bus. UI thread only.

#include <QIcon>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gui/main/CaptionSkin.h"
#include "shell/GreetingWalker.h"
#include "shell/KeepAlive.h"
#include "shell/MainCommand.h"
#include "shell/ProbeWalker.h"

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace tn::forms {

class CaptionBar;

class TFormMain : public QWidget {
    Q_OBJECT
public:
    // The window's least width; a skin whose caption needs more raises it.
    static constexpr int kMinimumWidth = 600;

    // skinRoot: the folder holding the skin folders ("SKIN" beside the program).
    explicit TFormMain(const std::string& skinRoot, QWidget* parent = nullptr);
    ~TFormMain() override;

    QWidget* Caption() const;
    QWidget* PanelMain;
    QWidget* PanelPlayer;
    QWidget *PanelL, *PanelR, *PanelB;
    QMenu* PopupTray;
    QTimer* Timer;  // 500 ms, on while a session runs
    // Set once the session has started.
    bool Started = false;

    // The pages shown in the centre panel (search, transfers, library) and the player.
    void DockPages(QWidget* search, QWidget* transfers, QWidget* library, QWidget* player);

    // ---- caption
    void LoadCaptionSkin(const std::string& skinName);
    void PaintCaption(int x = 0, int y = 0);
    const CaptionSkin& Skin() const { return skin_; }
    const CaptionState& State() const { return state_; }
    // 0, 1, 2 shows that page and its tab; 3 shows the settings window; anything else changes
    // nothing.
    void SelectPage(int page);
    int CurrentPage() const { return state_.currentTab; }
    void ShowPlayerPanel(bool on);

    void ShowMainWindow();
    // Hides the window to the tray; where the desktop has no tray, minimises it.
    void HideToTray();
    // The close query: the window never closes; the quit dialog is shown instead.
    void FormCloseQuery();

    // ---- tray (quietly absent where the desktop has none)
    void TrayAdd(const QIcon& online, const QIcon& offline);
    void TraySetOnline();
    void TraySetOffline();
    void TrayRemove();
    bool TrayShown() const { return tray_ != nullptr; }
    QString TrayTip() const { return trayTip_; }

    // Starts the registered web browser with the URL; 0 on success, else a failure code.
    std::function<int(const std::string& url)> OpenUrlInBrowser;
    // The service's web site ("Tavenora로 가기").
    std::string WebSiteUrl;
    // What the starter's commands reach besides the session.
    MainCommandHooks* Commands = nullptr;

    // ---- the 500 ms tick and the window procedure
    void TimerTimer();
    unsigned TickCounter() const { return ticks_; }
    // The log-out ends a keep-alive request under way; its reply is dropped.
    void StopKeepAlive() { keepAlive_.Stop(); }
    bool KeepAliveBusy() const { return keepAlive_.Busy(); }
    // One window message; its result (WM_COPYDATA carries dwData and the bytes).
    intptr_t WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam, uint64_t dwData = 0,
                        std::string_view data = {});

    // ---- mouse on the caption (widget coordinates)
    void CaptionMouseDown(int x, int y);
    void CaptionMouseMove(int x, int y);
    void CaptionMouseUp(int x, int y);
    void CaptionDoubleClick(int x, int y);

Q_SIGNALS:
    // The visible flag changed (the window bus reports it).
    void visibilityChanged(bool visible);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The caption's own click paints once afterwards, at the cursor: these change only the
    // state.
    void selectPage(int page);
    void showPlayerPanel(bool on);
    void captionAction(int code);
    void toggleMaximized();
    void sendPeerDatagram(std::string_view command, std::string_view body, uint32_t address);

    std::string skinRoot_;
    CaptionBar* caption_;
    CaptionSkin skin_;
    CaptionState state_;
    bool captionStale_ = true;  // the picture shown is not the skin's and state's of now
    bool hover_ = false;
    bool dragging_ = false;
    QPoint dragCursor_, dragWindow_;
    QWidget* pages_[3] = {nullptr, nullptr, nullptr};
    QWidget* player_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QIcon onlineIcon_;
    QIcon offlineIcon_;
    QString trayTip_;
    unsigned ticks_ = 1;
    KeepAlive keepAlive_;
    ProbeWalker probe_;
    GreetingWalker greetings_;
};

extern TFormMain* FormMain;

}  // namespace tn::forms
