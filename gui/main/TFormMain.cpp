#include "gui/main/TFormMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "gui/main/PageShell.h"
#include "gui/main/TFormLogin.h"
#include "gui/main/TFormQuit.h"
#include "gui/search/TFormSearch.h"
#include "gui/settings/TFormConfiguration.h"
#include "gui/transfer/TFormGive.h"
#include "platform/Net.h"
#include "platform/WinBus.h"
#include "sharing/MtpServer.h"
#include "sharing/PeerDatagram.h"
#include "ui/Fonts.h"
#include "ui/Text.h"

namespace tn::forms {

TFormMain* FormMain = nullptr;

// The skinned caption: draws the composed picture (it never composes while painting) and hands
// the left button to the main window.
class CaptionBar : public QWidget {
public:
    explicit CaptionBar(TFormMain* owner) : QWidget(owner), owner_(owner) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setContextMenuPolicy(Qt::CustomContextMenu);
    }
    void setPicture(QImage picture) {
        picture_ = std::move(picture);
        update();
    }
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(14, 22, 58));
        p.drawImage(0, 0, picture_);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) owner_->CaptionMouseDown(point(e).x(), point(e).y());
    }
    void mouseMoveEvent(QMouseEvent* e) override { owner_->CaptionMouseMove(point(e).x(), point(e).y()); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) owner_->CaptionMouseUp(point(e).x(), point(e).y());
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) owner_->CaptionDoubleClick(point(e).x(), point(e).y());
    }
    // The right part is drawn against the right edge: a new width needs a new composition, or
    // the tabs and buttons of the old width stay where the caption no longer reaches.
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (e->size().width() != e->oldSize().width()) owner_->PaintCaption();
    }

private:
    static QPoint point(QMouseEvent* e) { return e->position().toPoint(); }
    TFormMain* owner_;
    QImage picture_;
};

namespace {

// A 3-pixel edge that resizes the window through the window manager.
class EdgeGrip : public QWidget {
public:
    EdgeGrip(QWidget* parent, Qt::Edges edges) : QWidget(parent), edges_(edges) {
        setCursor(edges == Qt::BottomEdge ? Qt::SizeVerCursor : Qt::SizeHorCursor);
        if (edges == Qt::BottomEdge)
            setFixedHeight(3);
        else
            setFixedWidth(3);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(30, 46, 98));
        setPalette(p);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemResize(edges_);
    }

private:
    Qt::Edges edges_;
};

}  // namespace

TFormMain::TFormMain(const std::string& skinRoot, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), skinRoot_(skinRoot), caption_(new CaptionBar(this)) {
    setWindowTitle(QStringLiteral("Tavenora"));
    setFont(ui::Gulim(12));
    setMinimumSize(kMinimumWidth, 550);
    resize(792 + 1, 518);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(caption_);
    auto* body = new QHBoxLayout();
    body->setSpacing(0);
    root->addLayout(body, 1);

    auto* centre = new QWidget(this);
    auto* centreRows = new QVBoxLayout(centre);
    centreRows->setContentsMargins(0, 0, 0, 0);
    centreRows->setSpacing(0);
    auto* centreRow = new QHBoxLayout();
    centreRow->setSpacing(0);
    PanelL = new EdgeGrip(centre, Qt::LeftEdge);
    PanelR = new EdgeGrip(centre, Qt::RightEdge);
    PanelB = new EdgeGrip(centre, Qt::BottomEdge);
    PanelMain = new QWidget(centre);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    auto* pages = new QVBoxLayout(PanelMain);
    pages->setContentsMargins(0, 0, 0, 0);
    centreRow->addWidget(PanelL);
    centreRow->addWidget(PanelMain, 1);
    centreRow->addWidget(PanelR);
    centreRows->addLayout(centreRow, 1);
    centreRows->addWidget(PanelB);
    body->addWidget(centre, 1);

    PanelPlayer = new QWidget(this);
    PanelPlayer->setObjectName(QStringLiteral("PanelPlayer"));
    PanelPlayer->setFixedWidth(193);
    auto* playerLayout = new QVBoxLayout(PanelPlayer);
    playerLayout->setContentsMargins(0, 0, 0, 0);
    body->addWidget(PanelPlayer);

    PopupTray = new QMenu(this);
    PopupTray->addAction(ui::U("Tavenora로 가기"), this, [this] {
        if (OpenUrlInBrowser) OpenUrlInBrowser(WebSiteUrl);
    });
    PopupTray->addSeparator();
    PopupTray->addAction(ui::U("설정"), this, [] {
        if (FormConfiguration) FormConfiguration->ShowWindow();
    });
    PopupTray->addSeparator();
    PopupTray->addAction(ui::U("종료"), this, [this] { FormCloseQuery(); });
    connect(caption_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupTray->popup(caption_->mapToGlobal(pos)); });

    Timer = new QTimer(this);
    Timer->setInterval(500);
    connect(Timer, &QTimer::timeout, this, &TFormMain::TimerTimer);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        state_.active = s == Qt::ApplicationActive;
        PaintCaption();
    });
}

