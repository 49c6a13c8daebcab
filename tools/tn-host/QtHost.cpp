/*
 * Lets the host serve objects from Qt's event loop and lets commands inspect and drive their
 * windows. QtHostLoop installs its loop as the thread's apartment loop for its lifetime and waits
 * by nesting a QEventLoop. QtWindowTools turns a numeric handle into a widget anew on each call,
 * then reads its state, captures the screen or sends it events, and answers with an Outcome.
 * Sending or processing events can run handlers that destroy the target, so QPointers are checked
 * before it is used again.
 */
#include "tools/tn-host/QtHost.h"

#include "platform/Text.h"
#include "platform/com/Apartment.h"
#include "platform/qt/WindowTimer.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QMimeData>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cstdio>

namespace tn::host {

namespace {

QString qstr(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

QWidget* widgetOf(int32_t handle)
{
    // Handles are signed 32-bit while WId can be wider: going through uint32_t stops a handle with
    // the top bit set from being sign-extended. Handle 0 means no window.
    return handle ? QWidget::find(WId(uint32_t(handle))) : nullptr;
}

// Until the window is on the screen and what it drew has reached the display, within a bound.
void settle(QWidget* w)
{
    QWindow* window = w->window()->windowHandle();
    const QDeadlineTimer deadline(3000);
    // Events are processed in slices of up to 20 ms, because exposure arrives as an event itself.
    // Without a native window there is nothing to wait for.
    while (window && !window->isExposed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more pass lets pending paints run, without user input; sync then waits until the display
    // server has handled the drawing requests.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QGuiApplication::sync();
}

// The screen over a rectangle in global coordinates: what the user sees there, shapes and
// windows below included.
QImage grab(QWidget* w, const QRect& global)
{
    QScreen* screen = w->screen();
    if (!screen)
        return {};
    // grabWindow with window 0 counts from the screen's own corner. On a screen that starts at x =
    // 1920, global x 2000 becomes 80.
    const QPoint origin = screen->geometry().topLeft();
    return screen->grabWindow(0, global.x() - origin.x(), global.y() - origin.y(), global.width(), global.height())
        .toImage();
}

const WindowTools::Outcome kNoWindow{false, "no window"};

}  // namespace

// ---- The loop --------------------------------------------------------------------------------

QtHostLoop::QtHostLoop() : previous_(com::apartmentLoop()) { com::setApartmentLoop(&loop_); }

// Puts back the loop found at construction, so nested instances must be destroyed in reverse
// order.
QtHostLoop::~QtHostLoop() { com::setApartmentLoop(previous_); }

bool QtHostLoop::runUntil(const std::function<bool()>& done, uint32_t timeoutMs)
{
    // Needed before the loop starts: quit() has no effect on a QEventLoop that is not running yet,
    // and a condition that already holds might bring no further event.
    if (done())
        return true;
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    // Checked whenever the loop is about to sleep or wakes, and now and then besides (a busy
    // stream of events never lets it sleep).
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const auto sleeping = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, check);
    const auto awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, check);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(50);
    QTimer deadline;
    if (timeoutMs != UINT32_MAX) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        // QTimer takes an int, so a longer timeout is capped at INT32_MAX ms, about 24.8 days:
        // 4000000000 becomes 2147483647.
        deadline.start(int(std::min<uint32_t>(timeoutMs, INT32_MAX)));
    }
    loop.exec();
    // The dispatcher outlives this call, while `check` refers to its locals.
    QObject::disconnect(sleeping);
    QObject::disconnect(awake);
    // Asked afresh, because the deadline can end the loop as well as the condition.
    return done();
}

// ---- Windows ---------------------------------------------------------------------------------

QtWindowTools::~QtWindowTools()
{
    for (const auto& w : hostWindows_)
        delete w.data();
}

int32_t QtWindowTools::hostWindow(const std::string& title, int x, int y, int width, int height)
{
    // 0 is the failure answer, the same value widgetOf takes for no window.
    if (width <= 0 || height <= 0)
        return 0;
    auto* w = new QWidget;
    w->setWindowTitle(qstr(title));
    w->setGeometry(x, y, width, height);
    w->show();
    hostWindows_.emplace_back(w);
    // winId() makes sure a native window exists. Its id is narrowed to 32 bits here and widened
    // the same way in widgetOf.
    return int32_t(uint32_t(w->winId()));
}

WindowTools::Outcome QtWindowTools::state(int32_t handle)
{
    QWidget* w = widgetOf(handle);
    if (!w)
        return kNoWindow;
    // The rectangle is the widget's own area in global coordinates, without the window manager's
    // frame. A 200 x 100 widget whose corner is at 10,20 reads "rect=10,20,200,100".
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    char box[96];
    std::snprintf(box, sizeof box, "rect=%d,%d,%d,%d", r.x(), r.y(), r.width(), r.height());
    // The title comes last and quoted, as it is the one field with free text.
    return {true, std::string("visible=") + (w->isVisible() ? "1" : "0") + " enabled=" + (w->isEnabled() ? "1" : "0") +
                      " minimized=" + (w->isMinimized() ? "1" : "0") + " maximized=" + (w->isMaximized() ? "1" : "0") +
                      " " + box + " title=" + quotedText(w->windowTitle().toStdString())};
}

