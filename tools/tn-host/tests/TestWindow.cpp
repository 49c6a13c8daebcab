// A small window server for tn-host's window commands: a red top-level window with its
// top-left 10 x 10 corner cut away (what lies below shows there), that asks its host before it
// closes, reports dropped files and can run a modal loop over an owner.

#include "platform/Text.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Events.h"
#include "platform/com/ServerModule.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QUrl>
#include <QWidget>

namespace {

using namespace tn::com;

// Shared by server(), which hands out the class, and by Open(), whose one lock on it is never
// given back.
ComModule g_module("tn_host_test_window");

constexpr CLSID CLSID_TestWindow = guid("{5B0E7C21-6A3D-4F18-9C2E-71D40A9B3C01}");
constexpr IID DIID__ITestWindowEvents = guid("{5B0E7C21-6A3D-4F18-9C2E-71D40A9B3CE0}");

struct ITestWindow : IDispatch {
    TN_COM_INTERFACE(IDispatch, "{5B0E7C21-6A3D-4F18-9C2E-71D40A9B3CA0}");
    static const DispatchTable& table();
    // Shows the window there; CO_E_NOTINITIALIZED without an application.
    virtual HRESULT Open(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual HRESULT get_hWnd(int32_t* handle) = 0;
    // Keeps the close being asked about (from OnQueryClose) from happening.
    virtual HRESULT Cancel() = 0;
    // Until the window closes, with `owner` disabled.
    virtual HRESULT RunModal(int32_t owner) = 0;
};

// The table is built on the first call and the same one is returned afterwards. The numbers are
// dispatch ids, so each must stay unique within the table.
const DispatchTable& ITestWindow::table()
{
    static const DispatchTable t{ITestWindow::kIid, "ITestWindow", {
        method<&ITestWindow::Open>(1, "Open"),
        propGet<&ITestWindow::get_hWnd>(2, "hWnd"),
        method<&ITestWindow::Cancel>(3, "Cancel"),
        method<&ITestWindow::RunModal>(4, "RunModal"),
    }};
    return t;
}

// closing() fires ids 1 and 2 and dropped() fires id 3 as bare numbers, so a change of id or
// argument list here has to be made there too.
const DispatchTable& eventsTable()
{
    static const DispatchTable t{DIID__ITestWindowEvents, "_ITestWindowEvents", {
        event<IDispatch*>(1, "OnQueryClose"),
        event<>(2, "OnClose"),
        event<const BStrArg&, int32_t, int32_t>(3, "OnDrop"),
    }};
    return t;
}

const CoClassInfo& windowClass()
{
    static const CoClassInfo info{
        .clsid = CLSID_TestWindow,
        .name = "CTestWindow",
        .description = "CTestWindow Object",
        .progId = "TnTest.Window.1",
        .versionIndependentProgId = "TnTest.Window",
        .defaultInterface = &ITestWindow::table(),
        .sourceInterface = &eventsTable(),
    };
    return info;
}

class CTestWindow;

// The Qt side of the window. It holds a plain pointer to the COM object and no reference, so the
// object must call orphan() before it dies while the widget lives on.
class Widget final : public QWidget {
public:
    explicit Widget(CTestWindow* owner) : owner_(owner) { setAcceptDrops(true); }
    void orphan() { owner_ = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
    // The mask is rebuilt for each new size, since one left from a smaller size would clip the
    // grown window. At 200 x 100 it is the whole rectangle without the square from (0,0) to (9,9).
    void resizeEvent(QResizeEvent*) override { setMask(QRegion(rect()) - QRegion(0, 0, 10, 10)); }
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        // Qt sends dropEvent only after the drag was accepted here, so drags without URLs never
        // reach it.
        if (e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override;

private:
    CTestWindow* owner_;
};

class CTestWindow final
    : public ComObject<CTestWindow, DispatchImpl<ITestWindow>, ProvideClassInfo2Impl<&windowClass>,
                       ConnectionPointContainerImpl> {
public:
    explicit CTestWindow(ComModule& module) : ComObject(module) {}
    ~CTestWindow() override
    {
        // The last reference can go inside closing(), while the widget's closeEvent is still on
        // the stack. So the widget is cut off from this object and hidden now, and its deletion is
        // left to the event loop.
        if (widget_) {
            widget_->orphan();
            widget_->hide();
            widget_->deleteLater();
        }
    }

    HRESULT Open(int32_t x, int32_t y, int32_t width, int32_t height) override
    {
        // A plain QCoreApplication fails this test too, because widgets need a QApplication.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return CO_E_NOTINITIALIZED;
        // A second Open moves and shows the existing widget. The QPointer turns null if Qt has
        // deleted it, and then a new one is made.
        if (!widget_) {
            // Widgets of this library may outlive every object: it stays loaded.
            static const bool locked = (g_module.lock(), true);
            (void)locked;
            widget_ = new Widget(this);
        }
        widget_->setGeometry(x, y, width, height);
        widget_->show();
        return S_OK;
    }
    HRESULT get_hWnd(int32_t* handle) override
    {
        if (!handle)
            return E_POINTER;
        *handle = widget_ ? int32_t(uint32_t(widget_->winId())) : 0;
        return S_OK;
    }
    // Counts only while OnQueryClose is being handled: closing() clears the flag just before it
    // asks, so an earlier call has no effect.
    HRESULT Cancel() override
    {
        cancelled_ = true;
        return S_OK;
    }
    // Blocks in a nested event loop until closing() ends it. It refuses when no window is visible,
    // as no close could then end the loop, and when a loop already runs, as modal_ holds just one.
    HRESULT RunModal(int32_t owner) override
    {
        if (!widget_ || !widget_->isVisible() || modal_)
            return E_UNEXPECTED;
        // QWidget::find knows only widgets of this process; for another handle the pointer stays
        // null and nothing is disabled. The QPointer also covers an owner destroyed while the loop
        // runs.
        QPointer<QWidget> ownerWidget = owner ? QWidget::find(WId(uint32_t(owner))) : nullptr;
        if (ownerWidget)
            ownerWidget->setEnabled(false);
        // Handlers run inside the loop and may drop the host's last reference; this one keeps
        // modal_ and the members valid until the return.
        ComPtr<CTestWindow> self(this);
        QEventLoop loop;
        modal_ = &loop;
        loop.exec();
        modal_ = nullptr;
        if (ownerWidget)
            ownerWidget->setEnabled(true);
        return S_OK;
    }

    // True when the window may close.
    bool closing()
    {
        ComPtr<CTestWindow> self(this);  // a handler may drop the host's reference
        cancelled_ = false;
        events_.fire(1, {Variant(static_cast<IDispatch*>(this))});
        if (cancelled_)
            return false;
        // OnClose comes before closeEvent accepts, so the window still exists while its handlers
        // run. The modal loop is told to quit only after them.
        events_.fire(2, {});
        if (modal_)
            modal_->quit();
        return true;
    }
    void dropped(const BStr& files, QPoint at) { events_.fire(3, {Variant(files), Variant(at.x()), Variant(at.y())}); }

private:
    QPointer<Widget> widget_;
    QEventLoop* modal_ = nullptr;
    bool cancelled_ = false;
    ConnectionPoint events_{*this, eventsTable()};
};

// An orphaned widget has nobody to ask and closes at once. owner_ is not touched after closing()
// returns, since the object may be gone by then.
void Widget::closeEvent(QCloseEvent* e)
{
    if (owner_ && !owner_->closing())
        e->ignore();
    else
        e->accept();
}

// Joins the local paths with '|', so /a.mp3 and /b.mp3 arrive as "/a.mp3|/b.mp3", with the drop
// point in widget coordinates.
void Widget::dropEvent(QDropEvent* e)
{
    BStr files;
    for (const QUrl& url : e->mimeData()->urls()) {
        if (!files.empty())
            files += u'|';
        const QString path = url.toLocalFile();
        files.append(reinterpret_cast<const char16_t*>(path.utf16()), size_t(path.size()));
    }
    e->acceptProposedAction();
    if (owner_)
        owner_->dropped(files, e->position().toPoint());
}

InprocServer& server()
{
    static InprocServer s(g_module, {{&windowClass(), &createObject<CTestWindow>}});
    return s;
}

}  // namespace

TN_COM_EXPORT_INPROC_SERVER(server())