TFormMain::~TFormMain() { TrayRemove(); }

QWidget* TFormMain::Caption() const { return caption_; }

void TFormMain::DockPages(QWidget* search, QWidget* transfers, QWidget* library, QWidget* player) {
    QWidget* list[3] = {search, transfers, library};
    for (int i = 0; i < 3; ++i) {
        pages_[i] = list[i];
        list[i]->setParent(PanelMain);
        list[i]->setWindowFlags(Qt::Widget);
        PanelMain->layout()->addWidget(list[i]);
        list[i]->hide();
    }
    player_ = player;
    PanelPlayer->setFixedWidth(player->width());
    player->setParent(PanelPlayer);
    player->setWindowFlags(Qt::Widget);
    PanelPlayer->layout()->addWidget(player);
    player->move(0, player->y());
    player->show();
}

// ---- caption ---------------------------------------------------------------------------------

void TFormMain::LoadCaptionSkin(const std::string& skinName) {
    std::string folder = skinRoot_;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    skin_.Load(folder + skinName);
    state_.currentTab = 0;
    state_.pressed = 0;
    hover_ = false;
    caption_->setFixedHeight(skin_.H());
    // Never narrower than the caption's left part beside its tabs and buttons, so none of them
    // is cut off or drawn over the name; a skin can raise that no further than it can paint.
    const int captionNeeds = std::min(skin_.L() + skin_.W() - skin_.M(), CaptionSkin::kComposedWidth);
    captionStale_ = true;
    setMinimumWidth(std::max(kMinimumWidth, captionNeeds));
    // A window the new minimum widened has composed the new skin at its new width on the way.
    if (captionStale_) PaintCaption();
}

void TFormMain::PaintCaption(int x, int y) {
    // A hidden window composes when it shows, at the width it shows with.
    captionStale_ = !isVisible();
    if (captionStale_) return;
    const int cw = caption_->width();
    skin_.Paint(x, y, cw, skin_.H(), width(), state_);
    caption_->setPicture(skin_.Composed().ToImage(cw));
}

void TFormMain::SelectPage(int page) {
    selectPage(page);
    // The settings window, a page that does not exist and the page shown already leave the
    // caption (and its hover) as it is.
    if (captionStale_) PaintCaption();
}

void TFormMain::ShowPlayerPanel(bool on) {
    showPlayerPanel(on);
    if (captionStale_) PaintCaption();
}

void TFormMain::selectPage(int page) {
    if (page == 3) {
        if (FormConfiguration) FormConfiguration->ShowWindow();
        return;
    }
    if (page < 0 || page > 2) return;
    for (int i = 0; i < 3; ++i)
        if (pages_[i] && i != page) pages_[i]->hide();
    if (pages_[page]) pages_[page]->show();
    // The caption already shows the current page's tab.
    if (std::exchange(state_.currentTab, page) != page) captionStale_ = true;
}

void TFormMain::showPlayerPanel(bool on) {
    PanelPlayer->setVisible(on);
    if (std::exchange(state_.playerVisible, on) != on) captionStale_ = true;
}

void TFormMain::CaptionMouseDown(int x, int y) {
    const int fw = width();
    if (x >= fw - (skin_.W() - skin_.M()) || isMaximized()) {
        state_.pressed = skin_.HitTest(x, y, caption_->width(), caption_->height(), fw);
        PaintCaption(x, y);
        return;
    }
    // The window manager moves the window; where it cannot (no such platform), we do.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragging_ = true;
    dragCursor_ = QCursor::pos();
    dragWindow_ = pos();
}

void TFormMain::CaptionMouseMove(int x, int y) {
    hover_ = true;
    if (dragging_) {
        move(dragWindow_ + (QCursor::pos() - dragCursor_));
        return;
    }
    PaintCaption(x, y);
}

void TFormMain::CaptionMouseUp(int x, int y) {
    if (dragging_) {
        dragging_ = false;
        return;
    }
    const int code = skin_.HitTest(x, y, caption_->width(), caption_->height(), width());
    const int pressed = state_.pressed;
    if (pressed && code == pressed) captionAction(code);
    state_.pressed = 0;
    PaintCaption(x, y);
}

void TFormMain::CaptionDoubleClick(int x, int) {
    if (x < caption_->width() - (skin_.W() - skin_.M())) toggleMaximized();
}

