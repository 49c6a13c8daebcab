/*
 * Implements the skinned window as a COM object over a Qt widget. Create loads an XML skin,
 * BuildFromXml turns its window element into settings and a root frame, and MakeWidget opens the
 * widget. SkinWidget passes Qt events to the Handle methods, which lead them to elements by hit
 * test or capture and raise events to the host. A handler may close or release the window in the
 * middle of a call, so the code holds a reference to itself and looks at widget_ again before
 * using it. While the widget lives, self_ keeps the object alive.
 */
#include "skin/CSkinWindow.h"

#include "platform/Net.h"
#include "platform/Text.h"
#include "platform/com/Registration.h"
#include "platform/com/Stream.h"
#include "platform/qt/WindowTimer.h"
#include "skin/elements/Keys.h"
#include "skin/SkinEventObjects.h"
#include "skin/SkinPlacement.h"
#include "skin/SkinRegion.h"
#include "skin/elements/CSkinElements.h"
#include "skin/elements/CSkinRect.h"
#include "skin/elements/SkinErrors.h"
#include "skin/resources/ImageDraw.h"
#include "skin/resources/SkinModule.h"
#include "skin/resources/SkinValues.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace tn::skin {

using com::ComPtr;

namespace {

constexpr std::u16string_view kSource = u"TavenoraSkin.SkinWindow.1";
// One shared tick serves the timers of all elements, so their intervals are rounded up to it: a
// timer of 120 ms runs at about 150 ms.
constexpr int kElementTickMs = 50;
// RequestAutoSize restarts this delay at each call, so a burst of requests ends in a single size
// check.
constexpr int kAutoSizeDelayMs = 10;
// Names and paths up to this length are tried as names before they are taken as they are.
constexpr size_t kMaxPathChars = 260;

// Set by MakeWidget and never cleared, so SkinMadeWidget keeps answering true after the windows
// are gone. It is atomic so that other threads can ask too.
std::atomic<bool> g_madeWidget{false};
// Set while the application handles its quit: Qt then asks every window to close.
bool g_quitting = false;

// Watches the application for its quit.
class QuitWatch final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Only watches: the filter returns false and the quit goes on. The flag has to outlast
        // this call, because Qt closes the windows after the filter has returned. The queued call
        // clears it back in the event loop, so that closes after a quit that was called off are
        // ordinary ones again.
        if (watched == QCoreApplication::instance() && e->type() == QEvent::Quit) {
            g_quitting = true;
            QMetaObject::invokeMethod(this, [] { g_quitting = false; }, Qt::QueuedConnection);
        }
        return false;
    }
};

void WatchQuit()
{
    // The static's initializer runs at the first call only, so the application gets one filter
    // however many windows are made. The application object must exist by then; Create checks that
    // before it comes this far.
    static QuitWatch* watch = [] {
        auto* w = new QuitWatch;
        QCoreApplication::instance()->installEventFilter(w);
        return w;
    }();
    (void)watch;
}

// An empty text stands for the standard text of id. Callers that know more, such as the name of a
// missing window or the line of a parse error, pass their own.
HRESULT Report(int id, HRESULT result, std::u16string text = {})
{
    return ReportSkinError(result, ISkinWindow::kIid, kSource, text.empty() ? SkinErrorText(id) : std::move(text));
}

// A text that cannot be converted becomes empty, so callers cannot tell it from one that was
// empty.
std::string Utf8(const BStr& text) { return platform::utf16ToUtf8(text).value_or(std::string()); }

// COM's true is VARIANT_TRUE, which is -1 and not 1, so a bool has to be translated on its way
// out. The null check sits here so that plain getters can be a single call.
HRESULT Flag(bool value, VARIANT_BOOL* out)
{
    if (!out)
        return com::E_POINTER;
    *out = value ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return com::S_OK;
}

// An optional argument as a number: nullopt when left out.
HRESULT ArgInt(const Variant& v, std::optional<int>& out)
{
    // Cleared first: after a failed conversion the caller finds nullopt and not an old value.
    out.reset();
    if (v.isMissing())
        return com::S_OK;
    Variant n;
    const HRESULT h = com::ChangeType(n, v, com::VT_I4);
    if (h == com::S_OK)
        out = n.i4Val();
    return h;
}

// Same contract as ArgInt: left out gives S_OK and nullopt, which lets Create tell "not given"
// from false, and a value that does not convert gives its HRESULT.
HRESULT ArgBool(const Variant& v, std::optional<bool>& out)
{
    out.reset();
    if (v.isMissing())
        return com::S_OK;
    Variant b;
    const HRESULT h = com::ChangeType(b, v, com::VT_BOOL, com::VARIANT_ALPHABOOL);
    if (h == com::S_OK)
        out = b.boolVal() != 0;
    return h;
}

// An absent attribute and an unreadable one both give the fallback, unlike AttrInt, which reports
// the unreadable one.
bool AttrBool(const platform::xml::Node& node, std::string_view name, bool fallback)
{
    return ValueBool(AttributeValue(node, name)).value_or(fallback);
}

// A number attribute: nullopt when absent; a value that is no number ends with its HRESULT.
HRESULT AttrInt(const platform::xml::Node& node, std::string_view name, std::optional<int>& out)
{
    out.reset();
    const Variant v = AttributeValue(node, name);
    // VT_NULL is the mark of an absent attribute. Other failures travel up through BuildFromXml,
    // so a mistyped width makes Create fail instead of opening the window at some default size.
    if (v.vt() == com::VT_NULL)
        return com::S_OK;
    int32_t n = 0;
    const HRESULT h = ValueInt(v, &n);
    if (h == com::S_OK)
        out = n;
    return h;
}

// The window at the top of a widget's chain of parents and owners.
QWidget* TopOwner(QWidget* w)
{
    // Each round climbs from the widget to its window and from there to the window's owner. The
    // limit of 64 rounds ends the climb should owners form a ring; a null widget gives null back.
    for (int guard = 0; w && guard < 64; ++guard) {
        w = w->window();
        QWindow* handle = w->windowHandle();
        QWindow* owner = handle ? handle->transientParent() : nullptr;
        QWidget* next = nullptr;
        if (owner) {
            // The owner is known as a QWindow only, so the widget that belongs to it is searched
            // among the top-level ones.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->windowHandle() == owner)
                    next = top;
            }
        }
        if (!next || next == w)
            return w;
        w = next;
    }
    return w;
}

// Codes without an edge, HTCAPTION among them, give an empty set, which NcButton uses to see
// whether a press starts sizing. HTSIZE acts like the bottom right corner.
Qt::Edges EdgesOf(int code)
{
    switch (code) {
    case HTLEFT: return Qt::LeftEdge;
    case HTRIGHT: return Qt::RightEdge;
    case HTTOP: return Qt::TopEdge;
    case HTBOTTOM: return Qt::BottomEdge;
    case HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case HTSIZE:
    case HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

// A plain fill on this thread: Qt hands large fills to its worker threads, whose wake-ups cost
// more than the fill itself at window sizes.
void FillBlack(QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        // Writes whole QRgb values, so the image needs a format of 32 bits per pixel; PaintWindow
        // passes Format_RGB32.
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line, line + image.width(), QRgb(0xFF000000));
    }
}

}  // namespace