WindowTools::Outcome QtWindowTools::sysclose(int32_t handle)
{
    QWidget* w = widgetOf(handle);
    if (!w)
        return kNoWindow;
    // A child widget and a top-level one without a native window yet both end in the refusal
    // below.
    QWindow* window = w->isWindow() ? w->windowHandle() : nullptr;
    if (!window)
        return {false, "not a top-level window"};
    // What the platform delivers when the window manager asks the window to close.
    QCloseEvent close;
    QCoreApplication::sendEvent(window, &close);
    // The Outcome's true says the request was delivered; whether the window agreed to close is in
    // the text.
    return {true, std::string("accepted=") + (close.isAccepted() ? "1" : "0")};
}

WindowTools::Outcome QtWindowTools::pixel(int32_t handle, int x, int y)
{
    QWidget* w = widgetOf(handle);
    if (!w)
        return kNoWindow;
    // settle() processes events, and one of them may delete the widget.
    QPointer<QWidget> guard(w);
    settle(w);
    if (!guard)
        return kNoWindow;
    // x and y count from the widget's corner. Whatever covers that point on the screen is what
    // gets read.
    const QImage image = grab(w, QRect(w->mapToGlobal(QPoint(x, y)), QSize(1, 1)));
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {false, "nothing on the screen there"};
    char colour[16];
    // The mask drops alpha: 0xFF336699 prints as "#336699".
    std::snprintf(colour, sizeof colour, "#%06X", unsigned(image.pixel(0, 0) & 0xFFFFFF));
    return {true, colour};
}

WindowTools::Outcome QtWindowTools::screenshot(int32_t handle, const std::string& file)
{
    QWidget* w = widgetOf(handle);
    if (!w)
        return kNoWindow;
    QPointer<QWidget> guard(w);
    settle(w);
    if (!guard)
        return kNoWindow;
    const QImage image = grab(w, QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    if (image.isNull())
        return {false, "nothing on the screen there"};
    // Whole or not at all.
    QSaveFile out(qstr(file));
    // QSaveFile writes to a temporary file and replaces the target in commit(). If encoding fails,
    // commit() is not reached and an existing file stays as it was.
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit())
        return {false, "cannot write " + file};
    // The size is in image pixels, which on a scaled screen exceeds the widget's size.
    return {true, std::to_string(image.width()) + "x" + std::to_string(image.height())};
}

WindowTools::Outcome QtWindowTools::drop(int32_t handle, int x, int y, const std::vector<std::string>& files)
{
    QWidget* w = widgetOf(handle);
    if (!w)
        return kNoWindow;
    QWindow* window = w->window()->windowHandle();
    if (!window)
        return {false, "not shown"};
    // The platform's drag and drop hands these to the window, which finds the widget under the
    // point that takes drops.
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& f : files)
        urls.push_back(QUrl::fromLocalFile(qstr(f)));
    mime.setUrls(urls);
    // The events go to the top-level window, so the point is moved to its coordinates: 5,5 in a
    // child at 10,20 becomes 15,25.
    const QPointF at = w->mapTo(w->window(), QPointF(x, y));
    // Each handler may destroy the window, so the guard is tested before every further event.
    QPointer<QWindow> guard(window);
    // The event only points to `mime`. sendEvent returns after delivery, so the local object lives
    // long enough.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    bool accepted = false;
    if (guard && enter.isAccepted()) {
        // As the platform does, a move keeps what the enter accepted unless the target says no.
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        move.setDropAction(enter.dropAction());
        move.accept();
        QCoreApplication::sendEvent(window, &move);
        if (guard && move.isAccepted()) {
            QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &dropped);
            accepted = dropped.isAccepted();
        } else if (guard) {
            // A target that took the enter but refused the move is told that the drag is over, so
            // it can drop any highlight. After a refused enter nothing more is sent.
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window, &leave);
        }
    }
    return {true, std::string("accepted=") + (accepted ? "1" : "0")};
}

// ---- input ------------------------------------------------------------------------------------