void TFormMain::toggleMaximized() {
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void TFormMain::captionAction(int code) {
    if (code >= kCaptionTab && code < kCaptionTab + 6) {
        selectPage(code - kCaptionTab);
    } else if (code == kCaptionMinimize) {
        showMinimized();
    } else if (code == kCaptionMaximize) {
        toggleMaximized();
    } else if (code == kCaptionHide) {
        HideToTray();
    } else if (code == kCaptionPlayer) {
        showPlayerPanel(!state_.playerVisible);
    }
}

// ---- showing and hiding ---------------------------------------------------------------------

void TFormMain::ShowMainWindow() {
    PanelMain->show();
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void TFormMain::HideToTray() {
    // Without a tray icon to bring it back, a hidden window would be lost to the user: it goes
    // to the task bar instead.
    if (tray_ && QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void TFormMain::FormCloseQuery() {
    if (!FormQuit) return;
    FormQuit->PrepareForShow(sharing::mtp_active_upload_count() > 0 || (FormGive && FormGive->DownloadsRunning()));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        FormQuit->move(screen->geometry().center() - QPoint(FormQuit->width() / 2, FormQuit->height() / 2));
    FormQuit->show();
    FormQuit->raise();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // The window manager's close (button, Alt+F4) only hides the window to the tray.
    event->ignore();
    HideToTray();
}

void TFormMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The caption's first width on showing has usually composed it already.
    if (captionStale_) PaintCaption();
    Q_EMIT visibilityChanged(true);
}

void TFormMain::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window gets a hide event too, yet stays on the task bar: still visible.
    if (!isVisible()) Q_EMIT visibilityChanged(false);
}

void TFormMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        state_.active = isActiveWindow();
        PaintCaption();
    }
}

// ---- tray ------------------------------------------------------------------------------------

void TFormMain::TrayAdd(const QIcon& online, const QIcon& offline) {
    onlineIcon_ = online;
    offlineIcon_ = offline;
    if (!tray_ && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(PopupTray);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) ShowMainWindow();
        });
        tray_->show();
    }
    TraySetOffline();
}

namespace {

// Tips of 128 bytes or more are not shown.
QString trayTip(const char* text) {
    const QString tip = ui::U(text);
    return ui::ToAnsi(tip).value_or(std::string()).size() < 128 ? tip : QString();
}

}  // namespace

void TFormMain::TraySetOnline() {
    trayTip_ = trayTip("Tavenora-온라인");
    if (!tray_) return;
    tray_->setIcon(onlineIcon_);
    tray_->setToolTip(trayTip_);
}

void TFormMain::TraySetOffline() {
    trayTip_ = trayTip("Tavenora-오프라인");
    if (!tray_) return;
    tray_->setIcon(offlineIcon_);
    tray_->setToolTip(trayTip_);
}

void TFormMain::TrayRemove() {
    if (!tray_) return;
    tray_->hide();
    delete tray_;
    tray_ = nullptr;
}

// ---- the 500 ms tick ---------------------------------------------------------------------------

void TFormMain::sendPeerDatagram(std::string_view command, std::string_view body, uint32_t address) {
    if (!FormSearch) return;
    FormSearch->Search.SendPeerDatagram(sharing::BuildPeerDatagram(platform::tickMs(), command, body), address,
                                        PeerUdpPort());
}

void TFormMain::TimerTimer() {
    ++ticks_;
    if (ticks_ % 2 == 0 && FormSearch) FormSearch->FillResultRows();
    if (!FormLogin) return;
    LoginSession& session = FormLogin->Session;
    keepAlive_.Tick(session);
    probe_.Tick(ticks_, session, [this](uint32_t address) { sendPeerDatagram(sharing::kCmdPeerQuery, "T,1", address); });
    greetings_.Tick(session, [this, &session](uint32_t address) {
        sendPeerDatagram(sharing::kCmdPeer, session.ownPeer.GetToken(), address);
    });
    if (hover_ && !caption_->rect().contains(caption_->mapFromGlobal(QCursor::pos()))) {
        state_.pressed = 0;
        hover_ = false;
        PaintCaption();
    }
}

// ---- the window procedure ------------------------------------------------------------------------

intptr_t TFormMain::WindowProc(uint32_t msg, uint64_t wParam, int64_t, uint64_t dwData, std::string_view data) {
    switch (msg) {
    case platform::WM_SHOWMAIN:
        if (wParam == 1) ShowMainWindow();
        return 0;
    case platform::WM_COPYDATA: {
        const auto command = ParseMainCommandText(dwData, data);
        if (!command || !FormLogin) return 0;
        MainCommandHooks none;
        RunMainCommand(FormLogin->Session, Commands ? *Commands : none, *command);
        return 1;
    }
    case platform::WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case platform::SC_MINIMIZE: showMinimized(); return 0;
        case platform::SC_CLOSE: HideToTray(); return 0;
        case platform::SC_RESTORE: showNormal(); return 0;
        default: return 0;
        }
    case platform::WM_CLOSE:
        FormCloseQuery();
        return 0;
    case platform::WM_QUERYENDSESSION:
        return 1;
    case platform::WM_ENDSESSION:
        if (FormQuit) FormQuit->ButtonQuitNowClick();
        return 0;
    default:
        return 0;
    }
}

}  // namespace tn::forms