// The skin window's widget: it hands every event to its object while it is attached.
class SkinWidget final : public QWidget {
public:
    SkinWidget(CSkinWindow* owner, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), owner_(owner)
    {
        // Without tracking Qt sends moves only while a button is down, and the hover state could
        // not follow the pointer.
        setMouseTracking(true);
        // Qt leaves out its own background fill with these two attributes; PaintWindow covers the
        // dirty part from its cached picture instead.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
    }
    // After Detach this finds no owner and does nothing, so only a widget that Qt deletes by
    // itself reports back. owner_ is cleared before the call, so events sent meanwhile reach
    // nobody.
    ~SkinWidget() override
    {
        // Deleted with its parent widget (a skin embedded in another skin's window): the
        // object is left without a window.
        if (CSkinWindow* owner = std::exchange(owner_, nullptr))
            owner->WidgetDestroyed(this);
    }
    CSkinWindow* Owner() const { return owner_; }
    // Called before hide and deleteLater: the widget lives on until the event loop deletes it, and
    // its late events must not reach the object.
    void Detach() { owner_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (!owner_)
            return;
        QPainter painter(this);
        owner_->PaintWindow(painter, e->rect());
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (owner_)
            owner_->HandleResize();
    }
    void moveEvent(QMoveEvent*) override
    {
        // A top-level window reports its client area on the desktop and a child its place in the
        // parent, the same values that get_left and get_top give.
        if (owner_)
            owner_->HandleMove(isWindow() ? geometry().topLeft() : pos());
    }
    void closeEvent(QCloseEvent* e) override
    {
        // A close event starts out accepted, so returning here lets the quit go on. Ignoring it,
        // as below, would make Qt call the quit off.
        if (g_quitting) {
            // The application quits: the window goes without asking anybody.
            if (owner_)
                owner_->QuitClose();
            return;
        }
        // The object decides: it asks its host and destroys the widget itself.
        e->ignore();
        if (owner_)
            owner_->HandleClose();
    }
    bool event(QEvent* e) override
    {
        // Custom event types have no virtual handler in QWidget, so they are picked out here
        // before the base class sees them.
        if (e->type() == platform::qt::WindowTimerEvent::type()) {
            if (owner_)
                owner_->HandleHostTimer(static_cast<platform::qt::WindowTimerEvent*>(e)->id());
            return true;
        }
        if (e->type() == SkinShowMenuEvent::type()) {
            auto* show = static_cast<SkinShowMenuEvent*>(e);
            // Whether the event ends up accepted tells its sender if the menu will show;
            // ShowPendingMenu refuses while another menu is pending.
            e->setAccepted(owner_ && owner_->ShowPendingMenu(show->Menu(), show->Screen()));
            return true;
        }
        if (e->type() == QEvent::KeyPress && owner_ && !owner_->Modal()) {
            // Tab walks the controls only in the modal loop; elsewhere it is a key like any other.
            auto* key = static_cast<QKeyEvent*>(e);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                // Called directly, because QWidget::event would use Tab to move the focus and the
                // key would not arrive as a key press.
                keyPressEvent(key);
                return true;
            }
        }
        // Controls may join at any time, so the key filter is put on each child as it arrives.
        if (e->type() == QEvent::ChildAdded)
            WatchKeys(static_cast<QChildEvent*>(e)->child());
        if (e->type() == QEvent::ToolTip) {
            if (owner_)
                owner_->ShowToolTip(static_cast<QHelpEvent*>(e)->pos(), static_cast<QHelpEvent*>(e)->globalPos());
            return true;
        }
        return QWidget::event(e);
    }
    // Keys of child widgets (element controls) reach the window's key events with keyPreview.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::ChildAdded)
            WatchKeys(static_cast<QChildEvent*>(e)->child());
        else if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && owner_ && watched != this) {
            auto* key = static_cast<QKeyEvent*>(e);
            // When a child leaves the key unhandled, Qt passes the same event object on to this
            // widget. keyPressEvent and keyReleaseEvent recognise it by this address and skip it,
            // so the host does not hear of one key twice.
            childKey_ = e;
            owner_->HandleKey(e->type() == QEvent::KeyPress, key->key(), key->modifiers(), key->isAutoRepeat(), true);
        }
        // False lets the child handle its key as usual; the preview only reports it.
        return false;
    }
    void hideEvent(QHideEvent*) override
    {
        // Once hidden, the window can no longer count on the release that would end the capture.
        if (owner_)
            owner_->LoseCapture();
    }
    void changeEvent(QEvent* e) override
    {
        if (owner_ && e->type() == QEvent::ActivationChange) {
            if (!isActiveWindow())
                owner_->LoseCapture();
            // Tested again because LoseCapture calls into an element, which may close the window
            // and so detach this widget.
            if (owner_)
                owner_->HandleActivate(isActiveWindow(), isMinimized());
        }
        // A change of state goes the same way as a change of size, so that the maximize and
        // restore buttons swap.
        if (owner_ && e->type() == QEvent::WindowStateChange)
            owner_->HandleResize();
        QWidget::changeEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (const uint32_t command = AppCommandOfButton(e->button())) {
            // The side buttons are browser back and forward, from the mouse.
            ComPtr<CSkinWindow> hold(owner_);
            const bool processed = owner_ && owner_->HandleAppCommand(
                int32_t(uint32_t(internalWinId())),
                AppCommandWord(command, kDeviceMouse, HeldKeys(e->modifiers(), e->buttons())));
            e->setAccepted(processed);
            return;
        }
        Mouse(0, e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The press has already raised the command, and the release must not reach the elements as
        // a click.
        if (AppCommandOfButton(e->button()))
            return;
        Mouse(1, e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(2, e); }
    void mouseMoveEvent(QMouseEvent* e) override { Mouse(3, e); }
    void leaveEvent(QEvent*) override
    {
        if (owner_)
            owner_->HandleMouseLeave();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // A key a child control left comes up to its parent in Qt; the window's own key events
        // are for its own keys only.
        if (!owner_ || e == childKey_)
            return;
        ComPtr<CSkinWindow> hold(owner_);
        // A handler may close the window here. The hold keeps the object alive, and the second
        // look at owner_ below leaves the command out when the widget has been detached.
        owner_->HandleKey(true, e->key(), e->modifiers(), e->isAutoRepeat());
        // A command key is then an application command too, from the keyboard; one a handler
        // did not take goes on to the parent.
        if (const uint32_t command = AppCommandOfKey(e->key()); command && owner_)
            e->setAccepted(owner_->HandleAppCommand(
                int32_t(uint32_t(internalWinId())),
                AppCommandWord(command, kDeviceKeyboard, HeldKeys(e->modifiers(), QGuiApplication::mouseButtons()))));
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        if (owner_ && e != childKey_)
            owner_->HandleKey(false, e->key(), e->modifiers(), e->isAutoRepeat());
    }
    void timerEvent(QTimerEvent* e) override
    {
        if (owner_)
            owner_->HandleTimer(e->timerId());
    }

private:
    // Goes down the whole subtree, as a control may bring child widgets along when it is added.
    // Installing the filter a second time does not double the calls, because Qt removes the
    // earlier entry first.
    void WatchKeys(QObject* child)
    {
        if (!child || !child->isWidgetType())
            return;
        child->installEventFilter(this);
        for (QObject* grandchild : child->children())
            WatchKeys(grandchild);
    }
    // kind is 0 for a press, 1 for a release, 2 for a double click and 3 for a move, the numbers
    // HandleMouse branches on.
    void Mouse(int kind, QMouseEvent* e)
    {
        if (owner_)
            owner_->HandleMouse(kind, e->position().toPoint(), e->button());
    }
    // A plain pointer without a reference: the object stays alive through its self_ while the
    // widget is attached, and it calls Detach before it lets the widget go.
    CSkinWindow* owner_;
    // Compared by address only, because the event itself no longer exists once it has been
    // delivered.
    const QEvent* childKey_ = nullptr;  // the last key event a child widget had
};

// ---- classes and registration -------------------------------------------------------------------

const com::CoClassInfo& SkinWindowClass()
{
    // Built at the first call and kept for the life of the process, so callers may hold on to the
    // reference.
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinWindow,
        .name = "CSkinWindow",
        .description = "CSkinWindow Object",
        .progId = kSkinWindowProgId,
        .versionIndependentProgId = kSkinWindowIndependentProgId,
        .threadingModel = "apartment",
        .defaultInterface = &ISkinWindow::table(),
        .sourceInterface = &ISkinWindow::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

const com::CoClassInfo& SkinQueryCloseParamClass()
{
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinQueryCloseParam,
        .name = "CSkinQueryCloseParam",
        .description = "SkinQueryCloseParam Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinQueryCloseParam::table(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

// Adds to the classes' own records the type library with its interfaces and event sets, and the
// AppID entries. The interfaces are listed by hand, so one that is to be recorded with the library
// has to be named here.
com::RegScript SkinExtraRecords(const std::string& modulePath)
{
    com::RegScript r = com::typeLibRecords(
        {LIBID_TavenoraSkin, "1.0", "TavenoraSkin 1.0 형식 라이브러리",
         {&ISkinWindow::table(), &ISkinWindow::events(), &ISkinElement::table(), &ISkinFrame::table(),
          &ISkinElements::table(), &ISkinRect::table(), &ISkinQueryCloseParam::table(), &ISkinAppCommand::table(),
          &ISkinProgressBar::table(), &ISkinProgressBar::events(), &ISkinVScroll::table(), &ISkinVScroll::events(),
          &ISkinEmbed::table(), &ISkinEmbed::events()}},
        modulePath);
    r.push_back(com::classesString("AppID", "", "TavenoraSkin"));
    r.push_back(com::classesString("AppID\\TavenoraSkin.DLL", "AppID", ""));
    return r;
}

bool SkinMadeWidget() { return g_madeWidget.load(); }

// ---- object -----------------------------------------------------------------------------------

namespace {
// Create calls nested on this thread (embedded skins create their windows inside their
// parent's Create).
constexpr int kMaxCreateDepth = 16;
// Kept per thread, because the nesting it limits happens on one thread's stack.
thread_local int g_createDepth = 0;
}  // namespace

// Carries what Create was told, completed from the window element, to MakeWidget. An empty
// optional means "not given", which lets BuildFromXml fall back on the skin and MakeWidget on
// sizes it works out itself.
struct CSkinWindow::Options {
    std::optional<bool> modal, visible;
    std::optional<int> left, top, width, height;
    std::optional<std::string> windowState;
    // From the window element.
    std::string title;
    bool child = false, showInTaskbar = true, topmost = false;
    Variant icon;
};

CSkinWindow::CSkinWindow(com::ComModule& module) : ComObject(module), events_(*this, ISkinWindow::events()) {}
CSkinWindow::CSkinWindow() : CSkinWindow(SkinModule()) {}

// A living widget holds a reference through self_, so the object normally gets here without one.
// The order matters: the widget is detached before the elements go, so no event meets a
// half-dismantled frame, and the resources go after the frame that was built with them.
CSkinWindow::~CSkinWindow()
{
    hover_ = captured_ = nullptr;
    hoverBase_ = capturedBase_ = nullptr;
    dragCode_ = 0;
    timers_.clear();
    if (widget_) {
        SkinWidget* w = widget_;
        widget_ = nullptr;
        w->Detach();
        w->hide();
        w->deleteLater();
    }
    if (root_)
        root_->DestroyElementWindow();
    background_ = QImage();
    root_ = nullptr;
    resources_ = nullptr;
    events_.disconnectAll();
}

QWidget* CSkinWindow::ControlParent() { return widget_.data(); }

QWidget* CSkinWindow::Widget() const { return widget_.data(); }

// Sends an event to the host's handlers. The hold ends with this call, so a caller that touches
// members afterwards needs one of its own.
HRESULT CSkinWindow::Fire(DISPID id, std::vector<Variant> args)
{
    // A handler may close the window or drop the host's last reference.
    ComPtr<CSkinWindow> hold(this);
    return events_.fire(id, args);
}

// The common answer of members that cannot work without a window, before Create as well as after
// closing.
HRESULT CSkinWindow::NoWindow() const { return Report(kErrNotCreated, SKIN_E_NOTCREATED); }

// ---- Create -------------------------------------------------------------------------------------

HRESULT CSkinWindow::Create(const Variant& xmlSource, const BStrArg& resourcePath, const BStrArg& windowName,
                            int32_t hwndParent, const Variant& modal, const Variant& visible, const Variant& left,
                            const Variant& top, const Variant& width, const Variant& height,
                            const Variant& windowState)
{
    // Qt widgets may only be made on the application's thread, so a call from elsewhere is refused
    // before anything has changed.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || app->thread() != QThread::currentThread())
        return com::CO_E_NOTINITIALIZED;
    ComPtr<CSkinWindow> hold(this);
    // The object has one window at a time. After a close widget_ is null and Create may run again.
    if (widget_)
        return Report(kErrCreateWindow, SKIN_E_CREATEFAILED);
    // A skin that embeds itself, directly or through others, nests Create without end: the
    // nesting stops here long before the stack does.
    if (g_createDepth >= kMaxCreateDepth)
        return Report(kErrCreateWindow, SKIN_E_CREATEFAILED);
    ++g_createDepth;
    // Lowers the depth on each way out, early returns included.
    struct Leave {
        ~Leave() { --g_createDepth; }
    } leave;

    if (!resources_)
        resources_ = com::makeObject<CSkinResources>();
    // Without a resource path, names are taken as they stand: from the working folder.
    const std::string path = Utf8(resourcePath.value_or(BStr()));
    if (!resources_->SetBase(path.empty() ? std::string("./") : path))
        return Report(kErrResourcePath, SKIN_E_RESOURCEPATH);

    platform::xml::Document doc;
    bool loaded = false;
    if (xmlSource.vt() == com::VT_BSTR) {
        const BStr& text = xmlSource.bstrVal();
        // Both brackets are needed to count as markup: "<tnskin/>" is parsed as it stands, while
        // "main.xml" is a name. A name is tried as a module resource, then joined with the base
        // path, and taken literally only when neither applies. A text longer than the limit is
        // parsed even without brackets.
        const bool markup = text.find(u'<') != BStr::npos && text.find(u'>') != BStr::npos;
        if (!markup && text.size() <= kMaxPathChars) {
            const std::string name = Utf8(text);
            // A number names the module's resource first.
            if (const std::optional<std::string> bytes = resources_->ReadModuleBytes(name, StreamKind::Document)) {
                loaded = doc.loadBytes(*bytes);
            } else if (std::optional<std::string> url = resources_->CombineUrl(name)) {
                loaded = doc.load(*url);
            } else {
                loaded = doc.load(name);
            }
        } else {
            loaded = doc.loadText(std::u16string_view(text));
        }
    } else if (ComPtr<com::IStream> stream = ComPtr<IUnknown>(xmlSource.unknownVal()).as<com::IStream>()) {
        std::string bytes;
        // On the heap: Create nests when skins embed skins.
        std::vector<char> buffer(65536);
        com::ULONG done = 0;
        // Ends at the end of the stream, on an error or once the limit is reached. The last block
        // may go past the limit by less than 65536 bytes, so the size is compared again below.
        while (bytes.size() < platform::xml::Document::kMaxSize &&
               com::SUCCEEDED(stream->Read(buffer.data(), com::ULONG(buffer.size()), &done)) && done > 0)
            bytes.append(buffer.data(), done);
        loaded = bytes.size() <= platform::xml::Document::kMaxSize && doc.loadBytes(bytes);
    }
    // Also reached when the source is neither a text nor a stream. The parser has no reason to
    // give in that case, hence the stock phrase.
    if (!loaded) {
        const platform::xml::ParseError& e = doc.error();
        return Report(kErrSkinFile, SKIN_E_LOADFAILED,
                      SkinFileErrorText(e.line, e.reason.empty() ? std::string("no skin description") : e.reason));
    }
    const platform::xml::Node root = doc.root();
    if (root.name() != "tnskin")
        return Report(kErrNotSkin, SKIN_E_LOADFAILED);

    const BStr wanted = windowName.value_or(BStr());
    platform::xml::Node chosen;
    for (const platform::xml::Node& child : root.children()) {
        if (child.kind() != platform::xml::NodeKind::Element || child.name() != "window")
            continue;
        // Without a name the first window element is taken; with one, the first whose name
        // attribute is equal, upper and lower case included.
        if (wanted.empty()) {
            chosen = child;
            break;
        }
        // An unnamed window never matches a name.
        const std::optional<std::string> name = child.attribute("name");
        if (name && platform::utf8ToUtf16(*name) == wanted) {
            chosen = child;
            break;
        }
    }
    if (!chosen) {
        std::u16string text = SkinErrorText(kErrNoWindow);
        // The standard text has to contain "%s", since the result of find goes straight into
        // replace.
        text.replace(text.find(u"%s"), 2, wanted);
        return Report(kErrNoWindow, SKIN_E_NOWINDOW, std::move(text));
    }

    Options options;
    std::optional<std::string> state;
    // The chain stops at the first argument that does not convert and returns its HRESULT. The
    // frame and the window have not been touched by then.
    HRESULT h = ArgBool(modal, options.modal);
    if (h == com::S_OK)
        h = ArgBool(visible, options.visible);
    if (h == com::S_OK)
        h = ArgInt(left, options.left);
    if (h == com::S_OK)
        h = ArgInt(top, options.top);
    if (h == com::S_OK)
        h = ArgInt(width, options.width);
    if (h == com::S_OK)
        h = ArgInt(height, options.height);
    if (h != com::S_OK)
        return h;
    if (!windowState.isMissing())
        options.windowState = ValueUtf8(windowState);
    return BuildFromXml(chosen, hwndParent, options);
}

// Reads the attributes in two groups around the root frame: what is set on elements by hit code
// needs the frame first, and what MakeWidget and the create handler look at has to be in its
// member before the call near the end.
HRESULT CSkinWindow::BuildFromXml(const platform::xml::Node& window, int32_t hwndParent, const Options& given)
{
    Options options = given;
    platform::xml::Node frame;
    // The loop parses each head but only remembers the first frame, so resources are known to Init
    // even when the head stands after the frame in the file. Later frames are ignored.
    for (const platform::xml::Node& child : window.children()) {
        if (child.kind() != platform::xml::NodeKind::Element)
            continue;
        if (child.name() == "head") {
            const HRESULT h = resources_->ParseHead(child);
            if (com::FAILED(h))
                return h;
        } else if (child.name() == "frame" && !frame) {
            frame = child;
        }
    }
    if (!frame)
        return Report(kErrNoFrame, SKIN_E_NOFRAME);

    // The frame of an earlier window stays after a close, so that one is taken down before the new
    // one takes its place.
    if (root_)
        root_->DestroyElementWindow();
    root_ = com::makeObject<CSkinFrame>();
    background_ = QImage();
    // A frame that fails to initialise is not kept: members called later find root_ null, as
    // before the first Create.
    if (!root_->Init(frame, resources_.get(), nullptr)) {
        root_->DestroyElementWindow();
        root_ = nullptr;
        return Report(kErrFrameInit, SKIN_E_FRAMEINIT);
    }

    name_ = ValueText(AttributeValue(window, "name")).value_or(BStr());
    movable_ = AttrBool(window, "movable", true);
    root_->EnableByCode(HTCAPTION, movable_);
    resizable_ = AttrBool(window, "resizable", true);
    // There is no widget yet, so this only switches the sizing codes of the frame; MakeWidget
    // applies the limits.
    ApplyResizable();
    std::optional<int> attrWidth, attrHeight;
    HRESULT h = AttrInt(window, "width", attrWidth);
    if (h == com::S_OK)
        h = AttrInt(window, "height", attrHeight);
    if (h != com::S_OK)
        return h;
    // A size the host gives counts unless the skin fixes it and forbids resizing.
    auto size = [&](const std::optional<int>& arg, const std::optional<int>& attr) {
        // An argument of 500 against an attribute of 300 gives 500 in a resizable window and 300
        // in a fixed one. Without the attribute the argument counts either way.
        if (arg)
            return resizable_ || !attr ? arg : attr;
        return attr;
    };
    options.width = size(given.width, attrWidth);
    options.height = size(given.height, attrHeight);
    options.title = window.attribute("title").value_or(std::string());
    options.child = window.attribute("type") == std::optional<std::string>("child");
    options.showInTaskbar = AttrBool(window, "showInTaskbar", true);
    options.topmost = AttrBool(window, "topmost", false);
    options.icon = AttributeValue(window, "icon");
    // The state given to Create comes before the one in the skin.
    if (!options.windowState)
        options.windowState = window.attribute("windowState");
    // Decides between a system frame and a frameless window. The window flags, the size limits,
    // the mask and the button setters all depend on it.
    ncArea_ = AttrBool(window, "ncArea", true);
    maxButton_ = AttrBool(window, "maxButton", true);
    root_->EnableByCode(HTRESTOREBUTTON, maxButton_);
    root_->EnableByCode(HTMAXBUTTON, maxButton_);
    minButton_ = AttrBool(window, "minButton", true);
    root_->EnableByCode(HTMINBUTTON, minButton_);
    systemMenu_ = AttrBool(window, "systemMenu", true);
    std::optional<int> minW, minH;
    h = AttrInt(window, "minWidth", minW);
    if (h == com::S_OK)
        h = AttrInt(window, "minHeight", minH);
    if (h != com::S_OK)
        return h;
    // Without the attribute the present value stays, so a minimum set on an earlier window of this
    // object carries over.
    minWidth_ = minW.value_or(minWidth_);
    minHeight_ = minH.value_or(minHeight_);
    if (const Variant menu = AttributeValue(window, "contextMenu"); menu.vt() == com::VT_BSTR)
        put_contextMenu(menu.bstrVal());  // a name the head does not hold is ignored
    autoRegion_ = AttrBool(window, "autoRegion", false);
    const Variant outside = AttributeValue(window, "outsideColor");
    outsideColorValue_ = outside;
    // Magenta, (255, 0, 255), is the fallback, the same one put_outsideColor uses.
    outsideColor_ = ParseColor(outside, MakeColorRef(255, 0, 255));
    transparent_ = AttrBool(window, "transparent", false);
    int32_t transparency = 0;
    // A missing or unreadable number counts as 0 and, unlike a bad width or height, does not make
    // Create fail.
    transparency_ = ValueInt(AttributeValue(window, "transparency"), &transparency) == com::S_OK ? transparency : 0;
    keyPreview_ = AttrBool(window, "keyPreview", false);
    autoSize_ = AttrBool(window, "autoSize", false);

    // The create event is raised in there and its handler may read any property, so the settings
    // have to be complete at this point.
    h = MakeWidget(hwndParent, options);
    if (h != com::S_OK)
        return h;
    // Create returns only after a modal window has closed. The window may already be gone when its
    // create handler ended it.
    if (options.modal.value_or(false) && widget_)
        RunModalLoop();
    return com::S_OK;
}

HRESULT CSkinWindow::MakeWidget(int32_t hwndParent, const Options& options)
{
    // A handle of no widget of this process is no parent.
    QWidget* parent = hwndParent ? QWidget::find(WId(uint32_t(hwndParent))) : nullptr;
    if (options.child && !parent)
        return Report(kErrCreateWindow, SKIN_E_CREATEFAILED);
    const std::string state = platform::asciiLower(options.windowState.value_or(std::string()), platform::Charset::Utf8);

    // An unset size is what the elements need at least.
    int32_t minW = 0, maxW = -1, minH = 0, maxH = -1;
    // Only the two minima are used here; the maxima are just received.
    root_->GetSizeConstraints(&minW, &maxW, &minH, &maxH, false);
    QRect rect;
    Qt::WindowFlags flags;
    if (options.child) {
        const QRect client = parent->rect();
        // QRect::right() is one less than left + width, hence the + 1: in a parent 300 wide, a
        // left of 40 leaves 299 + 1 - 40 = 260. The max keeps a position beyond the parent's edge
        // from giving a negative size.
        const int x = options.left.value_or(client.left());
        const int y = options.top.value_or(client.top());
        rect = QRect(x, y, options.width.value_or(std::max(0, client.right() + 1 - x)),
                     options.height.value_or(std::max(0, client.bottom() + 1 - y)));
        flags = Qt::Widget;
    } else {
        const QSize size(options.width.value_or(std::max(minW, minWidth_)), options.height.value_or(std::max(minH, minHeight_)));
        const platform::qt::Screens& screens = platform::qt::screens();
        // What PlacePopup places the window against: the parent's outer frame when it is visible,
        // otherwise the primary monitor. With neither, it stays a null rectangle.
        QRect reference;
        if (parent && parent->isVisible()) {
            reference = parent->window()->frameGeometry();
        } else if (std::optional<platform::qt::Monitor> desktop = screens.primary()) {
            reference = desktop->bounds;
        }
        rect = PlacePopup(options.left, options.top, size, reference, screens);
        flags = Qt::Window;
        if (!ncArea_)
            flags |= Qt::FramelessWindowHint;
        else {
            // CustomizeWindowHint takes away Qt's default set of title buttons, so only the ones
            // the skin allows are added back.
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            if (systemMenu_)
                flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (minButton_)
                flags |= Qt::WindowMinimizeButtonHint;
            if (maxButton_)
                flags |= Qt::WindowMaximizeButtonHint;
        }
        // Tool windows are kept out of the taskbar on the usual desktops.
        if (!options.showInTaskbar)
            flags |= Qt::Tool;
        if (options.topmost)
            flags |= Qt::WindowStaysOnTopHint;
    }

    WatchQuit();
    // Only a child gets a Qt parent. A top-level window gets the parent as its transient owner
    // below, so deleting that parent does not delete this widget with it.
    auto* widget = new SkinWidget(this, options.child ? parent : nullptr, flags);
    g_madeWidget = true;
    widget_ = widget;
    // The widget's reference: a host may drop its own while the window lives.
    self_ = this;
    // The title goes through the Korean code page as the window text did: what it cannot spell
    // shows as "?".
    const std::string ansiTitle = platform::utf8ToCp949Replacing(options.title);
    widget->setWindowTitle(QString::fromStdU16String(platform::cp949ToUtf16(ansiTitle).value_or(u"?")));
    widget->setGeometry(rect);
    // Has to follow setGeometry, because a fixed window is pinned to the size it has at this
    // moment.
    ApplySizeLimits();
    // Asking for the id makes Qt create the native window, without which windowHandle() below
    // would be null.
    widget->winId();
    if (!options.child && parent && widget->windowHandle() && parent->window()->windowHandle())
        widget->windowHandle()->setTransientParent(parent->window()->windowHandle());
    ApplyTransparency();
    resources_->SetMenusOwner(widget);
    if (options.icon.vt() == com::VT_BSTR) {
        // The name is kept even when no icon is found under it, so get_icon returns what was asked
        // for.
        iconName_ = options.icon.bstrVal();
        icon_ = nullptr;
        ComPtr<CSkinIconResource> icon;
        if (resources_->GetIcon(options.icon, icon))
            icon_ = icon;
    }
    ShowIcon();
    // Done after widget_ is set, so that ControlParent() and WindowHandle() already answer when
    // the elements join the window.
    if (!root_->CreateElementWindow(this)) {
        // Also gives back the reference in self_ that was taken for the widget.
        DestroyWidget();
        return Report(kErrCreateWindow, SKIN_E_CREATEFAILED);
    }
    // Elements have their places before the create event, so its handler can read their positions.
    root_->MoveElement(widget->rect(), true);
    Fire(DISPID_SKIN_WINDOW_ONCREATE, {});
    // The handler has ended the window again. That is no failure of Create, so success does not
    // promise a window.
    if (!widget_)
        return com::S_OK;
    // The state is set while the window is hidden, so it opens maximized or minimized at once.
    // Other words leave it normal.
    if (state == "maximized")
        widget_->setWindowState(Qt::WindowMaximized);
    else if (state == "minimized")
        widget_->setWindowState(Qt::WindowMinimized);
    if (options.visible.value_or(true))
        widget_->show();
    return com::S_OK;
}

void CSkinWindow::RunModalLoop()
{
    // DestroyWidget at the end drops the widget's reference, which may be the last one besides
    // this.
    ComPtr<CSkinWindow> hold(this);
    QWidget* top = TopOwner(widget_);
    // Modal from here on, owners included, so Enter and Esc pressed before the loop runs are OK
    // and Cancel too, and nothing reaches an owner meanwhile.
    modal_ = true;
    std::vector<QPointer<QWidget>> disabled;
    // Disables the windows whose chain of owners ends at the same top as this one's. Those already
    // disabled are left out, so the end of the loop does not enable them by mistake. The weak
    // pointers cover windows deleted while the loop runs.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != widget_ && w->isEnabled() && TopOwner(w) == top) {
            w->setEnabled(false);
            disabled.emplace_back(w);
        }
    }
    // Delivers what was waiting while the window already counts as modal. A close handled here
    // clears modal_ with no loop to leave, and a loop started after that would not be told to
    // exit.
    QCoreApplication::processEvents();
    const bool closedMeanwhile = !widget_ || !modal_;
    if (!closedMeanwhile) {
        QEventLoop loop;
        modalLoop_ = &loop;
        loop.exec();
        modalLoop_ = nullptr;
    }
    // Still set when the application's quit ended the loop (Qt ends every loop of the thread,
    // the host's too): the window goes without events.
    modal_ = false;
    // Comes before the hide, because a disabled owner could not take over the activation.
    for (const QPointer<QWidget>& w : disabled) {
        if (w)
            w->setEnabled(true);
    }
    if (widget_ && !closedMeanwhile) {
        QWidget* owner = widget_->isWindow() && widget_->windowHandle() && widget_->windowHandle()->transientParent()
                             ? TopOwner(widget_) : nullptr;
        widget_->hide();
        if (owner && owner != widget_)
            owner->activateWindow();
    }
    // Also reached when the window went away meanwhile; DestroyWidget copes with a null widget_.
    DestroyWidget();
}

void CSkinWindow::DestroyWidget()
{
    // First of all, while the widget can still release the mouse and the captured element can
    // still be told.
    LoseCapture();
    autoSizeTimer_.stop();
    elementTick_.stop();
    if (SkinWidget* w = widget_) {
        // Hiding sends events, so the pointer is cleared and the widget detached before it. A
        // handler that looks for the window meanwhile finds it closed.
        widget_ = nullptr;
        w->Detach();
        w->hide();
        // Deleted from the event loop: a handler of one of its events may still be on the stack.
        w->deleteLater();
    }
    WidgetGone();
}

void CSkinWindow::WidgetDestroyed(QWidget* widget)
{
    ComPtr<CSkinWindow> hold(this);
    // Ignores a widget that is no longer the current one.
    if (widget_.data() != widget)
        return;
    // Qt lets go of the dying widget's grab itself.
    widget_ = nullptr;
    LoseCapture();
    autoSizeTimer_.stop();
    elementTick_.stop();
    WidgetGone();
}

// The common end of DestroyWidget and WidgetDestroyed: forgets what referred to the window and
// gives up the widget's reference. The object may be gone on return, so a caller that goes on
// needs its own hold.
void CSkinWindow::WidgetGone()
{
    if (widget_ && QWidget::mouseGrabber() == widget_)
        widget_->releaseMouse();
    hover_ = captured_ = nullptr;
    hoverBase_ = capturedBase_ = nullptr;
    dragCode_ = 0;
    // Has to go with the window: UpdateRegion skips a region equal to the stored one, so a later
    // window of the same shape would get no mask.
    region_.reset();
    // Last: this may be the final reference.
    ComPtr<CSkinWindow> last = std::move(self_);
}

void CSkinWindow::HandleClose()
{
    ComPtr<CSkinWindow> hold(this);
    if (!widget_)
        return;
    // The handler answers through this object, which is read once the event has returned. widget_
    // is checked as well, because the handler may have ended the window by other means.
    ComPtr<CSkinQueryCloseParam> query = com::makeObject<CSkinQueryCloseParam>();
    Fire(DISPID_SKIN_WINDOW_QUERYCLOSE, {Variant(static_cast<IDispatch*>(query.get()))});
    if (query->Cancelled() || !widget_)
        return;
    Fire(DISPID_SKIN_WINDOW_ONCLOSE, {});
    // A modal window is only told to leave its loop; RunModalLoop then enables the owners and
    // destroys the widget. Before the loop has begun there is no modalLoop_, and the cleared flag
    // alone keeps it from starting.
    if (modal_) {
        modal_ = false;
        if (modalLoop_)
            modalLoop_->exit();
    } else {
        DestroyWidget();
    }
}

// Raises neither the query nor the close event. A running modal loop is left and RunModalLoop
// destroys the widget; a window that is not modal is destroyed here.
void CSkinWindow::QuitClose()
{
    ComPtr<CSkinWindow> hold(this);
    if (modal_ && modalLoop_)
        modalLoop_->exit();  // modal_ stays set: the loop ended by the quit
    else if (!modal_)
        DestroyWidget();
}

HRESULT CSkinWindow::Close()
{
    if (!widget_)
        return NoWindow();
    // Success only means that the close has been asked for. It runs from the event loop, and a
    // handler of the query may still refuse it.
    PostClose();
    return com::S_OK;
}

void CSkinWindow::PostClose()
{
    if (!widget_)
        return;
    // Window and owner may be gone when the queued call runs. The weak pointer and the owner check
    // turn it into nothing in that case.
    QPointer<SkinWidget> w = widget_;
    QMetaObject::invokeMethod(
        widget_.data(),
        [w] {
            if (w && w->Owner())
                w->Owner()->HandleClose();
        },
        Qt::QueuedConnection);
}

// ---- painting ------------------------------------------------------------------------------------

void CSkinWindow::PaintWindow(QPainter& painter, const QRect& update)
{
    // painting_ blocks a paint that an element sets off while it is being drawn, which would start
    // on a background still under construction.
    if (painting_ || !root_ || update.isEmpty() || !widget_)
        return;
    painting_ = true;
    ComPtr<CSkinWindow> hold(this);
    const QRect client = widget_->rect();
    root_->MoveElement(client, false);
    // The frame is asked for the rectangle it really took. The cached picture is kept only if that
    // is the whole client area and has the picture's size; otherwise it is drawn anew.
    const QRect frame = root_->GetElementRect();
    if (frame != client || background_.size() != frame.size())
        background_ = QImage();
    if (background_.isNull() && !frame.isEmpty()) {
        background_ = QImage(frame.size(), QImage::Format_RGB32);
        FillBlack(background_);
        {
            QPainter p(&background_);
            // Elements draw in window coordinates while the image starts at (0, 0). The shift
            // brings the frame's corner onto the first pixel.
            p.translate(-frame.topLeft());
            root_->PaintBackground(p);
        }
        ++backgroundPaints_;
        // The mask comes from the pixels of the background, so this is the moment when it can
        // change.
        UpdateRegion();
    }
    // Elements are drawn straight over the cached background on the caller's surface (the
    // backing store is buffered already): a second window-sized buffer would cost a fresh
    // megabyte of pages on the first paint.
    const QRect dirty = update.intersected(frame);
    if (!dirty.isEmpty() && !background_.isNull()) {
        painter.save();
        // The dirty rectangle is taken from the same place in the image, shifted by the frame's
        // corner, so a small update copies few pixels.
        painter.drawImage(dirty.topLeft(), background_, dirty.translated(-frame.topLeft()));
        // Intersecting keeps the clip the painter came with, and elements cannot draw over parts
        // whose background was not renewed.
        painter.setClipRect(dirty, Qt::IntersectClip);
        root_->PaintElement(painter, &dirty);
        painter.restore();
    }
    painting_ = false;
}

void CSkinWindow::UpdateRegion()
{
    // Only a frameless window with autoRegion takes its shape from the picture; a system frame
    // would be cut away by a mask.
    if (ncArea_ || !autoRegion_ || !widget_)
        return;
    std::optional<QRegion> region = RegionFromBackground(background_, ToQRgb(outsideColor_));
    // An unchanged shape is not set again, since each mask makes the window system reshape the
    // window.
    if (region == region_)
        return;
    region_ = region;
    if (region)
        widget_->setMask(*region);
    else
        widget_->clearMask();
    ++regionSets_;
}

// Only drops the picture. The next paint builds it again, so whoever wants to see the change has
// to ask for a repaint as well.
void CSkinWindow::ResetCache() { background_ = QImage(); }

void CSkinWindow::InvalidateRect(const QRect& rect)
{
    if (widget_)
        widget_->update(rect);
}

int32_t CSkinWindow::WindowHandle() const { return widget_ ? int32_t(uint32_t(widget_->winId())) : 0; }

void CSkinWindow::InvalidateWindow(int32_t handle)
{
    // Finds widgets of this process only; other handles and 0 are ignored.
    if (QWidget* w = handle ? QWidget::find(WId(uint32_t(handle))) : nullptr)
        w->update();
}

void CSkinWindow::ApplyTransparency()
{
    // Qt wants an opacity between 0 and 1, so an alpha of 51 becomes 51 / 255.0 = 0.2. While
    // transparent_ is off the stored transparency is kept but not applied.
    if (widget_)
        widget_->setWindowOpacity(transparent_ ? AlphaOfTransparency(transparency_) / 255.0 : 1.0);
}

void CSkinWindow::ApplyResizable()
{
    if (!root_)
        return;
    // The eight borders and corners and the grip, the same codes EdgesOf turns into edges; the two
    // lists have to agree.
    for (int code : {HTTOP, HTTOPLEFT, HTTOPRIGHT, HTBOTTOM, HTBOTTOMLEFT, HTBOTTOMRIGHT, HTLEFT, HTRIGHT, HTSIZE})
        root_->EnableByCode(code, resizable_);
    ApplySizeLimits();
}

void CSkinWindow::LiftSizeLimits()
{
    // A fixed size would stand in the way of maximizing, so the limits go before the change of
    // state. HandleResize has them applied again when the window is back to normal.
    if (widget_ && widget_->isWindow() && ncArea_ && !resizable_) {
        widget_->setMinimumSize(0, 0);
        widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void CSkinWindow::ApplySizeLimits()
{
    // The window manager sizes framed windows by itself: it is told the limits instead.
    if (!widget_ || !widget_->isWindow() || !ncArea_)
        return;
    if (!resizable_) {
        // Fixed while normal; maximized or minimized it takes what the window manager gives.
        if (widget_->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
            widget_->setMinimumSize(0, 0);
            widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        } else {
            widget_->setFixedSize(widget_->size());
        }
        return;
    }
    int32_t minW = 0, maxW = -1, minH = 0, maxH = -1;
    if (root_)
        root_->GetSizeConstraints(&minW, &maxW, &minH, &maxH, false);
    // Opened first, so that the fixed size of a window that was not resizable before does not cap
    // the new minimum.
    widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The larger of the layout's minimum and the window's own counts, held within the range Qt
    // accepts.
    widget_->setMinimumSize(std::clamp(std::max(minW, minWidth_), 0, QWIDGETSIZE_MAX),
                            std::clamp(std::max(minH, minHeight_), 0, QWIDGETSIZE_MAX));
}

// ---- input ----------------------------------------------------------------------------------------

CSkinElementBase* CSkinWindow::ElementFromPoint(QPoint point, QPoint* relative)
{
    // A captured element gets the mouse wherever it is, so the relative point may be negative or
    // lie beyond the element's size. Without an element, relative is not written.
    CSkinElementBase* e = capturedBase_ ? capturedBase_ : root_ ? root_->HitTest(point) : nullptr;
    if (e)
        *relative = point - e->GetElementRect().topLeft();
    return e;
}

// Works in a fixed order: a running window drag, then elements that have become stale, then hover
// for moves, then the window's event and the element's for buttons. Many steps call handlers, so
// pointers are held and widget_ is tested again between them.
void CSkinWindow::HandleMouse(int kind, QPoint point, Qt::MouseButton button)
{
    ComPtr<CSkinWindow> hold(this);
    // A drag takes all moves for itself. The release ends the drag and still goes on below,
    // because the element that got the press waits for it.
    if (dragCode_ && widget_) {
        if (kind == 3) {
            DragTo(widget_->mapToGlobal(point));
            return;
        }
        if (kind == 1)
            dragCode_ = 0;
    }
    // Elements a handler removed are let go; a grab someone else took ends the capture.
    if (hoverBase_ && hoverBase_->Site() != this) {
        hover_ = nullptr;
        hoverBase_ = nullptr;
    }
    if (capturedBase_ && (capturedBase_->Site() != this || QWidget::mouseGrabber() != widget_))
        LoseCapture();
    IDispatch* self = static_cast<ISkinWindow*>(this);
    QPoint rel;
    if (kind == 3) {
        // With a capture, moves go to that element alone and the hover state stays as it was.
        if (capturedBase_) {
            ComPtr<ISkinElement> e(captured_);
            capturedBase_->OnMouseMove(point - capturedBase_->GetElementRect().topLeft());
            return;
        }
        CSkinElementBase* hit = root_ ? root_->HitTest(point) : nullptr;
        // The base pointers carry no reference. This one keeps the element alive while its
        // handlers run, even when one of them removes it.
        ComPtr<ISkinElement> holdHit(hit ? hit->Own() : nullptr);
        if (!hoverBase_) {
            if (hit) {
                hover_ = hit->Own();
                hoverBase_ = hit;
                hit->OnMouseEnter(point - hit->GetElementRect().topLeft());
            }
        } else if (hoverBase_ != hit) {
            // Cleared before the call, so a nested move does not find the element that is just
            // being left. The element now under the pointer is entered at the next move, when
            // hoverBase_ is null.
            ComPtr<ISkinElement> old = std::move(hover_);
            CSkinElementBase* oldBase = std::exchange(hoverBase_, nullptr);
            oldBase->OnMouseLeave(point - oldBase->GetElementRect().topLeft());
        }
        if (hit)
            hit->OnMouseMove(point - hit->GetElementRect().topLeft());
        return;
    }
    // The host hears of the press before any element does. Its handler may close the window, hence
    // the test that follows.
    if (kind == 0 && button == Qt::LeftButton)
        Fire(DISPID_SKIN_WINDOW_LBUTTONDOWN, {Variant(self), Variant(int32_t(point.x())), Variant(int32_t(point.y()))});
    if (!widget_)
        return;
    // Looked up only now, since the handler above may have moved or removed elements.
    CSkinElementBase* e = ElementFromPoint(point, &rel);
    ComPtr<ISkinElement> holdE(e ? e->Own() : nullptr);
    if (button == Qt::LeftButton) {
        if (kind == 0) {
            if (e)
                e->OnMouseDown(rel);
            // After the element's handler, which may have closed the window.
            if (widget_)
                widget_->setFocus();
        } else if (kind == 1) {
            if (e)
                e->OnMouseUp(rel);
        } else if (kind == 2) {
            if (e)
                e->OnLButtonDblClk(rel);
            if (widget_)
                widget_->setFocus();
        }
    } else if (button == Qt::RightButton) {
        if (kind == 0 && e) {
            e->OnRButtonDown(rel);
        } else if (kind == 1) {
            const QPoint screen = QCursor::pos();
            Fire(DISPID_SKIN_WINDOW_ONCONTEXTMENU,
                 {Variant(self), Variant(e ? static_cast<IDispatch*>(e->Own()) : nullptr), Variant(int32_t(screen.x())),
                  Variant(int32_t(screen.y()))});
            // Has to come before the test below: an element may ask for a menu here, and
            // pendingMenu_ then keeps the window's own from opening too.
            if (e)
                e->OnRButtonUp(rel);
            // Where no element has its own menu, the window's.
            if (widget_ && contextMenu_ && !pendingMenu_ && (!e || e->ContextMenuValue().vt() != com::VT_BSTR))
                ComPtr<CSkinMenu>(contextMenu_)->ShowMenu(Variant(int32_t(screen.x())), Variant(int32_t(screen.y())));
        }
    }
}

void CSkinWindow::ShowToolTip(QPoint point, QPoint global)
{
    CSkinElementBase* e = root_ && widget_ ? root_->HitTest(point) : nullptr;
    // Also takes away a tip that a neighbouring element left on the screen.
    if (!e || e->ToolTipText().empty()) {
        QToolTip::hideText();
        return;
    }
    // Shown until the mouse leaves the element's rectangle.
    QToolTip::showText(global, QString::fromStdU16String(e->ToolTipText()), widget_, e->GetElementRect());
}

void CSkinWindow::HandleMouseLeave()
{
    ComPtr<CSkinWindow> hold(this);
    if (!hoverBase_)
        return;
    ComPtr<ISkinElement> old = std::move(hover_);
    CSkinElementBase* e = std::exchange(hoverBase_, nullptr);
    // Qt's leave event has no position, so the pointer is asked. The element gets the point
    // relative to its own corner, as in the other mouse calls.
    const QPoint at = widget_ ? widget_->mapFromGlobal(QCursor::pos()) : QPoint();
    e->OnMouseLeave(at - e->GetElementRect().topLeft());
}

void CSkinWindow::HandleKey(bool down, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool preview)
{
    // preview marks a key that went to a child widget. The host hears of it only with keyPreview
    // on, and it never acts as OK or Cancel, because Enter or Esc in a control belongs to that
    // control.
    if (preview && !keyPreview_)
        return;
    ComPtr<CSkinWindow> hold(this);
    const KeyCode code = KeyCodeOf(key, modifiers);
    // A key without a virtual key code is reported by the low 16 bits of Qt's own number.
    const int vk = code.vk ? code.vk : key & 0xFFFF;
    Fire(down ? DISPID_SKIN_WINDOW_KEYDOWN : DISPID_SKIN_WINDOW_KEYUP,
         {Variant(int32_t(vk)), Variant(int32_t(KeyFlags(code, down, autoRepeat, modifiers)))});
    if (preview)
        return;
    // Enter and Esc of a modal window are its OK and Cancel.
    if (down && modal_ && vk == 0x0D)
        Fire(DISPID_SKIN_WINDOW_ONOK, {});
    else if (down && modal_ && vk == 0x1B)
        Fire(DISPID_SKIN_WINDOW_ONCANCEL, {});
}

void CSkinWindow::HandleResize()
{
    ComPtr<CSkinWindow> hold(this);
    if (!root_ || !widget_)
        return;
    const bool maximized = widget_->isMaximized();
    if (!resizable_ && !maximized && !widget_->isMinimized()) {
        // Back to normal: fixed again at the size it returns to, once the restore has settled.
        QPointer<SkinWidget> w = widget_;
        QMetaObject::invokeMethod(
            widget_.data(),
            [w] {
                if (w && w->Owner())
                    w->Owner()->ApplySizeLimits();
            },
            Qt::QueuedConnection);
    }
    // One of the two buttons shows at a time.
    root_->ShowByCode(HTRESTOREBUTTON, maximized);
    root_->ShowByCode(HTMAXBUTTON, !maximized);
    // A minimized window's rectangle says nothing about the layout, so the elements keep their
    // places until it returns.
    if (!widget_->isMinimized())
        root_->MoveElement(widget_->rect(), true);
}

void CSkinWindow::HandleMove(QPoint position)
{
    Fire(DISPID_SKIN_WINDOW_MOVE, {Variant(static_cast<IDispatch*>(static_cast<ISkinWindow*>(this))),
                                   Variant(int32_t(position.x())), Variant(int32_t(position.y()))});
}

void CSkinWindow::HandleActivate(bool active, bool minimized)
{
    // The other window: the one taking over when this one goes inactive, as far as this
    // process knows it; Qt does not tell the one that was active before.
    QWidget* other = active ? nullptr : QApplication::activeWindow();
    if (other == widget_)
        other = nullptr;
    // The active flag goes out as a raw 1, the minimized one as VARIANT_TRUE, which is -1.
    // Handlers have to test for nonzero rather than compare the two.
    Fire(DISPID_SKIN_WINDOW_ACTIVATE, {Variant::rawBool(VARIANT_BOOL(active ? 1 : 0)),
                                       Variant::rawBool(minimized ? com::VARIANT_TRUE : com::VARIANT_FALSE),
                                       Variant(int32_t(other ? uint32_t(other->winId()) : 0u))});
}

bool CSkinWindow::HandleAppCommand(int32_t window, uint32_t lParam)
{
    ComPtr<CSkinWindow> hold(this);
    ComPtr<CSkinAppCommand> command = com::makeObject<CSkinAppCommand>(window, lParam);
    Fire(DISPID_SKIN_WINDOW_ONAPPCOMMAND, {Variant(static_cast<IDispatch*>(command.get()))});
    // The handler's answer decides whether the widget accepts the event or lets it go on to the
    // parent.
    return command->Processed();
}

void CSkinWindow::HandleTimer(int id)
{
    ComPtr<CSkinWindow> hold(this);
    if (id == autoSizeTimer_.timerId()) {
        // Stopped at once, because a basic timer repeats and one check is wanted for each request.
        autoSizeTimer_.stop();
        if (!root_ || !widget_)
            return;
        int32_t minW = 0, maxW = -1, minH = 0, maxH = -1;
        root_->GetSizeConstraints(&minW, &maxW, &minH, &maxH, false);
        const QSize client = widget_->size();
        // Only grows: a client of 300 by 200 with a minimum of 320 by 180 becomes 320 by 200. When
        // the size is enough already, the elements are laid out again within it.
        if (client.width() < minW || client.height() < minH) {
            widget_->resize(std::max(client.width(), minW), std::max(client.height(), minH));
        } else if (root_->Layout(true)) {
            root_->Invalidate();
        }
        return;
    }
    if (id == elementTick_.timerId()) {
        const uint32_t now = platform::tickMs();
        // Handlers may set or kill timers and close the window: the due ids are taken first and
        // each is looked up again before it runs.
        std::vector<uint32_t> due;
        for (const auto& [timerId, t] : timers_) {
            // The signed difference survives the wrap of the 32-bit tick count: with now at 5 and
            // due at 0xFFFFFFFB it is 10, so the timer counts as due.
            if (int32_t(now - t.due) >= 0)
                due.push_back(timerId);
        }
        for (uint32_t timerId : due) {
            if (!widget_)
                return;
            auto at = timers_.find(timerId);
            if (at == timers_.end())
                continue;
            // Keeps the element alive, as killing its timer may drop the last reference while base
            // is still in use.
            ComPtr<ISkinElement> e = at->second.element;
            CSkinElementBase* base = at->second.base;
            if (base->Site() != this) {
                // Its element left the window.
                KillElementTimer(timerId);
                continue;
            }
            // Counted from now and not from the missed time, so a delay is not made up for by a
            // burst of calls. Written before the handler runs, since that may erase the entry.
            at->second.due = now + at->second.interval;
            if (tickObserver_) {
                tickObserver_(timerId);
                // The observer may have killed the timer or removed the element, so both are
                // checked once more.
                if (!timers_.count(timerId) || base->Site() != this)
                    continue;
            }
            base->OnElementTimer(timerId);
        }
    }
}

void CSkinWindow::HandleHostTimer(uint32_t id)
{
    // 1 and 2 are the window's own timers' ids: never the host's.
    if (id == 1 || id == 2)
        return;
    // The number is passed on as it came; what it stands for is between the host and its timer.
    Fire(DISPID_SKIN_WINDOW_ONTIMER, {Variant(int32_t(id))});
}

// ---- site -------------------------------------------------------------------------------------------

void CSkinWindow::BeginCapture(CSkinElementBase* element)
{
    ComPtr<CSkinWindow> hold(this);
    // An older capture ends first. Its element is told after capturedBase_ has been cleared, so a
    // call back from there finds no capture in force. A null element therefore simply ends the
    // present one.
    if (capturedBase_) {
        ComPtr<ISkinElement> old = std::move(captured_);
        std::exchange(capturedBase_, nullptr)->OnCaptureLost();
    }
    if (element && widget_) {
        captured_ = element->Own();
        capturedBase_ = element;
        // The grab keeps moves and the release coming while the pointer is outside the window.
        if (QWidget::mouseGrabber() != widget_)
            widget_->grabMouse();
    } else if (widget_ && QWidget::mouseGrabber() == widget_) {
        widget_->releaseMouse();
    }
}

void CSkinWindow::EndCapture(CSkinElementBase* element)
{
    // Only the element that has the capture can end it; a late call from one that already lost it
    // does nothing.
    if (!element || element != capturedBase_)
        return;
    ComPtr<CSkinWindow> hold(this);
    if (widget_ && QWidget::mouseGrabber() == widget_)
        widget_->releaseMouse();
    // The local reference keeps the element alive until it has been told, and the members are
    // empty by then, as in BeginCapture.
    ComPtr<ISkinElement> old = std::move(captured_);
    capturedBase_ = nullptr;
    element->OnCaptureLost();
}

void CSkinWindow::LoseCapture()
{
    // Used where the window loses the mouse by itself, when it hides, goes inactive or closes or
    // when someone else takes the grab. It can therefore be called without knowing whether there
    // is a capture.
    if (!capturedBase_)
        return;
    ComPtr<CSkinWindow> hold(this);
    if (widget_ && QWidget::mouseGrabber() == widget_)
        widget_->releaseMouse();
    ComPtr<ISkinElement> old = std::move(captured_);
    CSkinElementBase* e = std::exchange(capturedBase_, nullptr);
    // An element that left the window hears nothing more.
    if (e->Site() == this)
        e->OnCaptureLost();
}

void CSkinWindow::RequestAutoSize()
{
    // Does nothing while autoSize is off. A timer that is already running starts over.
    if (autoSize_ && widget_)
        autoSizeTimer_.start(kAutoSizeDelayMs, widget_);
}

void CSkinWindow::SetSkinCursor(const QCursor& cursor)
{
    if (widget_)
        widget_->setCursor(cursor);
}

void CSkinWindow::RecheckHover()
{
    // For elements that changed under a resting pointer: a move at the present position is
    // replayed through HandleMouse. It is queued, so the change that asked for it is finished
    // first, and it is left out while painting.
    if (widget_ && !painting_) {
        QPointer<SkinWidget> w = widget_;
        QMetaObject::invokeMethod(
            widget_.data(),
            [w] {
                if (w && w->Owner())
                    w->Owner()->HandleMouse(3, w->mapFromGlobal(QCursor::pos()), Qt::NoButton);
            },
            Qt::QueuedConnection);
    }
}

void CSkinWindow::ElementClick(CSkinElementBase* element)
{
    // The click handler may remove the element that was clicked.
    ComPtr<ISkinElement> hold(element->Own());
    Fire(DISPID_SKIN_WINDOW_ONELEMENTCLICK, {Variant(static_cast<IDispatch*>(element->Own()))});
}

uint32_t CSkinWindow::SetElementTimer(CSkinElementBase* element, uint32_t intervalMs)
{
    const uint32_t id = ++lastTimerId_;
    // 0 is the answer for "no timer", given for a missing element or an interval of 0.
    if (!element || intervalMs == 0)
        return 0;
    // The entry holds a counted reference beside the plain pointer, so base stays valid for as
    // long as the entry exists.
    timers_[id] = ElementTimer{intervalMs, platform::tickMs() + intervalMs, ComPtr<ISkinElement>(element->Own()), element};
    // The first timer starts the shared tick and KillElementTimer stops it with the last one, so a
    // window without timers is not woken.
    if (timers_.size() == 1 && widget_)
        elementTick_.start(kElementTickMs, widget_);
    return id;
}

void CSkinWindow::KillElementTimer(uint32_t id)
{
    auto at = timers_.find(id);
    if (at == timers_.end())
        return;
    // Taken out of the map first and released at the end of the function. Should the element go
    // with it, the map and the tick are in order already.
    ComPtr<ISkinElement> gone = std::move(at->second.element);
    timers_.erase(at);
    if (timers_.empty())
        elementTick_.stop();
}

bool CSkinWindow::IsMaximized() const { return widget_ && widget_->isMaximized(); }

void CSkinWindow::Minimize()
{
    if (widget_)
        widget_->showMinimized();
}

void CSkinWindow::Maximize()
{
    LiftSizeLimits();
    if (widget_)
        widget_->showMaximized();
}

void CSkinWindow::Restore()
{
    if (widget_)
        widget_->showNormal();
}

void CSkinWindow::NcButton(NcMouse kind, int code, QPoint clientPoint)
{
    // Only a left press on a top-level window starts a drag; embedded windows stay where their
    // parent has them.
    if (!widget_ || !widget_->isWindow() || kind != NcMouse::LeftDown)
        return;
    // The window moves and sizes itself rather than leaving it to the window manager, so
    // handlers see each proposed position and the minimum size holds while dragging.
    if (code == HTCAPTION || EdgesOf(code)) {
        // A set dragCode_ is what makes HandleMouse send later moves to DragTo. The starting point
        // and rectangle are kept, because each move is measured from them.
        dragCode_ = code;
        dragFrom_ = widget_->mapToGlobal(clientPoint);
        dragRect_ = widget_->geometry();
    }
}

void CSkinWindow::DragTo(QPoint global)
{
    // Measured from the press and not from the last move, so limits met on the way leave no trace:
    // dragging far below the minimum and back ends at the starting size.
    const QPoint delta = global - dragFrom_;
    QRect rect = dragRect_;
    // A window made fixed during the drag stays where it is.
    if (dragCode_ == HTCAPTION ? !movable_ : !resizable_)
        return;
    if (dragCode_ == HTCAPTION) {
        rect.translate(delta);
        // A handler may change the rectangle it is handed.
        ComPtr<CSkinRect> proposed = CSkinRect::Make(rect);
        Fire(DISPID_SKIN_WINDOW_MOVING,
             {Variant(static_cast<IDispatch*>(static_cast<ISkinWindow*>(this))), Variant(static_cast<IDispatch*>(proposed.get()))});
        // Only the position is taken from the handler's rectangle; the size stays that of the
        // start of the drag. The handler may also have closed the window or ended the drag, which
        // is tested below.
        rect = proposed->ToQRect();
        // The client rectangle, as handlers see it (a system frame stays around it).
        if (widget_ && dragCode_)
            widget_->setGeometry(QRect(rect.topLeft(), dragRect_.size()));
        return;
    }
    const Qt::Edges edges = EdgesOf(dragCode_);
    // Setting one edge of a QRect leaves the opposite one in place and so changes the size.
    if (edges & Qt::LeftEdge)
        rect.setLeft(rect.left() + delta.x());
    if (edges & Qt::RightEdge)
        rect.setRight(rect.right() + delta.x());
    if (edges & Qt::TopEdge)
        rect.setTop(rect.top() + delta.y());
    if (edges & Qt::BottomEdge)
        rect.setBottom(rect.bottom() + delta.y());
    // Never below the larger of the window's and the layout's minimum; the dragged edge gives way.
    int32_t minW = 0, maxW = -1, minH = 0, maxH = -1;
    if (root_)
        root_->GetSizeConstraints(&minW, &maxW, &minH, &maxH, false);
    minW = std::max(minW, minWidth_);
    minH = std::max(minH, minHeight_);
    if (rect.width() < minW) {
        // With the left edge dragged, the right one must not move: a right() of 299 and a minimum
        // of 100 put the left edge at 299 + 1 - 100 = 200.
        if (edges & Qt::LeftEdge)
            rect.setLeft(rect.right() + 1 - minW);
        else
            rect.setWidth(minW);
    }
    if (rect.height() < minH) {
        if (edges & Qt::TopEdge)
            rect.setTop(rect.bottom() + 1 - minH);
        else
            rect.setHeight(minH);
    }
    if (widget_)
        widget_->setGeometry(rect);
}

bool CSkinWindow::ShowPendingMenu(CSkinMenu* menu, QPoint screen)
{
    // One menu at a time; the refusal leaves the asking event unaccepted.
    if (!menu || pendingMenu_ || !widget_)
        return false;
    // Set before the menu shows, so HandleMouse sees within the same click that one is coming and
    // does not open the window's own.
    pendingMenu_ = menu;
    // Popped up from the event loop: the mouse message that asked for it is done by then.
    QPointer<SkinWidget> w = widget_;
    // Captured by value: the object has to outlive the menu even when a command chosen from it
    // closes the window.
    ComPtr<CSkinWindow> self(this);
    QMetaObject::invokeMethod(
        widget_.data(),
        [w, self, screen] {
            // Still pending while it shows: right clicks meanwhile open nothing more.
            ComPtr<CSkinMenu> menu = self->pendingMenu_;
            if (w && w->Owner() && menu) {
                w->window()->activateWindow();
                const uint32_t chosen = menu->Popup(screen);
                // 0 means that nothing was picked.
                if (chosen)
                    menu->Chosen(chosen);
            }
            // Cleared even when the window has gone, or no further menu could open.
            self->pendingMenu_ = nullptr;
        },
        Qt::QueuedConnection);
    return true;
}

bool CSkinWindow::CursorInClient() const
{
    return widget_ && widget_->rect().contains(widget_->mapFromGlobal(QCursor::pos()));
}

// ---- ISkinWindow -------------------------------------------------------------------------------------

HRESULT CSkinWindow::get_name(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    *out = name_;
    return com::S_OK;
}

HRESULT CSkinWindow::get_windowFrame(IDispatch** out)
{
    if (!out)
        return com::E_POINTER;
    *out = root_ ? static_cast<IDispatch*>(static_cast<ISkinFrame*>(root_.get())) : nullptr;
    // By COM's rules a pointer handed out carries a reference that the caller releases. Before
    // Create the answer is null with S_OK.
    if (*out)
        (*out)->AddRef();
    return com::S_OK;
}

HRESULT CSkinWindow::get_hWnd(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = widget_ ? int32_t(uint32_t(widget_->winId())) : 0;
    return com::S_OK;
}

// True before the first Create as well, since there is no window then either.
HRESULT CSkinWindow::get_closed(VARIANT_BOOL* out) { return Flag(!widget_, out); }

HRESULT CSkinWindow::FindElement(const BStrArg& name, const Variant& index, IDispatch** element)
{
    if (!name || !element)
        return com::E_POINTER;
    *element = nullptr;
    std::optional<int> n;
    const HRESULT h = ArgInt(index, n);
    if (h != com::S_OK)
        return h;
    // Left out, the index counts as 0.
    int32_t count = n.value_or(0);
    ISkinElement* found = root_ ? root_->FindByName(*name, count) : nullptr;
    // S_FALSE is a success code, so a name that is not found raises no error in a script; the
    // caller looks at the null element instead.
    if (!found)
        return com::S_FALSE;
    *element = found;
    found->AddRef();
    return com::S_OK;
}

HRESULT CSkinWindow::FindElements(const BStrArg& name, IDispatch** elements)
{
    if (!name || !elements)
        return com::E_POINTER;
    // Made even without a frame, so the caller gets an empty collection rather than null. detach()
    // hands over the reference.
    ComPtr<CSkinElements> result = com::makeObject<CSkinElements>();
    if (root_)
        root_->CollectByName(*name, *result);
    *elements = result.detach();
    return com::S_OK;
}

HRESULT CSkinWindow::get_movable(VARIANT_BOOL* out) { return Flag(movable_, out); }
HRESULT CSkinWindow::put_movable(VARIANT_BOOL value)
{
    // DragTo reads this at each move, so a change takes effect in the middle of a drag.
    movable_ = value != 0;
    if (root_)
        root_->EnableByCode(HTCAPTION, movable_);
    return com::S_OK;
}
HRESULT CSkinWindow::get_resizable(VARIANT_BOOL* out) { return Flag(resizable_, out); }
HRESULT CSkinWindow::put_resizable(VARIANT_BOOL value)
{
    resizable_ = value != 0;
    ApplyResizable();
    return com::S_OK;
}
HRESULT CSkinWindow::get_ncArea(VARIANT_BOOL* out) { return Flag(ncArea_, out); }
HRESULT CSkinWindow::get_autoRegion(VARIANT_BOOL* out) { return Flag(autoRegion_, out); }
HRESULT CSkinWindow::put_autoRegion(VARIANT_BOOL value)
{
    if ((value != 0) == autoRegion_)
        return com::S_OK;
    autoRegion_ = value != 0;
    // UpdateRegion runs only when the background is rebuilt, so dropping the cache is what gets
    // the shape worked out at the next paint.
    ResetCache();
    if (widget_ && region_) {
        // Cleared together with the mask, because UpdateRegion takes region_ for what the widget
        // has at the moment.
        region_.reset();
        widget_->clearMask();
        widget_->update();
    }
    return com::S_OK;
}
HRESULT CSkinWindow::get_outsideColor(Variant* out)
{
    if (!out)
        return com::E_POINTER;
    *out = outsideColorValue_;
    return com::S_OK;
}
HRESULT CSkinWindow::put_outsideColor(const Variant& value)
{
    const COLORREF colour = ParseColor(value, MakeColorRef(255, 0, 255));
    outsideColorValue_ = value;
    // The value is kept as given, but only a different resulting colour costs a new picture and
    // mask.
    if (colour != outsideColor_) {
        outsideColor_ = colour;
        ResetCache();
        if (widget_) {
            region_.reset();
            widget_->clearMask();
            widget_->update();
        }
    }
    return com::S_OK;
}
HRESULT CSkinWindow::get_param(Variant* out)
{
    if (!out)
        return com::E_POINTER;
    *out = param_;
    return com::S_OK;
}
HRESULT CSkinWindow::put_param(const Variant& value) { return param_ = value, com::S_OK; }
HRESULT CSkinWindow::get_transparent(VARIANT_BOOL* out) { return Flag(transparent_, out); }
HRESULT CSkinWindow::put_transparent(VARIANT_BOOL value)
{
    transparent_ = value != 0;
    ApplyTransparency();
    return com::S_OK;
}
HRESULT CSkinWindow::get_transparency(int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    // While transparent is off the caller gets S_FALSE and *out stays untouched. put_transparency
    // drops its value in that case too, so transparent has to be switched on first.
    if (!transparent_)
        return com::S_FALSE;
    *out = transparency_;
    return com::S_OK;
}
HRESULT CSkinWindow::put_transparency(int32_t value)
{
    if (!transparent_)
        return com::S_FALSE;
    transparency_ = value;
    ApplyTransparency();
    return com::S_OK;
}
HRESULT CSkinWindow::get_keyPreview(VARIANT_BOOL* out) { return Flag(keyPreview_, out); }
HRESULT CSkinWindow::put_keyPreview(VARIANT_BOOL value) { return keyPreview_ = value != 0, com::S_OK; }
HRESULT CSkinWindow::get_autoSize(VARIANT_BOOL* out) { return Flag(autoSize_, out); }
HRESULT CSkinWindow::put_autoSize(VARIANT_BOOL value) { return autoSize_ = value != 0, com::S_OK; }

// ---- window members: they need the window (error 109 without it) ----------------------------------
//
// Positions and sizes are the widget's geometry: for a top-level window the client area on the
// desktop, for a child its place in the parent, as Create takes them.

namespace {

// A text as the window text keeps it: through the Korean code page, what it cannot spell as "?".
QString AnsiText(const std::u16string& text)
{
    // The same way through CP949 as in MakeWidget, so a title read back shows "?" for what the
    // code page lacks and not the text that was set.
    const std::string utf8 = platform::utf16ToUtf8(text).value_or(std::string());
    return QString::fromStdU16String(platform::cp949ToUtf16(platform::utf8ToCp949Replacing(utf8)).value_or(u"?"));
}

BStr ToBStr(const QString& text) { return text.toStdU16String(); }

HRESULT Number(int32_t value, int32_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = value;
    return com::S_OK;
}

// Hands out a rectangle made from the present values; changing it does not move the window. out
// has to be checked by the caller.
HRESULT NewRect(const QRect& rect, IDispatch** out)
{
    *out = static_cast<IDispatch*>(static_cast<ISkinRect*>(CSkinRect::Make(rect).detach()));
    return com::S_OK;
}

}  // namespace

HRESULT CSkinWindow::get_title(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    if (!widget_)
        return NoWindow();
    *out = ToBStr(widget_->windowTitle());
    return com::S_OK;
}

HRESULT CSkinWindow::put_title(const BStrArg& value)
{
    if (!widget_)
        return NoWindow();
    // A missing value empties the title.
    widget_->setWindowTitle(AnsiText(value.value_or(BStr())));
    return com::S_OK;
}

HRESULT CSkinWindow::get_enabled(VARIANT_BOOL* out)
{
    if (!out)
        return com::E_POINTER;
    return widget_ ? Flag(widget_->isEnabled(), out) : NoWindow();
}

HRESULT CSkinWindow::put_enabled(VARIANT_BOOL value)
{
    if (!widget_)
        return NoWindow();
    widget_->setEnabled(value != 0);
    return com::S_OK;
}

HRESULT CSkinWindow::get_visible(VARIANT_BOOL* out)
{
    if (!out)
        return com::E_POINTER;
    // The window's own flag: a hidden parent does not count.
    return widget_ ? Flag(!widget_->isHidden(), out) : NoWindow();
}

HRESULT CSkinWindow::put_visible(VARIANT_BOOL value)
{
    if (!widget_)
        return NoWindow();
    widget_->setVisible(value != 0);
    return com::S_OK;
}

// Maximized is asked first, so a window that carries both states reads as maximized.
HRESULT CSkinWindow::get_windowState(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    if (!widget_)
        return NoWindow();
    *out = widget_->isMaximized() ? u"maximized" : widget_->isMinimized() ? u"minimized" : u"normal";
    return com::S_OK;
}

HRESULT CSkinWindow::put_windowState(const BStrArg& value)
{
    if (!widget_)
        return NoWindow();
    const std::string state =
        platform::asciiLower(platform::utf16ToUtf8(value.value_or(BStr())).value_or(std::string()), platform::Charset::Utf8);
    if (state == "maximized")
        LiftSizeLimits();
    // A word that is none of the three gives E_INVALIDARG and leaves the window as it is.
    if (state == "normal")
        widget_->showNormal();
    else if (state == "maximized")
        widget_->showMaximized();
    else if (state == "minimized")
        widget_->showMinimized();
    else
        return com::E_INVALIDARG;
    return com::S_OK;
}

// The common way of the position and size setters, Move and Resize. What is left out keeps its
// present value, and a negative size becomes 0.
HRESULT CSkinWindow::PlaceWindow(std::optional<int> left, std::optional<int> top, std::optional<int> width,
                                 std::optional<int> height)
{
    if (!widget_)
        return NoWindow();
    // A maximized window is left alone; S_FALSE tells the host that nothing was done.
    if (widget_->isMaximized())
        return com::S_FALSE;
    const QRect now = widget_->geometry();
    const QRect rect(left.value_or(now.left()), top.value_or(now.top()), std::max(0, width.value_or(now.width())),
                     std::max(0, height.value_or(now.height())));
    // A fixed size holds against the user, not against the host.
    if (rect.size() != now.size() && widget_->isWindow() && ncArea_ && !resizable_)
        widget_->setFixedSize(rect.size());
    if (rect != now)
        widget_->setGeometry(rect);
    return com::S_OK;
}

// The order of the two checks holds for these getters: E_POINTER for a null out first, then the
// error for the missing window.
HRESULT CSkinWindow::get_left(int32_t* out) { return !out ? com::E_POINTER : widget_ ? Number(widget_->geometry().left(), out) : NoWindow(); }
HRESULT CSkinWindow::put_left(int32_t value) { return PlaceWindow(value, {}, {}, {}); }
HRESULT CSkinWindow::get_top(int32_t* out) { return !out ? com::E_POINTER : widget_ ? Number(widget_->geometry().top(), out) : NoWindow(); }
HRESULT CSkinWindow::put_top(int32_t value) { return PlaceWindow({}, value, {}, {}); }
HRESULT CSkinWindow::get_width(int32_t* out) { return !out ? com::E_POINTER : widget_ ? Number(widget_->width(), out) : NoWindow(); }
HRESULT CSkinWindow::put_width(int32_t value) { return PlaceWindow({}, {}, value, {}); }
HRESULT CSkinWindow::get_height(int32_t* out) { return !out ? com::E_POINTER : widget_ ? Number(widget_->height(), out) : NoWindow(); }
HRESULT CSkinWindow::put_height(int32_t value) { return PlaceWindow({}, {}, {}, value); }

namespace {

// The rectangle a minimized or maximized window goes back to.
QRect NormalRect(const QWidget& w)
{
    // Qt keeps a normal geometry for top-level widgets only. For a child, or when there is no
    // valid one, the present geometry serves.
    const QRect normal = w.isWindow() ? w.normalGeometry() : QRect();
    return normal.isValid() ? normal : w.geometry();
}

}  // namespace

HRESULT CSkinWindow::get_normalLeft(int32_t* out) { return !out ? com::E_POINTER : widget_ ? Number(NormalRect(*widget_).left(), out) : NoWindow(); }
HRESULT CSkinWindow::get_normalTop(int32_t* out) { return !out ? com::E_POINTER : widget_ ? Number(NormalRect(*widget_).top(), out) : NoWindow(); }
HRESULT CSkinWindow::get_normalWidth(int32_t* out) { return !out ? com::E_POINTER : widget_ ? Number(NormalRect(*widget_).width(), out) : NoWindow(); }
HRESULT CSkinWindow::get_normalHeight(int32_t* out) { return !out ? com::E_POINTER : widget_ ? Number(NormalRect(*widget_).height(), out) : NoWindow(); }

void CSkinWindow::ChangeFlags(Qt::WindowFlags flags, bool on)
{
    if (!widget_ || !widget_->isWindow())
        return;
    const Qt::WindowFlags now = widget_->windowFlags();
    const Qt::WindowFlags next = on ? now | flags : now & ~flags;
    // Returns before the native window is touched when the bits already stand as wanted.
    if (next == now)
        return;
    // Told to the native window as it stands: the handle hosts keep stays valid.
    const QRect rect = widget_->geometry();
    const bool shown = widget_->isVisible();
    // setWindowFlags would hide the widget and might create the native window anew. This changes
    // only Qt's own record, and setFlags then tells the existing handle.
    widget_->overrideWindowFlags(next);
    if (QWindow* handle = widget_->windowHandle())
        handle->setFlags(next);
    // Only a window that was visible is shown again, at the rectangle read before the change; a
    // hidden one stays hidden.
    if (shown) {
        widget_->show();
        widget_->setGeometry(rect);
    }
}

HRESULT CSkinWindow::get_topMost(VARIANT_BOOL* out)
{
    if (!out)
        return com::E_POINTER;
    return widget_ ? Flag(widget_->windowFlags().testFlag(Qt::WindowStaysOnTopHint), out) : NoWindow();
}

HRESULT CSkinWindow::put_topMost(VARIANT_BOOL value)
{
    if (!widget_)
        return NoWindow();
    ChangeFlags(Qt::WindowStaysOnTopHint, value != 0);
    return com::S_OK;
}

HRESULT CSkinWindow::get_maxButton(VARIANT_BOOL* out) { return !out ? com::E_POINTER : widget_ ? Flag(maxButton_, out) : NoWindow(); }
HRESULT CSkinWindow::put_maxButton(VARIANT_BOOL value)
{
    if (!widget_)
        return NoWindow();
    if (maxButton_ == (value != 0))
        return com::S_OK;
    maxButton_ = value != 0;
    // A frameless window has no system button to change; there only the skin's own buttons are
    // switched.
    if (ncArea_)
        ChangeFlags(Qt::WindowMaximizeButtonHint, maxButton_);
    if (root_) {
        // Maximize and restore go together, as both belong to this one setting and HandleResize
        // swaps them.
        root_->EnableByCode(HTMAXBUTTON, maxButton_);
        root_->EnableByCode(HTRESTOREBUTTON, maxButton_);
    }
    return com::S_OK;
}

HRESULT CSkinWindow::get_minButton(VARIANT_BOOL* out) { return !out ? com::E_POINTER : widget_ ? Flag(minButton_, out) : NoWindow(); }
HRESULT CSkinWindow::put_minButton(VARIANT_BOOL value)
{
    if (!widget_)
        return NoWindow();
    if (minButton_ == (value != 0))
        return com::S_OK;
    minButton_ = value != 0;
    if (ncArea_)
        ChangeFlags(Qt::WindowMinimizeButtonHint, minButton_);
    if (root_)
        root_->EnableByCode(HTMINBUTTON, minButton_);
    return com::S_OK;
}

HRESULT CSkinWindow::get_systemMenu(VARIANT_BOOL* out) { return !out ? com::E_POINTER : widget_ ? Flag(systemMenu_, out) : NoWindow(); }
HRESULT CSkinWindow::put_systemMenu(VARIANT_BOOL value)
{
    if (!widget_)
        return NoWindow();
    if (systemMenu_ == (value != 0))
        return com::S_OK;
    systemMenu_ = value != 0;
    // Closing from the title bar goes with the system menu, as in MakeWidget. Without a system
    // frame only the stored value changes.
    if (ncArea_)
        ChangeFlags(Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint, systemMenu_);
    return com::S_OK;
}

HRESULT CSkinWindow::put_minWidth(int32_t value)
{
    if (!widget_)
        return NoWindow();
    // A window that is too small grows first, and then the limit is set: 200 wide with a new
    // minimum of 300 becomes 300. A maximized one keeps its size, because PlaceWindow leaves it
    // alone.
    if (widget_->width() < value)
        PlaceWindow({}, {}, value, {});
    minWidth_ = value;
    ApplySizeLimits();
    return com::S_OK;
}

HRESULT CSkinWindow::put_minHeight(int32_t value)
{
    if (!widget_)
        return NoWindow();
    // The same order as in put_minWidth: grow, store, then apply the limits.
    if (widget_->height() < value)
        PlaceWindow({}, {}, {}, value);
    minHeight_ = value;
    ApplySizeLimits();
    return com::S_OK;
}

HRESULT CSkinWindow::get_icon(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    *out = iconName_;
    return com::S_OK;
}

HRESULT CSkinWindow::put_icon(const BStrArg& value)
{
    iconName_ = value.value_or(BStr());
    icon_ = nullptr;
    if (!iconName_.empty()) {
        // The icon may be set before Create, when there are no resources yet; Create then goes on
        // with the object made here.
        if (!resources_)
            resources_ = com::makeObject<CSkinResources>();
        ComPtr<CSkinIconResource> icon;
        if (resources_->GetIcon(Variant(iconName_), icon))
            icon_ = icon;
    }
    ShowIcon();
    return com::S_OK;
}

void CSkinWindow::ShowIcon()
{
    // Called again from MakeWidget, so an icon chosen before the window existed shows up then.
    // Without an icon the window keeps the one it has.
    if (icon_ && widget_)
        widget_->setWindowIcon(icon_->Icon());
}

HRESULT CSkinWindow::get_windowRect(IDispatch** out) { return !out ? com::E_POINTER : widget_ ? NewRect(widget_->geometry(), out) : NoWindow(); }
HRESULT CSkinWindow::get_clientRect(IDispatch** out) { return !out ? com::E_POINTER : widget_ ? NewRect(widget_->rect(), out) : NoWindow(); }
HRESULT CSkinWindow::get_normalRect(IDispatch** out) { return !out ? com::E_POINTER : widget_ ? NewRect(NormalRect(*widget_), out) : NoWindow(); }

HRESULT CSkinWindow::get_contextMenu(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    *out = contextMenuName_;
    return com::S_OK;
}

HRESULT CSkinWindow::put_contextMenu(const BStrArg& value)
{
    if (!value)
        return com::E_POINTER;
    // The menu has to exist already, from the skin's head or from CreateSkinMenu. When it is not
    // found, the old menu and its name both stay.
    ComPtr<CSkinMenu> menu;
    if (!resources_ || !resources_->FindMenu(Utf8(*value), menu))
        return com::E_INVALIDARG;
    contextMenu_ = menu;
    contextMenuName_ = *value;
    return com::S_OK;
}

HRESULT CSkinWindow::Move(int32_t left, int32_t top, const Variant& width, const Variant& height)
{
    if (!widget_)
        return NoWindow();
    std::optional<int> w, h;
    // Both sizes are converted before anything moves, so a bad height leaves the window where it
    // is.
    HRESULT result = ArgInt(width, w);
    if (result == com::S_OK)
        result = ArgInt(height, h);
    if (result != com::S_OK)
        return result;
    return PlaceWindow(left, top, w, h);
}

HRESULT CSkinWindow::Resize(int32_t width, int32_t height) { return PlaceWindow({}, {}, width, height); }

HRESULT CSkinWindow::SetFocus()
{
    if (!widget_)
        return NoWindow();
    // A top-level window has to be active for the keyboard focus to arrive; an embedded one takes
    // it within its parent.
    if (widget_->isWindow())
        widget_->activateWindow();
    widget_->setFocus(Qt::OtherFocusReason);
    return com::S_OK;
}

HRESULT CSkinWindow::SetForeground()
{
    if (!widget_)
        return NoWindow();
    // A hidden window is not brought up by this, yet the call succeeds.
    if (widget_->isHidden())
        return com::S_OK;
    if (widget_->isMinimized()) {
        widget_->showNormal();
        return com::S_OK;
    }
    // For an embedded window it is the top-level window around it that comes to the front.
    QWidget* top = widget_->window();
    top->raise();
    top->activateWindow();
    return com::S_OK;
}

HRESULT CSkinWindow::ScreenToClient(int32_t* x, int32_t* y)
{
    if (!x || !y)
        return com::E_POINTER;
    // Without a window the coordinates come back unchanged, and the call still succeeds.
    if (widget_) {
        const QPoint p = widget_->mapFromGlobal(QPoint(*x, *y));
        *x = p.x();
        *y = p.y();
    }
    return com::S_OK;
}

HRESULT CSkinWindow::ClientToScreen(int32_t* x, int32_t* y)
{
    if (!x || !y)
        return com::E_POINTER;
    if (widget_) {
        const QPoint p = widget_->mapToGlobal(QPoint(*x, *y));
        *x = p.x();
        *y = p.y();
    }
    return com::S_OK;
}

namespace {

// A menu as scripts see it; null until the menu answers as a dispatch object.
HRESULT MenuOut(CSkinMenu* menu, IDispatch** out)
{
    *out = nullptr;
    // QueryInterface adds the reference that the caller releases later.
    return menu->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
}

}  // namespace

HRESULT CSkinWindow::CreateSkinMenu(const BStrArg& name, IDispatch** menu)
{
    if (!name)
        return com::E_INVALIDARG;
    if (!menu)
        return com::E_POINTER;
    *menu = nullptr;
    if (!resources_)
        resources_ = com::makeObject<CSkinResources>();
    const std::string key = Utf8(*name);
    ComPtr<CSkinMenu> made;
    // Added and then looked up again under the same name, which gives a counted pointer to hand
    // out. Before Create the owner is null; MakeWidget names it later through SetMenusOwner.
    if (!resources_->AddMenu(key, widget_.data()) || !resources_->FindMenu(key, made))
        return com::E_INVALIDARG;
    return MenuOut(made.get(), menu);
}

HRESULT CSkinWindow::GetSkinMenu(const BStrArg& name, IDispatch** menu)
{
    if (!name)
        return com::E_INVALIDARG;
    if (!menu)
        return com::E_POINTER;
    *menu = nullptr;
    ComPtr<CSkinMenu> found;
    // Without resources there are no menus, so a call before Create fails like one with an unknown
    // name.
    if (!resources_ || !resources_->FindMenu(Utf8(*name), found))
        return com::E_INVALIDARG;
    return MenuOut(found.get(), menu);
}

HRESULT CSkinWindow::EnsureVisible() { return EnsureVisibleEx(com::VARIANT_FALSE); }

HRESULT CSkinWindow::EnsureVisibleEx(VARIANT_BOOL allCorners)
{
    if (!widget_ || !widget_->isWindow())
        return com::S_OK;
    const QRect now = widget_->geometry();
    const QRect fitted = allCorners ? FitAllCorners(now, platform::qt::screens()) : FitToWorkArea(now, platform::qt::screens(), false);
    // move() places the outer frame while geometry() is the client area, so only the difference is
    // applied: a client at (-30, 10) fitted to (0, 10) shifts the frame by 30 to the right. The
    // size is not changed.
    if (fitted != now)
        widget_->move(widget_->pos() + (fitted.topLeft() - now.topLeft()));
    return com::S_OK;
}

}  // namespace tn::skin