namespace {

// The Qt key and text of a virtual-key code; Key_unknown for codes this host does not type.
std::pair<int, QString> QtKeyOf(int vk)
{
    // Letters and digits have the same codes in Qt. The text is lower case because no Shift is
    // applied: 0x41 gives Key_A with "a".
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return {vk, QString(QChar(vk >= 'A' && vk <= 'Z' ? vk - 'A' + 'a' : vk))};
    // F1 to F24 are consecutive in both numberings: 0x74 is 4 past 0x70 and gives Key_F5.
    if (vk >= 0x70 && vk <= 0x87)
        return {Qt::Key_F1 + (vk - 0x70), {}};
    static const std::pair<int, int> keys[] = {
        {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},      {0x0D, Qt::Key_Return},   {0x10, Qt::Key_Shift},
        {0x11, Qt::Key_Control},   {0x12, Qt::Key_Alt},      {0x1B, Qt::Key_Escape},   {0x20, Qt::Key_Space},
        {0x21, Qt::Key_PageUp},    {0x22, Qt::Key_PageDown}, {0x23, Qt::Key_End},      {0x24, Qt::Key_Home},
        {0x25, Qt::Key_Left},      {0x26, Qt::Key_Up},       {0x27, Qt::Key_Right},    {0x28, Qt::Key_Down},
        {0x2D, Qt::Key_Insert},    {0x2E, Qt::Key_Delete},   {0xA6, Qt::Key_Back},     {0xA7, Qt::Key_Forward},
        {0xA8, Qt::Key_Refresh},   {0xA9, Qt::Key_Stop},     {0xAA, Qt::Key_Search},   {0xAB, Qt::Key_Favorites},
        {0xAC, Qt::Key_HomePage},  {0xAD, Qt::Key_VolumeMute}, {0xAE, Qt::Key_VolumeDown}, {0xAF, Qt::Key_VolumeUp},
        {0xB0, Qt::Key_MediaNext}, {0xB1, Qt::Key_MediaPrevious}, {0xB2, Qt::Key_MediaStop},
        {0xB3, Qt::Key_MediaTogglePlayPause},
    };
    for (const auto& [code, key] : keys) {
        // Of the keys in this table, Space and Return alone carry text; the others act through
        // their key code.
        if (code == vk)
            return {key, vk == 0x20 ? QStringLiteral(" ") : vk == 0x0D ? QStringLiteral("\r") : QString()};
    }
    return {Qt::Key_unknown, {}};
}

}  // namespace

WindowTools::Outcome QtWindowTools::mouse(int32_t handle, const std::string& action, int x, int y, int delta)
{
    QWidget* w = widgetOf(handle);
    if (!w)
        return kNoWindow;
    const QPoint global = w->mapToGlobal(QPoint(x, y));
    // As the platform routes it: to the grabber, else the widget under the point.
    auto target = [&]() -> QPointer<QWidget> {
        // Looked up again for each event, since a press handler may grab the mouse or remove the
        // child under the point.
        if (QWidget* grabber = QWidget::mouseGrabber())
            return grabber;
        QWidget* child = w->childAt(QPoint(x, y));
        return child ? child : w;
    };
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
        QPointer<QWidget> to = target();
        if (!to)
            return;
        // The receiver may be a child or a grabber elsewhere, so its local point is derived from
        // the global one.
        const QPointF local = to->mapFromGlobal(QPointF(global));
        QMouseEvent event(type, local, local, QPointF(global), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(to, &event);
    };
    QPointer<QWidget> guard(w);
    if (action == "move") {
        send(QEvent::MouseMove, Qt::NoButton, QGuiApplication::mouseButtons());
    } else if (action == "wheel") {
        QPointer<QWidget> to = target();
        if (to) {
            const QPointF local = to->mapFromGlobal(QPointF(global));
            // `delta` is the vertical angle in eighths of a degree; 120 is one notch of a common
            // wheel.
            QWheelEvent event(local, QPointF(global), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(to, &event);
        }
    } else {
        // A leading "r" selects the right button and is cut off: "rclick" becomes "click" with
        // RightButton. An empty action reads '\0' here and sends nothing.
        const bool right = action[0] == 'r';
        const Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
        const std::string what = right ? action.substr(1) : action;
        // The three conditions together build the sequence: "click" is press, release; "dblclick"
        // is press, release, double-click, release, the order Qt widgets expect.
        if (what == "down" || what == "click" || what == "dblclick")
            send(QEvent::MouseButtonPress, button, button);
        if (what == "dblclick") {
            send(QEvent::MouseButtonRelease, button, Qt::NoButton);
            send(QEvent::MouseButtonDblClick, button, button);
        }
        if (what == "up" || what == "click" || what == "dblclick")
            send(QEvent::MouseButtonRelease, button, Qt::NoButton);
    }
    // True even if a handler destroyed the window, since the events were sent; the text tells the
    // caller that the handle is gone.
    return {true, guard ? "" : "window gone"};
}

WindowTools::Outcome QtWindowTools::key(int32_t handle, const std::string& action, int vk)
{
    QWidget* w = widgetOf(handle);
    if (!w)
        return kNoWindow;
    const auto [key, text] = QtKeyOf(vk);
    if (key == Qt::Key_unknown)
        return {false, "unknown key"};
    // Keys go to the focus child if there is one. The pointer is guarded because a key press can
    // close a dialog, and the release is then skipped.
    QPointer<QWidget> to = w->focusWidget() ? w->focusWidget() : w;
    if (action == "down" || action == "press") {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(to, &event);
    }
    if ((action == "up" || action == "press") && to) {
        QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(to, &event);
    }
    return {true, ""};
}

WindowTools::Outcome QtWindowTools::timer(int32_t handle, uint32_t id, uint32_t ms)
{
    QWidget* w = widgetOf(handle);
    if (!w)
        return kNoWindow;
    const WId native = w->winId();
    // An interval of 0 kills the timer `id` instead of setting it.
    const bool ok = ms ? platform::qt::SetWindowTimer(native, id, ms) : platform::qt::KillWindowTimer(native, id);
    return {ok, ""};
}


}  // namespace tn::host
