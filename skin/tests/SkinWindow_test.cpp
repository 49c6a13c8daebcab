// The skin window object: Create and its errors, placement, the modal loop, the close path
// and its events, painting, the shape and transparency, on Qt's offscreen platform.

#include "platform/qt/tests/QtApp.h"
#include "platform/Text.h"
#include "platform/com/Module.h"
#include "platform/Net.h"
#include "platform/qt/WindowTimer.h"
#include "skin/CSkinWindow.h"
#include "skin/elements/Keys.h"
#include "skin/SkinEventObjects.h"
#include "skin/SkinPlacement.h"
#include "skin/SkinRegion.h"
#include "skin/elements/CSkinRect.h"
#include "skin/resources/tests/SkinFixtures.h"
#include "skin/tests/SkinTestCalls.h"
#include "tools/testkit/TestKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

namespace tn::skin {
namespace {

using com::ComPtr;
using com::DISPPARAMS;
using com::Variant;

// Widgets need the one application object to exist first. The fixture runs this in SetUp, and the
// fixture's own members, the window object among them, are built before that, so constructing a
// CSkinWindow must not depend on it.
void EnsureApp() { platform::testing::qtApp(); }

using Sink = testing::EventSink;

// Connects the sink to the window's event point. The ASSERT macros return only from this helper,
// so a failed connection is reported and the calling test still runs on. Tests that want the
// creation event have to call it before Create, since ONCREATE is raised inside Create.
void Advise(CSkinWindow& window, Sink& sink)
{
    ComPtr<com::IConnectionPoint> point;
    ASSERT_EQ(window.FindConnectionPoint(IID__ISkinWindowEvents, point.put()), com::S_OK);
    com::DWORD cookie = 0;
    // The cookie is dropped because no test here disconnects a sink. The connection lasts as long
    // as the window's side keeps it.
    ASSERT_EQ(point->Advise(static_cast<IDispatch*>(&sink), &cookie), com::S_OK);
}

// Works on its own copy, so the sink's record stays whole for later counts. Tests strip the move
// events with it and can then compare the exact order of the rest: {ONCREATE, MOVE, QUERYCLOSE}
// without MOVE gives {ONCREATE, QUERYCLOSE}.
std::vector<DISPID> Without(std::vector<DISPID> events, DISPID id)
{
    events.erase(std::remove(events.begin(), events.end(), id), events.end());
    return events;
}

using testing::Settle;

// Builds a skin of one window. The attributes go into the window tag as written, and `frame` is
// the window's whole body, which is how the menu tests pass a head in front of the frame. The root
// tag has to stay lower case: an upper-case one is refused as no skin file.
std::string Skin(const std::string& windowAttrs, const std::string& frame = R"(<frame bgcolor="10,20,30"/>)")
{
    return "<tnskin><window " + windowAttrs + ">" + frame + "</window></tnskin>";
}

// Gives each test a fresh window object, a sink for its events and a temporary resource folder,
// and checks at the end that nothing stayed alive. Tests may swap `window` for a new object or set
// it to null; TearDown copes with both.
class Window : public ::testing::Test {
protected:
    void SetUp() override { EnsureApp(); }
    // The order matters: close the window while it is still referenced, let Qt run its deferred
    // deletes, drop the references, and let Qt settle again for whatever those releases posted.
    // Counting objects any earlier could find some that are merely waiting for the event loop.
    void TearDown() override
    {
        // The widget is null before Create and again after a finished close. Calling Close then
        // would only answer SKIN_E_NOTCREATED and leave an error record behind.
        if (window && window->Widget())
            window->Close();
        Settle();
        window = nullptr;
        sink = nullptr;
        Settle();
        // A failed member may have left its error object with this thread. Clearing it keeps that
        // object out of the count below.
        com::SetErrorInfo(nullptr);
        const com::ModuleCounts counts = com::processModuleCounts();
        EXPECT_EQ(counts.objects, 0) << counts.busy;
        EXPECT_EQ(counts.locks, 0) << counts.busy;
    }
    // Runs Create with the fixture's resource path and a skin given as text. `optional` holds the
    // trailing arguments by position, and a test lists only as many as it needs: the first is
    // modal, the second visible, the fifth the width.
    HRESULT Create(const std::string& xml, const char16_t* name = u"", int32_t parent = 0,
                   std::vector<Variant> optional = {})
    {
        // Pads the list to the seven trailing arguments Create takes. A list of one,
        // {Variant(true)}, becomes a modal flag followed by six missing values.
        optional.resize(7, Variant::missing());
        return window->Create(Variant(platform::utf8ToUtf16(xml).value()), BStr(base), BStr(name), parent,
                              optional[0], optional[1], optional[2], optional[3], optional[4], optional[5], optional[6]);
    }
    // Reads the error record the last failing member left for this thread. Call it straight after
    // the failure, before another member can replace the record.
    static com::ErrorRecord LastError()
    {
        ComPtr<com::IErrorInfo> info;
        com::GetErrorInfo(info.put());
        return com::readErrorInfo(info.get());
    }
    // Paints the window into an image by calling PaintWindow directly, with no paint event, so a
    // test decides when a paint happens and can count the background redraws it causes.
    QImage Paint()
    {
        QWidget* w = window->Widget();
        QImage image(w->size(), QImage::Format_RGB32);
        // White shows up any pixel the window leaves unpainted, where a new QImage would hold
        // undefined data.
        image.fill(Qt::white);
        QPainter p(&image);
        window->PaintWindow(p, w->rect());
        return image;
    }

    // These members are built in the order they stand, and `base` reads `dir`, so `dir` has to
    // stay first. The folder is also removed last, after the window that was given its path.
    testkit::TempDir dir{"skin-window"};
    std::u16string base = platform::utf8ToUtf16(dir.path().string() + "/").value();
    ComPtr<CSkinWindow> window = com::makeObject<CSkinWindow>();
    // Answers only the window's event interface, besides the common ones, as a real handler object
    // would. AdviseMenu changes that interface before it connects a sink to a menu.
    ComPtr<Sink> sink = com::makeObject<Sink>(IID__ISkinWindowEvents);
};

// All cases run on the same window object: a failed Create must leave it without a widget and
// ready for another try. The font read by the fourth case is still found after the fifth has
// failed, so a skin that does not parse leaves the earlier resources alone.
TEST_F(Window, CreateReportsEachFaultOfTheSkin)
{
    struct Case {
        std::string xml;
        const char16_t* name;
        HRESULT result;
        std::u16string text;
    };
    const Case cases[] = {
        {"<TNSKIN><window><frame/></window></TNSKIN>", u"", SKIN_E_LOADFAILED, u"스킨파일이 아닙니다."},
        {Skin("name=\"main\""), u"Main", SKIN_E_NOWINDOW, u"스킨파일에 Main 스킨창 설정내용이 없습니다."},
        {"<tnskin><window><frame/></window></tnskin>", u"main", SKIN_E_NOWINDOW, u"스킨파일에 main 스킨창 설정내용이 없습니다."},
        {"<tnskin><window><head><font name=\"f\" size=\"9\"/></head></window></tnskin>", u"", SKIN_E_NOFRAME,
         u"스킨파일에 Frame 태그가 없습니다."},
        {"<tnskin>\n<window>\n<frame>\n</window></tnskin>", u"", SKIN_E_LOADFAILED, u"스킨파일 에러(4번째 줄) : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(Create(c.xml, c.name), c.result);
        const com::ErrorRecord e = LastError();
        // Only the start of the description is compared, because after the fixed text the parse
        // error goes on with details of its own.
        EXPECT_EQ(e.description.substr(0, c.text.size()), c.text);
        EXPECT_EQ(e.source, u"TavenoraSkin.SkinWindow.1");
        EXPECT_EQ(e.guid, ISkinWindow::kIid);
        EXPECT_EQ(window->Widget(), nullptr);
    }
    // A head was read before the frame was missed.
    EXPECT_NE(window->Resources()->FindFontDef("f"), nullptr);

    // The skin itself is good here, so only the missing folder can make Create fail.
    base = u"/nonexistent/skin/";
    EXPECT_EQ(Create(Skin("")), SKIN_E_RESOURCEPATH);
    EXPECT_EQ(LastError().description, u"리소스 경로를 찾을 수 없습니다.");
}

// When the resource path names a module instead of a folder, a skin given as a number is looked up
// among that module's resources. The number may have blanks around it: " 100 " finds resource 100.
TEST_F(Window, ASkinFromTheModulesNumberedResource)
{
    const std::filesystem::path module = dir / "skins.dll";
    testkit::writeFile(module, testing::ModuleFixture(Skin("width=\"64\" height=\"32\"")));
    base = module.u16string();
    ASSERT_EQ(window->Create(Variant(u" 100 "), BStr(base), BStr(u""), 0, Variant::missing(), Variant::missing(),
                             Variant::missing(), Variant::missing(), Variant::missing(), Variant::missing(),
                             Variant::missing()),
              com::S_OK);
    EXPECT_EQ(window->Widget()->size(), QSize(64, 32));
    window->Close();
    // Resource 12 is a picture, and 99 is none (nor a file beside the module).
    for (const char16_t* name : {u"12", u"99"}) {
        // A new object for each name, so neither the closed window nor the failure before it can
        // influence the result.
        window = com::makeObject<CSkinWindow>();
        EXPECT_EQ(window->Create(Variant(name), BStr(base), BStr(u""), 0, Variant::missing(), Variant::missing(),
                                 Variant::missing(), Variant::missing(), Variant::missing(), Variant::missing(),
                                 Variant::missing()),
                  SKIN_E_LOADFAILED);
    }
}

// Covers the calls made at the wrong time: Close with no window, a second Create on a living one,
// and a child window whose parent cannot be found. Each gives an error code and a message or
// leaves the existing window as it was.
TEST_F(Window, CloseBeforeCreateAndCreateTwice)
{
    EXPECT_EQ(window->Close(), SKIN_E_NOTCREATED);
    EXPECT_EQ(LastError().description, u"스킨창이 아직 생성되지 않아 해당 기능을 사용할 수 없습니다.");
    VARIANT_BOOL closed = com::VARIANT_FALSE;
    EXPECT_EQ(window->get_closed(&closed), com::S_OK);
    // `closed` means that there is no window now, so it is true before the first Create as well as
    // after a close.
    EXPECT_TRUE(closed);

    // With an empty name the first window of the file is taken, here "one".
    ASSERT_EQ(Create("<tnskin><window name=\"one\"><frame/></window><window name=\"two\"><frame/></window></tnskin>"), com::S_OK);
    BStr name;
    window->get_name(&name);
    EXPECT_EQ(name, u"one");
    QWidget* first = window->Widget();
    ASSERT_NE(first, nullptr);
    // A second Create while the window lives leaves it alone.
    EXPECT_EQ(Create(Skin("")), SKIN_E_CREATEFAILED);
    EXPECT_EQ(LastError().description, u"스킨창을 생성할 수 없습니다.");
    EXPECT_EQ(window->Widget(), first);

    // A child window needs a parent of this process.
    ComPtr<CSkinWindow> child = com::makeObject<CSkinWindow>();
    // 12345 is no window handle of this process. A child window cannot do without its parent, so
    // Create fails instead of opening it as a top-level window.
    EXPECT_EQ(child->Create(Variant(u"<tnskin><window type=\"child\"><frame/></window></tnskin>"), BStr(base), BStr(u""),
                            12345, Variant::missing(), Variant::missing(), Variant::missing(), Variant::missing(),
                            Variant::missing(), Variant::missing(), Variant::missing()),
              SKIN_E_CREATEFAILED);
}

// A width passed to Create beats the skin's own, except when the skin says the window is not
// resizable: 300 with resizable="false" stays 300, while a resizable 300, or no width at all,
// becomes the 500 passed in.
TEST_F(Window, SizeRuleAndUnsetSizeIsTheFramesMinimum)
{
    struct Case {
        std::string attrs;
        int width;
    };
    for (const Case& c : {Case{"width=\"300\" resizable=\"false\"", 300}, Case{"width=\"300\"", 500}, Case{"", 500}}) {
        SCOPED_TRACE(c.attrs);
        window = com::makeObject<CSkinWindow>();
        // The second optional argument keeps the window hidden, and the fifth is the width.
        ASSERT_EQ(Create(Skin(c.attrs), u"", 0, {Variant::missing(), Variant(false), Variant::missing(), Variant::missing(), Variant(500)}),
                  com::S_OK);
        EXPECT_EQ(window->Widget()->width(), c.width);
        EXPECT_FALSE(window->Widget()->isVisible());
        window->Close();
        Settle();
    }
    window = com::makeObject<CSkinWindow>();
    // With no size from the skin or the caller, the frame's minimum decides: a 40 x 30 child
    // inside a margin of 5 on each side gives 50 x 40.
    ASSERT_EQ(Create(Skin("", R"(<frame margin="5"><frame width="40" height="30"/></frame>)")), com::S_OK);
    EXPECT_EQ(window->Widget()->size(), QSize(50, 40));
}

// Checks the placement arithmetic against made-up monitors, with no window involved, so the
// results do not depend on the machine the tests run on.
TEST(Placement, CentresAndKeepsWindowsOnAWorkArea)
{
    // Each entry is a monitor's full area, its work area and whether it is the primary one. The
    // first loses 30 px at the top, the second 40 px at the bottom. The nearest work area to x =
    // 3000 is the second, and centring 200 x 100 there gives 1000 + (800 - 200) / 2 = 1300 and
    // (560 - 100) / 2 = 230.
    const platform::qt::FakeScreens two({{QRect(0, 0, 1000, 800), QRect(0, 30, 1000, 770), true},
                                         {QRect(1000, 0, 800, 600), QRect(1000, 0, 800, 560)}});
    // Centred on the reference, pulled down below the panel.
    EXPECT_EQ(PlacePopup(std::nullopt, std::nullopt, QSize(200, 100), QRect(0, 0, 1000, 800), two), QRect(400, 350, 200, 100));
    // With both coordinates given, the reference rectangle is not needed and may be empty. The y
    // of 10 lies above the work area, which starts at 30, so the window moves down to 30 and keeps
    // its x.
    EXPECT_EQ(PlacePopup(100, 10, QSize(200, 100), QRect(), two), QRect(100, 30, 200, 100));
    // Negative positions start at 0.
    EXPECT_EQ(PlacePopup(-50, std::nullopt, QSize(200, 100), QRect(0, 0, 100, 100), two).left(), 0);
    // Off every monitor: centred on the nearest work area; too wide: its left edge.
    EXPECT_EQ(FitToWorkArea(QRect(3000, 100, 200, 100), two, true), QRect(1300, 230, 200, 100));
    // At 900 the window is wider than the 800 px work area, so its left edge goes to 1000 and the
    // right side hangs over. Without centring, the y of 100 stays.
    EXPECT_EQ(FitToWorkArea(QRect(3000, 100, 900, 100), two, false), QRect(1000, 100, 900, 100));
    // With no monitors at all, the window keeps its size and goes to the origin.
    EXPECT_EQ(FitToWorkArea(QRect(3000, 100, 200, 100), platform::qt::FakeScreens(), true), QRect(0, 0, 200, 100));
}

// A modal Create returns only when its window is gone, so all that happens while the window is
// open has to be driven from inside: the creation event arms a timer, and that timer fires in the
// modal loop.
TEST_F(Window, ModalLoopDisablesTheOwnerUntilClosed)
{
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    QWidget other;
    other.show();
    Advise(*window, *sink);
    bool ownerDisabled = false, otherEnabled = false;
    sink->react = [&](DISPID id, DISPPARAMS*) {
        if (id == DISPID_SKIN_WINDOW_ONCREATE)
            QTimer::singleShot(10, [&] {
                // Only the owner may be disabled, not the application's other windows. Both states
                // are stored here because the owner is enabled again by the time Create returns.
                ownerDisabled = !owner.isEnabled();
                otherEnabled = other.isEnabled();
                EXPECT_TRUE(window->Modal());
                window->Close();
            });
    };
    // The local flags are written by the timer during this call, so they can be checked as soon as
    // it returns. The owner is passed by its window id.
    ASSERT_EQ(Create(Skin(""), u"", int32_t(owner.winId()), {Variant(true)}), com::S_OK);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(otherEnabled);
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(window->Widget(), nullptr);
    EXPECT_EQ(Without(sink->events, DISPID_SKIN_WINDOW_MOVE),
              (std::vector<DISPID>{DISPID_SKIN_WINDOW_ONCREATE, DISPID_SKIN_WINDOW_QUERYCLOSE, DISPID_SKIN_WINDOW_ONCLOSE}));
}

// Before the application's quit below: Qt's loops of this thread stay ended after it.
TEST_F(Window, TabEnterAndEscInTheModalLoop)
{
    // In the modal loop the window treats some keys as a dialog does: Tab moves the focus to the
    // next control, Return raises ONOK and Escape raises ONCANCEL.
    Advise(*window, *sink);
    QWidget* first = nullptr;
    QWidget* second = nullptr;
    QWidget* focusAfterTab = nullptr;
    sink->react = [&](DISPID id, DISPPARAMS*) {
        if (id != DISPID_SKIN_WINDOW_ONCREATE)
            return;
        // The window's widget is the parent of both fields and deletes them with itself. After
        // Create returns, their addresses are only compared and no longer used as widgets.
        first = new QLineEdit(window->Widget());
        second = new QLineEdit(window->Widget());
        // At the first events the window takes, before its modal loop runs.
        QTimer::singleShot(0, [&] {
            QWidget* w = window->Widget();
            w->activateWindow();
            first->setFocus();
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(first, &tab);
            focusAfterTab = w->focusWidget();
            for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                // Sent to the window itself, not to a field, so that no edit control takes the key
                // first.
                QApplication::sendEvent(w, &press);
            }
            window->Close();
        });
    };
    ASSERT_EQ(Create(Skin("width=\"100\" height=\"40\""), u"", 0, {Variant(true)}), com::S_OK);
    EXPECT_EQ(focusAfterTab, second);
    EXPECT_EQ(sink->Count(DISPID_SKIN_WINDOW_ONOK), 1);
    EXPECT_EQ(sink->Count(DISPID_SKIN_WINDOW_ONCANCEL), 1);
}

// A quit of the application during a modal Create has to end the modal loop and then the host's
// own loop too. If the modal loop swallowed the quit, exec below would run on until the
// three-second timer sets `late`.
TEST_F(Window, TheApplicationsQuitEndsTheModalLoopAndStaysInForce)
{
    Advise(*window, *sink);
    // Starts as a failure, so a Create that never returned, or never ran, cannot look like
    // success.
    HRESULT created = com::E_FAIL;
    bool late = false;
    // The host's loop runs the modal Create; its quit ends both loops.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(10, [] { QCoreApplication::quit(); });
        created = Create(Skin(""), u"", 0, {Variant(true)});
    });
    // The guard cancels it with the test: it must not fire into a later one.
    QObject guard;
    QTimer::singleShot(3000, &guard, [&] {
        late = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_EQ(created, com::S_OK);
    EXPECT_FALSE(late);
    EXPECT_EQ(window->Widget(), nullptr);
    // The window goes away on this path without QUERYCLOSE or ONCLOSE; only its creation was
    // heard.
    EXPECT_EQ(Without(sink->events, DISPID_SKIN_WINDOW_MOVE), (std::vector<DISPID>{DISPID_SKIN_WINDOW_ONCREATE}));
}

// The handler removes the very element whose click is being reported, so the window must not rely
// on that element still being in the tree once the event returns.
TEST_F(Window, AClickHandlerMayRemoveItsOwnElement)
{
    Advise(*window, *sink);
    sink->react = [&](DISPID id, DISPPARAMS*) {
        if (id == DISPID_SKIN_WINDOW_ONELEMENTCLICK)
            window->RootFrame()->RemoveChild(Variant(0), Variant::missing());
    };
    ASSERT_EQ(Create(Skin(R"(width="40" height="40")", R"(<frame><frame name="x"/></frame>)")), com::S_OK);
    // In HandleMouse 0 is a press, 1 a release and 3 a move, with the point relative to the
    // window. A click needs the press and the release on the same element.
    window->HandleMouse(0, QPoint(5, 5), Qt::LeftButton);
    window->HandleMouse(1, QPoint(5, 5), Qt::LeftButton);
    EXPECT_TRUE(window->RootFrame()->Children().empty());
    EXPECT_EQ(sink->Count(DISPID_SKIN_WINDOW_ONELEMENTCLICK), 1);
}

// Two sinks are connected, and they are called in the order they were connected. The first close
// is cancelled by the first sink; the second goes through although that sink fails in ONCLOSE.
TEST_F(Window, CancelCloseKeepsItOpenAndAFailingSinkStillCloses)
{
    Advise(*window, *sink);
    ComPtr<Sink> second = com::makeObject<Sink>(IID__ISkinWindowEvents);
    Advise(*window, *second);
    bool cancel = true;
    sink->react = [&](DISPID id, DISPPARAMS* params) {
        // The event's argument is an object the handler calls back into. The close path looks at
        // it after the sinks have run, so cancelling is a matter of marking it here.
        if (id == DISPID_SKIN_WINDOW_QUERYCLOSE && cancel)
            static_cast<ISkinQueryCloseParam*>(params->rgvarg[0].dispatchVal())->CancelClose();
    };
    ASSERT_EQ(Create(Skin("")), com::S_OK);
    window->Close();
    Settle();
    EXPECT_NE(window->Widget(), nullptr);
    EXPECT_EQ(sink->Count(DISPID_SKIN_WINDOW_ONCLOSE), 0);

    cancel = false;
    // The sink now reports an exception from ONCLOSE. That ends the round of sinks for this event
    // but does not stop the window from closing.
    sink->failClose = true;
    window->Close();
    Settle();
    EXPECT_EQ(window->Widget(), nullptr);
    // One query for each Close call, and a single ONCLOSE, from the close that was not cancelled.
    EXPECT_EQ(sink->Count(DISPID_SKIN_WINDOW_QUERYCLOSE), 2);
    EXPECT_EQ(sink->Count(DISPID_SKIN_WINDOW_ONCLOSE), 1);
    // The first sink failed: the second got no OnClose.
    EXPECT_EQ(second->Count(DISPID_SKIN_WINDOW_ONCLOSE), 0);
    EXPECT_EQ(second->Count(DISPID_SKIN_WINDOW_QUERYCLOSE), 2);
}

// An open non-modal window keeps its own object alive, so a host may drop its reference and the
// window stays on screen. Closing the widget releases the object, and TearDown then checks that
// nothing is left.
TEST_F(Window, ANonModalWindowOutlivesTheHostsReferences)
{
    ASSERT_EQ(Create(Skin("")), com::S_OK);
    // A QPointer turns null when the widget is destroyed, which is the only way to watch it once
    // the reference to the window object is given up.
    QPointer<QWidget> widget = window->Widget();
    window = nullptr;
    Settle();
    ASSERT_TRUE(widget);
    EXPECT_GT(com::processModuleCounts().objects, 0);
    // The window manager's close runs the same path.
    widget->close();
    Settle();
    EXPECT_FALSE(widget);
}

// The search starts at the root frame and counts matches from zero. The root is itself called "a",
// so index 1 is the inner "a", and index 2 finds nothing: the answer is S_FALSE and the out
// pointer is cleared.
TEST_F(Window, FindsElementsByName)
{
    ASSERT_EQ(Create(Skin("", R"(<frame name="a"><frame name="b"/><frame name="a"/></frame>)")), com::S_OK);
    ComPtr<IDispatch> found;
    EXPECT_EQ(window->FindElement(BStr(u"a"), Variant(1), found.put()), com::S_OK);
    // Both sides are the element's own IDispatch, so comparing the addresses proves that it is the
    // same object.
    EXPECT_EQ(found.get(), static_cast<IDispatch*>(window->RootFrame()->Children()[1]->Own()));
    EXPECT_EQ(window->FindElement(BStr(u"a"), Variant(2), found.put()), com::S_FALSE);
    EXPECT_FALSE(found);
    EXPECT_EQ(window->FindElement(std::nullopt, Variant::missing(), found.put()), com::E_POINTER);
    ComPtr<IDispatch> all;
    ASSERT_EQ(window->FindElements(BStr(u"a"), all.put()), com::S_OK);
    int32_t count = 0;
    static_cast<ISkinElements*>(all.get())->get_Count(&count);
    EXPECT_EQ(count, 2);
}

// Right and bottom are edges, not the last pixel inside. Setting the width keeps the left edge and
// moves the right one: 5 + 10 = 15.
TEST(SkinRect, EdgesWidthAndEmpty)
{
    ComPtr<CSkinRect> r = CSkinRect::Make(QRect(5, 5, 15, 15));
    EXPECT_EQ(r->put_width(10), com::S_OK);
    int32_t right = 0;
    r->get_right(&right);
    EXPECT_EQ(right, 15);
    // Left and right are both 5, so the rectangle has no width and counts as empty although it is
    // 15 high.
    r->SetValues(5, 5, 5, 20);
    VARIANT_BOOL empty = com::VARIANT_FALSE;
    r->get_empty(&empty);
    EXPECT_TRUE(empty);
    EXPECT_EQ(r->get_left(nullptr), com::E_INVALIDARG);
    r->OffsetRect(0, 10);
    int32_t top = 0;
    r->get_top(&top);
    EXPECT_EQ(top, 15);
    r = nullptr;

    // The second word packs three values. 0x00010000 | 0x80000000 | 0x0004 is 0x80010004: the high
    // half 0x8001 splits into device 0x8000 and command 1, and the low half holds the key state 4.
    ComPtr<CSkinAppCommand> command = com::makeObject<CSkinAppCommand>(7, 0x00010000u | 0x8000u << 16 | 0x0004u);
    uint32_t value = 0;
    command->get_command(&value);
    EXPECT_EQ(value, 1u);
    command->get_device(&value);
    EXPECT_EQ(value, 0x8000u);
    command->get_keys(&value);
    EXPECT_EQ(value, 4u);
    // A command can be marked as processed but not unmarked, so one handler cannot take back what
    // another has kept.
    EXPECT_EQ(command->put_processed(com::VARIANT_FALSE), com::E_INVALIDARG);
    EXPECT_EQ(command->put_processed(com::VARIANT_TRUE), com::S_OK);
    EXPECT_TRUE(command->Processed());
}

// The window keeps its drawn background and redraws it only when something it depends on has
// changed. Each step below changes one such thing and expects the count to rise by exactly one, or
// not at all where nothing changed.
TEST_F(Window, PaintsTheBackgroundOnceUntilItGoesStale)
{
    ASSERT_EQ(Create(Skin("width=\"40\" height=\"30\"", R"(<frame bgcolor="255,0,0"><frame height="10" bgcolor="0,0,255"/><frame/></frame>)")), com::S_OK);
    QImage image = Paint();
    // Pixels read as 0xAARRGGBB, and this image format has full alpha. Row 5 lies in the blue
    // strip, which is 10 high; row 20 lies in the second child, which has no colour of its own, so
    // the root's red shows through.
    EXPECT_EQ(image.pixel(5, 5), 0xFF0000FFu);
    EXPECT_EQ(image.pixel(5, 20), 0xFFFF0000u);
    EXPECT_EQ(window->BackgroundPaints(), 1);
    Paint();
    EXPECT_EQ(window->BackgroundPaints(), 1);
    window->Widget()->resize(50, 30);
    Paint();
    EXPECT_EQ(window->BackgroundPaints(), 2);
    window->ResetCache();
    Paint();
    EXPECT_EQ(window->BackgroundPaints(), 3);
    window->put_autoRegion(com::VARIANT_TRUE);
    Paint();
    EXPECT_EQ(window->BackgroundPaints(), 4);
    window->put_outsideColor(Variant(u"1,2,3"));
    Paint();
    EXPECT_EQ(window->BackgroundPaints(), 5);
    // The same colour again keeps the picture.
    window->put_outsideColor(Variant(u"1,2,3"));
    Paint();
    EXPECT_EQ(window->BackgroundPaints(), 5);
    // A frame's colour set by a script redraws it.
    IDispatch* top = window->RootFrame()->Children()[0]->Own();
    // Own() gives the element as IDispatch, and the casts go back down through ISkinElement to
    // ISkinFrame. That holds only because this child is known to be a frame.
    static_cast<ISkinFrame*>(static_cast<ISkinElement*>(top))->put_bgcolor(Variant(u"0,255,0"));
    image = Paint();
    EXPECT_EQ(window->BackgroundPaints(), 6);
    EXPECT_EQ(image.pixel(5, 5), 0xFF00FF00u);
}

// On each row only the runs of the outside colour that touch the left or right edge are cut. In
// the grid below, row 0 keeps columns 1 to 4, row 1 keeps all six because its two outside pixels
// are in the middle, row 2 keeps nothing and row 3 everything.
TEST(Region, CutsEdgeRunsAndKeepsHoles)
{
    // 6 x 4: "o" outside colour, "x" inside.
    const char* rows[] = {"oxxxxo", "xxooxx", "oooooo", "xxxxxx"};
    QImage image(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixel(x, y, rows[y][x] == 'o' ? 0xFFFF00FF : 0xFF000000);
    const std::optional<QRegion> region = RegionFromBackground(image, 0xFFFF00FF);
    ASSERT_TRUE(region);
    QRegion expected;
    expected += QRect(1, 0, 4, 1);
    expected += QRect(0, 1, 6, 1);  // the hole stays
    expected += QRect(0, 3, 6, 1);
    EXPECT_EQ(*region, expected);
    image.fill(0xFF000000);
    // An image without the outside colour gives no region at all, not a full one, so the caller
    // can leave the window unshaped.
    EXPECT_FALSE(RegionFromBackground(image, 0xFFFF00FF));
    // A transparency of 50 in 100 is 127.5 of 255, and the fraction is dropped. Values outside the
    // range, such as -1 or 1000, give a fully opaque 255.
    EXPECT_EQ(AlphaOfTransparency(50), 127);
    EXPECT_EQ(AlphaOfTransparency(0), 0);
    EXPECT_EQ(AlphaOfTransparency(-1), 255);
    EXPECT_EQ(AlphaOfTransparency(1000), 255);
}

// The skin sets no outsideColor, and its 255,0,255 border is cut all the same. The margin of 2
// leaves 16 x 16 of the 20 x 20 window, starting at 2,2.
TEST_F(Window, ShapeFollowsTheBackgroundAndIsSetOnlyWhenItChanges)
{
    ASSERT_EQ(Create(Skin("ncArea=\"false\" autoRegion=\"true\" width=\"20\" height=\"20\"",
                          R"(<frame bgcolor="255,0,255"><frame margin="2"><frame bgcolor="9,9,9"/></frame></frame>)")),
              com::S_OK);
    Paint();
    EXPECT_EQ(window->RegionSets(), 1);
    EXPECT_EQ(window->Widget()->mask(), QRegion(2, 2, 16, 16));
    // The background is drawn anew, but the shape that comes out of it is the same, so it is not
    // handed to the window a second time.
    window->ResetCache();
    Paint();
    EXPECT_EQ(window->RegionSets(), 1);
}

TEST_F(Window, TransparencyAndAutoSize)
{
    ASSERT_EQ(Create(Skin("transparent=\"true\" transparency=\"50\" autoSize=\"true\" width=\"20\" height=\"20\"",
                          R"(<frame><frame name="grow" height="10"/></frame>)")),
              com::S_OK);
    // A transparency of 50 becomes an alpha of 127, and the opacity is that over 255. The
    // tolerance covers any rounding when the value is stored.
    EXPECT_NEAR(window->Widget()->windowOpacity(), 127 / 255.0, 0.01);
    int32_t t = 0;
    EXPECT_EQ(window->get_transparency(&t), com::S_OK);
    EXPECT_EQ(t, 50);
    window->put_transparent(com::VARIANT_FALSE);
    // The 7 is a marker: S_FALSE has to come with the out value left as it was.
    t = 7;
    EXPECT_EQ(window->get_transparency(&t), com::S_FALSE);
    EXPECT_EQ(t, 7);

    // A child that needs more than the client area asks for room; the window grows on the
    // auto-size tick, not at once.
    CSkinElementBase* grow = window->RootFrame()->Children()[0];
    static_cast<ISkinElement*>(grow->Own())->put_height(Variant(60));
    EXPECT_EQ(window->Widget()->height(), 20);
    const int pending = window->AutoSizeTimer();
    ASSERT_NE(pending, 0);
    // The pending timer's id is sent by hand, so the test need not wait for the real interval. The
    // window has to recognise the id as its auto-size timer, grow from 20 to the 60 the child asks
    // for, and clear the id.
    QTimerEvent tick(pending);
    QCoreApplication::sendEvent(window->Widget(), &tick);
    EXPECT_EQ(window->Widget()->height(), 60);
    EXPECT_EQ(window->AutoSizeTimer(), 0);
}

// An element can act as a part of the window frame. Clicking the one marked HTCLOSE raises the
// ordinary click event first and only then starts the close path, with its query and its ONCLOSE.
TEST_F(Window, EventsCarryTheWindowAndTheClickedElement)
{
    Advise(*window, *sink);
    IDispatch* clicked = nullptr;
    sink->react = [&](DISPID id, DISPPARAMS* params) {
        if (id == DISPID_SKIN_WINDOW_ONELEMENTCLICK)
            clicked = params->rgvarg[0].dispatchVal();
    };
    ASSERT_EQ(Create(Skin("width=\"40\" height=\"40\"", R"(<frame><frame name="x" simulateNC="HTCLOSE"/></frame>)")), com::S_OK);
    window->HandleMouse(0, QPoint(5, 5), Qt::LeftButton);
    window->HandleMouse(1, QPoint(5, 5), Qt::LeftButton);
    // Compared before Settle, while the element tree is still there to compare with.
    EXPECT_EQ(clicked, static_cast<IDispatch*>(window->RootFrame()->Children()[0]->Own()));
    Settle();
    // The close button closed the window after the click event.
    EXPECT_EQ(window->Widget(), nullptr);
    EXPECT_EQ(Without(sink->events, DISPID_SKIN_WINDOW_MOVE), (std::vector<DISPID>{DISPID_SKIN_WINDOW_ONCREATE, DISPID_SKIN_WINDOW_LBUTTONDOWN,
                                                 DISPID_SKIN_WINDOW_ONELEMENTCLICK, DISPID_SKIN_WINDOW_QUERYCLOSE,
                                                 DISPID_SKIN_WINDOW_ONCLOSE}));
}

// Runs the window's own move and size logic, which a skin without system borders relies on. The
// points are relative to the window, and `w->geometry()` shows what the drag made of them.
TEST_F(Window, CaptionDragsRaiseMovingAndBorderDragsKeepTheMinimumSize)
{
    Advise(*window, *sink);
    sink->react = [&](DISPID id, DISPPARAMS* params) {
        // The MOVING argument is the rectangle the window is about to take. A handler changes it
        // in place, and the window uses it after the event.
        if (id == DISPID_SKIN_WINDOW_MOVING)
            static_cast<CSkinRect*>(static_cast<ISkinRect*>(params->rgvarg[0].dispatchVal()))->OffsetRect(0, 10);
    };
    // A caption strip on top, a left border below it, and a right border whose minimum the layout keeps.
    ASSERT_EQ(Create(Skin("width=\"100\" height=\"80\" minHeight=\"50\"",
                          R"(<frame><frame name="cap" height="10" simulateNC="HTCAPTION"/>)"
                          R"(<frame orientation="horizontal"><frame name="l" width="5" simulateNC="HTLEFT"/>)"
                          R"(<frame minWidth="40"/><frame name="b" width="5" simulateNC="HTBOTTOMRIGHT"/></frame></frame>)")),
              com::S_OK);
    QWidget* w = window->Widget();
    w->setGeometry(200, 100, 100, 80);

    // The handler's rectangle wins: 20 right as dragged, 10 lower than dragged.
    window->HandleMouse(0, QPoint(50, 5), Qt::LeftButton);
    // From 50,5 to 70,15 is a drag of 20 and 10, so the window would go from 200,100 to 220,110.
    // The handler adds 10 more, which gives 220,120.
    window->HandleMouse(3, QPoint(70, 15), Qt::NoButton);
    EXPECT_EQ(w->geometry(), QRect(220, 120, 100, 80));
    window->HandleMouse(1, QPoint(70, 15), Qt::LeftButton);
    EXPECT_EQ(sink->Count(DISPID_SKIN_WINDOW_MOVING), 1);
    // Once released, moves are plain mouse moves again.
    window->HandleMouse(3, QPoint(90, 15), Qt::NoButton);
    EXPECT_EQ(w->geometry().topLeft(), QPoint(220, 120));

    // Narrowing from the left stops at the layout's minimum (40 + two borders); the right edge stays.
    window->HandleMouse(0, QPoint(2, 40), Qt::LeftButton);
    // The drag of 78 px would leave a width of 22. The layout needs 40 + 5 + 5 = 50 and the right
    // edge stays at 320, so the left edge stops at 270.
    window->HandleMouse(3, QPoint(80, 40), Qt::NoButton);
    EXPECT_EQ(w->geometry(), QRect(270, 120, 50, 80));
    window->HandleMouse(1, QPoint(2, 40), Qt::LeftButton);
    // Shrinking from the bottom-right corner stops at the window's minimum height; growing is free.
    const QPoint corner(w->width() - 2, 40);
    window->HandleMouse(0, corner, Qt::LeftButton);
    // The width grows freely from 50 to 80. The height would shrink from 80 to 20 and stops at the
    // skin's minimum of 50.
    window->HandleMouse(3, corner + QPoint(30, -60), Qt::NoButton);
    EXPECT_EQ(w->geometry(), QRect(270, 120, 80, 50));
    window->HandleMouse(1, corner, Qt::LeftButton);
    // Still the single MOVING of the caption drag: sizing by a border does not raise it.
    EXPECT_EQ(sink->Count(DISPID_SKIN_WINDOW_MOVING), 1);
}

// Media and browser keys reach the handler twice: as an ordinary key press and then as an
// application command. The command comes between the key-down and key-up events.
TEST_F(Window, CommandKeysRaiseAppCommandsAfterTheKey)
{
    Advise(*window, *sink);
    struct Seen {
        // 99 is a value no case expects, so a getter that fails to write its result is noticed.
        uint32_t command = 0, device = 99, keys = 99;
    };
    std::vector<Seen> seen;
    bool markProcessed = false;
    sink->react = [&](DISPID id, DISPPARAMS* params) {
        if (id != DISPID_SKIN_WINDOW_ONAPPCOMMAND)
            return;
        auto* command = static_cast<CSkinAppCommand*>(static_cast<ISkinAppCommand*>(params->rgvarg[0].dispatchVal()));
        Seen s;
        command->get_command(&s.command);
        command->get_device(&s.device);
        command->get_keys(&s.keys);
        seen.push_back(s);
        if (markProcessed)
            command->put_processed(com::VARIANT_TRUE);
    };
    ASSERT_EQ(Create(Skin("width=\"40\" height=\"40\"")), com::S_OK);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        uint32_t command, keys;
    };
    // The last two columns are the command number and the key state that comes with it: Shift
    // gives 4, Control 8 and no modifier 0.
    const Case cases[] = {
        {Qt::Key_Back, Qt::NoModifier, 1, 0},           {Qt::Key_VolumeUp, Qt::NoModifier, 10, 0},
        {Qt::Key_MediaNext, Qt::ShiftModifier, 11, 4},  {Qt::Key_MediaTogglePlayPause, Qt::NoModifier, 14, 0},
        {Qt::Key_MediaPlay, Qt::ControlModifier, 46, 8}, {Qt::Key_ChannelDown, Qt::NoModifier, 52, 0},
    };
    for (const Case& c : cases) {
        sink->events.clear();
        seen.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(window->Widget(), &press);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers);
        QApplication::sendEvent(window->Widget(), &release);
        EXPECT_EQ(sink->events, (std::vector<DISPID>{DISPID_SKIN_WINDOW_KEYDOWN, DISPID_SKIN_WINDOW_ONAPPCOMMAND,
                                                     DISPID_SKIN_WINDOW_KEYUP}))
            << c.key;
        ASSERT_EQ(seen.size(), 1u) << c.key;
        EXPECT_EQ(seen[0].command, c.command);
        EXPECT_EQ(seen[0].device, 0u);
        EXPECT_EQ(seen[0].keys, c.keys);
    }
    // Ordinary keys are no commands.
    sink->events.clear();
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(window->Widget(), &letter);
    EXPECT_EQ(sink->events, std::vector<DISPID>{DISPID_SKIN_WINDOW_KEYDOWN});
    // The window answers whether a handler kept the command.
    EXPECT_FALSE(window->HandleAppCommand(0, 1u << 16));
    markProcessed = true;
    // The command number stands in the upper half of the word, here 1. The return value tells the
    // caller whether a handler marked the command as processed, so it is true only after
    // `markProcessed` is set.
    EXPECT_TRUE(window->HandleAppCommand(0, 1u << 16));
}

// The members fall into two groups. Those that act on the real window fail with SKIN_E_NOTCREATED
// while there is none, and those that only read or write stored fields work at any time. The same
// check runs before Create and after Close, so a closed window has to behave like one not yet
// made.
TEST_F(Window, WindowMembersNeedTheWindowAndStoredOnesDoNot)
{
    int32_t n = 0;
    VARIANT_BOOL b = com::VARIANT_FALSE;
    BStr text;
    ComPtr<IDispatch> rect;
    // Each member that needs the window, called once.
    const std::vector<std::function<HRESULT()>> needWindow = {
        [&] { return window->get_title(&text); },        [&] { return window->put_title(BStr(u"t")); },
        [&] { return window->get_enabled(&b); },         [&] { return window->put_visible(com::VARIANT_TRUE); },
        [&] { return window->get_windowState(&text); },  [&] { return window->put_left(5); },
        [&] { return window->get_width(&n); },           [&] { return window->get_normalHeight(&n); },
        [&] { return window->get_topMost(&b); },         [&] { return window->put_maxButton(com::VARIANT_FALSE); },
        [&] { return window->put_minWidth(10); },        [&] { return window->get_windowRect(rect.put()); },
        [&] { return window->get_clientRect(rect.put()); }, [&] { return window->Move(1, 2, Variant::missing(), Variant::missing()); },
        [&] { return window->Resize(10, 10); },          [&] { return window->SetForeground(); },
    };
    auto checkNoWindow = [&] {
        for (size_t i = 0; i < needWindow.size(); ++i)
            EXPECT_EQ(needWindow[i](), SKIN_E_NOTCREATED) << i;
        // Stored fields work without the window.
        EXPECT_EQ(window->put_keyPreview(com::VARIANT_TRUE), com::S_OK);
        EXPECT_EQ(window->get_keyPreview(&b), com::S_OK);
        EXPECT_TRUE(b);
        EXPECT_EQ(window->put_param(Variant(7)), com::S_OK);
        EXPECT_EQ(window->get_hWnd(&n), com::S_OK);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(window->get_closed(&b), com::S_OK);
        EXPECT_TRUE(b);
        EXPECT_EQ(window->EnsureVisible(), com::S_OK);
    };
    checkNoWindow();
    // There is no window yet, and still the null pointer is what gets reported: the argument is
    // checked first.
    EXPECT_EQ(window->get_title(nullptr), com::E_POINTER);

    ASSERT_EQ(Create(Skin("title=\"제목\" width=\"100\" height=\"60\"")), com::S_OK);
    EXPECT_EQ(window->get_closed(&b), com::S_OK);
    EXPECT_FALSE(b);
    EXPECT_EQ(window->get_title(&text), com::S_OK);
    EXPECT_EQ(text, u"제목");
    // The window text goes through the Korean code page.
    window->put_title(BStr(u"a\u00e9b"));
    // The accented letter has no place in the Korean code page and comes back as a question mark,
    // while the plain letters around it survive.
    window->get_title(&text);
    EXPECT_EQ(text, u"a?b");
    window->put_enabled(com::VARIANT_FALSE);
    EXPECT_FALSE(window->Widget()->isEnabled());
    window->put_visible(com::VARIANT_FALSE);
    window->get_visible(&b);
    EXPECT_FALSE(b);
    ASSERT_EQ(window->get_clientRect(rect.put()), com::S_OK);
    EXPECT_EQ(static_cast<CSkinRect*>(static_cast<ISkinRect*>(rect.get()))->ToQRect(), QRect(0, 0, 100, 60));
    int32_t x = 3, y = 4;
    window->ClientToScreen(&x, &y);
    window->ScreenToClient(&x, &y);
    // The two conversions have to undo each other, wherever the window stands on the screen.
    EXPECT_EQ(QPoint(x, y), QPoint(3, 4));

    window->Close();
    Settle();
    checkNoWindow();
}

TEST_F(Window, StateAndGeometryMembers)
{
    ASSERT_EQ(Create(Skin("width=\"300\" height=\"200\"")), com::S_OK);
    QWidget* w = window->Widget();
    ASSERT_EQ(window->Move(40, 50, Variant::missing(), Variant::missing()), com::S_OK);
    EXPECT_EQ(w->geometry(), QRect(40, 50, 300, 200));
    // "x" cannot be read as a number, while "250" in the next call can: sizes may come as text, as
    // scripts often pass them.
    EXPECT_EQ(window->Move(40, 50, Variant(u"x"), Variant::missing()), com::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(window->Move(60, 70, Variant(u"250"), Variant::missing()), com::S_OK);
    EXPECT_EQ(w->geometry(), QRect(60, 70, 250, 200));
    window->put_top(80);
    window->put_height(150);
    EXPECT_EQ(w->geometry(), QRect(60, 80, 250, 150));

    // Widening to the minimum; a smaller minimum shrinks nothing.
    window->put_width(300);
    // A minimum above the present width takes effect at once, from 300 to 400. Lowering it to 200
    // only widens the range, so the window stays at 400.
    EXPECT_EQ(window->put_minWidth(400), com::S_OK);
    EXPECT_EQ(w->width(), 400);
    EXPECT_EQ(window->put_minWidth(200), com::S_OK);
    EXPECT_EQ(w->width(), 400);

    BStr state;
    for (const char16_t* given : {u"MAXIMIZED", u"Maximized"}) {
        // Going back to normal in between makes the second spelling do real work instead of
        // finding the window already maximized. State names are accepted in any case and read back
        // in lower case.
        window->put_windowState(BStr(u"normal"));
        EXPECT_EQ(window->put_windowState(BStr(given)), com::S_OK);
        window->get_windowState(&state);
        EXPECT_EQ(state, u"maximized");
    }
    EXPECT_EQ(window->put_windowState(BStr(u"max")), com::E_INVALIDARG);
    const QRect maximized = w->geometry();
    // While maximized, the window refuses to be moved or sized with S_FALSE, which is no error to
    // a script, and its geometry stays as it is.
    EXPECT_EQ(window->put_left(5), com::S_FALSE);
    EXPECT_EQ(window->put_width(5), com::S_FALSE);
    EXPECT_EQ(window->Move(1, 2, Variant::missing(), Variant::missing()), com::S_FALSE);
    EXPECT_EQ(window->Resize(10, 10), com::S_FALSE);
    EXPECT_EQ(w->geometry(), maximized);
    int32_t normalWidth = 0;
    window->get_normalWidth(&normalWidth);
    // The width the window will return to, kept while it is maximized.
    EXPECT_EQ(normalWidth, 400);
    window->put_windowState(BStr(u"Normal"));
    window->get_windowState(&state);
    EXPECT_EQ(state, u"normal");
}

// Setting window flags in Qt normally hides a widget and may give it a new native window. These
// members have to hide that effect, since a host may hold the window id and expects the window to
// stay where it was, and visible.
TEST_F(Window, StyleChangesKeepTheWindowAndItsGeometry)
{
    ASSERT_EQ(Create(Skin("width=\"120\" height=\"90\"")), com::S_OK);
    QWidget* w = window->Widget();
    w->setGeometry(30, 40, 120, 90);
    const WId handle = w->winId();
    VARIANT_BOOL b = com::VARIANT_FALSE;
    EXPECT_EQ(window->put_topMost(com::VARIANT_TRUE), com::S_OK);
    window->get_topMost(&b);
    EXPECT_TRUE(b);
    EXPECT_EQ(window->put_maxButton(com::VARIANT_FALSE), com::S_OK);
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    window->get_maxButton(&b);
    EXPECT_FALSE(b);
    window->put_minButton(com::VARIANT_FALSE);
    window->put_systemMenu(com::VARIANT_FALSE);
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowSystemMenuHint));
    EXPECT_EQ(w->geometry(), QRect(30, 40, 120, 90));
    EXPECT_EQ(w->winId(), handle);
    EXPECT_TRUE(w->isVisible());

    // Transparency is only there while transparent.
    EXPECT_EQ(window->put_transparency(60), com::S_FALSE);
    window->put_transparent(com::VARIANT_TRUE);
    int32_t t = -1;
    EXPECT_EQ(window->get_transparency(&t), com::S_OK);
    EXPECT_EQ(t, 0);
}

// A context menu is kept by name, and the name has to belong to a menu of this skin. An unknown
// one in the skin file is dropped, so it reads back empty; an unknown one from a script is an
// error, and the earlier choice stays.
TEST_F(Window, SkinMenusByName)
{
    ASSERT_EQ(Create(Skin("contextMenu=\"nothing\"",
                          R"(<head><menu name="main"/><menu name="other"/></head><frame/>)")),
              com::S_OK);
    BStr name;
    window->get_contextMenu(&name);
    EXPECT_EQ(name, u"");
    EXPECT_EQ(window->put_contextMenu(BStr(u"main")), com::S_OK);
    EXPECT_EQ(window->put_contextMenu(BStr(u"none")), com::E_INVALIDARG);
    EXPECT_EQ(window->put_contextMenu(std::nullopt), com::E_POINTER);
    window->get_contextMenu(&name);
    EXPECT_EQ(name, u"main");

    ComPtr<IDispatch> menu;
    // Creating a menu under a name that is taken is refused, whether it came from the skin's head
    // or from an earlier call, and so is a menu without a name. GetSkinMenu, in turn, does not
    // create a missing menu.
    EXPECT_EQ(window->CreateSkinMenu(BStr(u"main"), menu.put()), com::E_INVALIDARG);
    EXPECT_EQ(window->CreateSkinMenu(std::nullopt, menu.put()), com::E_INVALIDARG);
    EXPECT_EQ(window->GetSkinMenu(BStr(u"made"), menu.put()), com::E_INVALIDARG);
    window->CreateSkinMenu(BStr(u"made"), menu.put());
    ComPtr<CSkinMenu> made;
    EXPECT_TRUE(window->Resources()->FindMenu("made", made));
    EXPECT_EQ(window->GetSkinMenu(BStr(u"made"), nullptr), com::E_POINTER);
    EXPECT_EQ(window->CreateSkinMenu(BStr(u"made"), menu.put()), com::E_INVALIDARG);
}

// FitAllCorners tries to bring the whole window onto the work area, one axis at a time. In the
// first case the bottom edge is at 300 + 210 = 510 and the work area ends at 460, so the window
// moves up by 50.
TEST(Placement, AllCornersOnTheWorkArea)
{
    const platform::qt::FakeScreens wideLow({{QRect(0, 0, 2000, 500), QRect(0, 0, 2000, 460), true}});
    // 50 px below the work area's bottom: up by 50, the left stays.
    EXPECT_EQ(FitAllCorners(QRect(100, 300, 200, 210), wideLow), QRect(100, 250, 200, 210));
    // Past the right and above the top: pulled in on both axes.
    EXPECT_EQ(FitAllCorners(QRect(1900, -20, 200, 100), wideLow), QRect(1800, 0, 200, 100));
    // Taller than the work area: that axis stays.
    EXPECT_EQ(FitAllCorners(QRect(-10, 100, 200, 600), wideLow), QRect(0, 100, 200, 600));
    // Off the work area altogether: fitted without centring.
    EXPECT_EQ(FitAllCorners(QRect(100, 700, 200, 100), wideLow), FitToWorkArea(QRect(100, 700, 200, 100), wideLow, false));
    // Without monitors the rectangle comes back unchanged, where FitToWorkArea would move it to
    // the origin.
    EXPECT_EQ(FitAllCorners(QRect(5, 5, 10, 10), platform::qt::FakeScreens()), QRect(5, 5, 10, 10));
}

TEST_F(Window, EnsureVisibleMovesOntoTheWorkArea)
{
    platform::qt::FakeScreens wideLow({{QRect(0, 0, 2000, 500), QRect(0, 0, 2000, 460), true}});
    // Replaces the real monitors until the end of this test. It has to come before Create so that
    // the window's first placement sees the same screens.
    platform::qt::ScopedScreens scoped(wideLow);
    ASSERT_EQ(Create(Skin("width=\"200\" height=\"210\"")), com::S_OK);
    QWidget* w = window->Widget();
    w->setGeometry(100, 300, 200, 210);
    EXPECT_EQ(window->EnsureVisibleEx(com::VARIANT_TRUE), com::S_OK);
    EXPECT_EQ(w->geometry(), QRect(100, 250, 200, 210));
    // Without all corners, a window starting on the work area stays.
    w->setGeometry(100, 300, 200, 210);
    EXPECT_EQ(window->EnsureVisible(), com::S_OK);
    EXPECT_EQ(w->geometry(), QRect(100, 300, 200, 210));
}

// ---- input

const char* kTwoSides = R"(<frame orientation="horizontal"><frame name="a" width="40"/><frame name="s" width="4" splitter="previous"/><frame name="b"/></frame>)";

// In the skin used here the left side covers x 0 to 39, the splitter 40 to 43 and the right side
// the rest from 44. Leaving one element and entering the next are two steps, each on a mouse move
// of its own.
TEST_F(Window, HoverLeavesAtOnceAndEntersOnTheNextMove)
{
    ASSERT_EQ(Create(Skin("width=\"100\" height=\"40\"", kTwoSides)), com::S_OK);
    const auto& kids = window->RootFrame()->Children();
    window->HandleMouse(3, QPoint(10, 10), Qt::NoButton);
    EXPECT_EQ(window->Hovered(), kids[0]);
    // Straight from A onto B: A is left at once, B entered one move later.
    window->HandleMouse(3, QPoint(60, 10), Qt::NoButton);
    EXPECT_EQ(window->Hovered(), nullptr);
    window->HandleMouse(3, QPoint(61, 10), Qt::NoButton);
    EXPECT_EQ(window->Hovered(), kids[2]);
    window->HandleMouseLeave();
    EXPECT_EQ(window->Hovered(), nullptr);

    // A hovered element a handler removed is let go without a word.
    window->HandleMouse(3, QPoint(10, 10), Qt::NoButton);
    // Takes out the element that is being hovered. The next move has to forget it without calling
    // it, and finds another element in that same move.
    window->RootFrame()->RemoveChild(Variant(0), Variant::missing());
    window->HandleMouse(3, QPoint(11, 10), Qt::NoButton);
    EXPECT_NE(window->Hovered(), nullptr);
    // An element still in the tree has the window as its site. The removed one would not pass this
    // check.
    EXPECT_EQ(window->Hovered()->Site(), static_cast<ISkinSite*>(window.get()));
}

TEST_F(Window, ACapturedElementHasTheGrabUntilTheWindowHides)
{
    ASSERT_EQ(Create(Skin("width=\"100\" height=\"40\"", kTwoSides)), com::S_OK);
    QWidget* w = window->Widget();
    CSkinElementBase* splitter = window->RootFrame()->Children()[1];
    // x = 41 is on the splitter. Pressing there makes it the captured element, and the window
    // grabs the mouse for it, so moves outside the window still arrive.
    window->HandleMouse(0, QPoint(41, 10), Qt::LeftButton);
    EXPECT_EQ(window->Captured(), splitter);
    EXPECT_EQ(QWidget::mouseGrabber(), w);
    // Moves outside the window still drag the splitter: the left side grows.
    window->HandleMouse(3, QPoint(150, -20), Qt::LeftButton);
    EXPECT_EQ(window->Captured(), splitter);
    EXPECT_GT(window->RootFrame()->Children()[0]->GetElementRect().width(), 40);
    // Hiding the window has to give up both the capture and Qt's grab; a hidden window holding the
    // grab would keep the mouse from the rest of the application.
    w->hide();
    EXPECT_EQ(window->Captured(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    const int width = window->RootFrame()->Children()[0]->GetElementRect().width();
    window->HandleMouse(3, QPoint(60, 10), Qt::LeftButton);
    EXPECT_EQ(window->RootFrame()->Children()[0]->GetElementRect().width(), width);

    // Another grab ends the capture too; a release then gives nothing back.
    w->show();
    // The drag has moved the splitter, so its position is read again instead of using 41.
    window->HandleMouse(0, QPoint(window->RootFrame()->Children()[1]->GetElementRect().left() + 1, 10), Qt::LeftButton);
    ASSERT_NE(window->Captured(), nullptr);
    QWidget other;
    other.show();
    other.grabMouse();
    // The window notices on its next mouse event that the grab belongs to someone else, and drops
    // the capture without touching the new owner's grab.
    window->HandleMouse(3, QPoint(10, 10), Qt::LeftButton);
    EXPECT_EQ(window->Captured(), nullptr);
    other.releaseMouse();
}

// The window serves its element timers from one table on a tick of its own, and whether an entry
// is due is judged by the tick source. The test replaces that source and so controls which entries
// are due at each step.
TEST_F(Window, ElementTimersTickWhenDueAndSurviveHandlers)
{
    uint32_t now = 1000;
    // The source reads the local `now` by reference, so it has to be reset before this test
    // returns.
    platform::setTickSource([&] { return now; });
    ASSERT_EQ(Create(Skin("width=\"100\" height=\"40\"", kTwoSides)), com::S_OK);
    const auto& kids = window->RootFrame()->Children();
    std::vector<uint32_t> ticked;
    std::function<void(uint32_t)> react;
    window->SetTickObserver([&](uint32_t id) {
        ticked.push_back(id);
        if (react)
            react(id);
    });
    // Lets real time pass for 200 ms so that the window's own tick can run, and returns only the
    // ids reported meanwhile. The fake clock stands still during the wait, so an entry that has
    // run is not due again within it.
    auto tick = [&] {
        QElapsedTimer waited;
        waited.start();
        const size_t before = ticked.size();
        while (waited.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return std::vector<uint32_t>(ticked.begin() + long(before), ticked.end());
    };
    const uint32_t fast = window->SetElementTimer(kids[0], 100);
    const uint32_t slow = window->SetElementTimer(kids[2], 300);
    // An interval of 0 is refused with the id 0, yet it uses up fast + 2, and that is why the next
    // timer gets fast + 3.
    EXPECT_EQ(window->SetElementTimer(kids[0], 0), 0u);
    const uint32_t third = window->SetElementTimer(kids[2], 100);
    // Ids rise, and the refused one used its number up.
    EXPECT_EQ(slow, fast + 1);
    EXPECT_EQ(third, fast + 3);
    EXPECT_TRUE(tick().empty());
    now += 100;
    // At 1100 the two 100 ms timers are due and the 300 ms one is not. They run in the order they
    // were set.
    EXPECT_EQ(tick(), (std::vector<uint32_t>{fast, third}));
    now += 200;
    // At 1300 all three are due. The fast ones are two intervals on and still tick just once:
    // missed ticks are not made up for.
    EXPECT_EQ(tick(), (std::vector<uint32_t>{fast, slow, third}));
    // A handler kills a later due entry: it does not run.
    react = [&](uint32_t id) {
        if (id == fast)
            window->KillElementTimer(third);
    };
    now += 100;
    EXPECT_EQ(tick(), std::vector<uint32_t>{fast});
    window->KillElementTimer(fast);
    window->KillElementTimer(slow);
    // The tick stops with the table empty; a new id is never an old one.
    now += 1000;
    EXPECT_TRUE(tick().empty());
    const uint32_t again = window->SetElementTimer(kids[0], 100);
    EXPECT_GT(again, third);
    // A handler closes the window mid-tick: the pass ends, then nothing more ticks.
    const uint32_t last = window->SetElementTimer(kids[2], 100);
    react = [&](uint32_t) { window->Close(); };
    now += 100;
    // The first handler closes the window, and the second entry, due in the same pass, is still
    // reported. Only the passes after that are gone.
    EXPECT_EQ(tick(), (std::vector<uint32_t>{again, last}));
    EXPECT_EQ(window->Widget(), nullptr);
    now += 100;
    EXPECT_TRUE(tick().empty());
    platform::resetTickSource();
}

// Timers that a host sets on the window's handle come back as ONTIMER events with their id. The
// ids 1 and 2 are the window's own, so they are not passed on even though a host set them here.
TEST_F(Window, HostTimersRaiseOnTimerButNeverTheWindowsOwnIds)
{
    Advise(*window, *sink);
    std::vector<int32_t> ids;
    sink->react = [&](DISPID id, DISPPARAMS* params) {
        if (id == DISPID_SKIN_WINDOW_ONTIMER)
            ids.push_back(params->rgvarg[0].i4Val());
    };
    ASSERT_EQ(Create(Skin("width=\"40\" height=\"40\"")), com::S_OK);
    const WId handle = window->Widget()->winId();
    EXPECT_FALSE(platform::qt::SetWindowTimer(handle, 7, 0));
    EXPECT_FALSE(platform::qt::SetWindowTimer(WId(0x7FFF0001), 7, 10));
    for (uint32_t id : {1u, 2u, 7u})
        ASSERT_TRUE(platform::qt::SetWindowTimer(handle, id, 10));
    QElapsedTimer waited;
    waited.start();
    // Waits for two events or two seconds, whichever comes first. Two show that the timer repeats,
    // and ids 1 and 2, with the same interval, have had their chance to be heard.
    while (ids.size() < 2 && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (uint32_t id : {1u, 2u, 7u})
        EXPECT_TRUE(platform::qt::KillWindowTimer(handle, id));
    // The timer was stopped just above, so a second stop finds nothing.
    EXPECT_FALSE(platform::qt::KillWindowTimer(handle, 7));
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 7), long(ids.size()));
}

TEST(Keys, CodesAndFlagsWord)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool down, repeat;
        int vk;
        uint32_t flags;
    };
    // The last column packs the key state. The three rows for A differ only in their top bits: a
    // first press has none, a repeat adds 0x40000000 and a release 0xC0000000. The byte above the
    // low half is the scan code, 0x1E for A. Left and the keypad's Enter also carry 0x01000000,
    // and Alt adds 0x20000000. The shifted "!" is reported as the key "1" under it.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, true, false, 0x41, 0x001E0001},
        {Qt::Key_A, Qt::NoModifier, true, true, 0x41, 0x401E0001},
        {Qt::Key_A, Qt::NoModifier, false, false, 0x41, 0xC01E0001},
        {Qt::Key_Left, Qt::NoModifier, true, false, 0x25, 0x014B0001},
        {Qt::Key_Return, Qt::NoModifier, true, false, 0x0D, 0x001C0001},
        {Qt::Key_Enter, Qt::KeypadModifier, true, false, 0x0D, 0x011C0001},
        {Qt::Key_5, Qt::KeypadModifier, true, false, 0x65, 0x004C0001},
        {Qt::Key_Exclam, Qt::ShiftModifier, true, false, 0x31, 0x00020001},
        {Qt::Key_F12, Qt::AltModifier, true, false, 0x7B, 0x20580001},
        {Qt::Key_Comma, Qt::NoModifier, true, false, 0xBC, 0x00330001},
        {Qt::Key_Escape, Qt::NoModifier, true, false, 0x1B, 0x00010001},
    };
    for (const Case& c : cases) {
        const KeyCode code = KeyCodeOf(c.key, c.modifiers);
        EXPECT_EQ(code.vk, c.vk) << c.key;
        EXPECT_EQ(KeyFlags(code, c.down, c.repeat, c.modifiers), c.flags) << c.key;
    }
    EXPECT_EQ(AppCommandOfButton(Qt::BackButton), 1u);
    EXPECT_EQ(AppCommandOfButton(Qt::ForwardButton), 2u);
    // Buttons without a command give 0, so 0 can stand for none.
    EXPECT_EQ(AppCommandOfButton(Qt::LeftButton), 0u);
}

// Keys typed into a control inside the window belong to that control. With keyPreview on, the
// window hears them as well, before or beside the control but not instead of it.
TEST_F(Window, KeyPreviewHearsChildWidgetsAndTheMouseBackButtonIsACommand)
{
    Advise(*window, *sink);
    std::vector<std::pair<int32_t, int32_t>> keys;
    uint32_t device = 99, command = 0;
    sink->react = [&](DISPID id, DISPPARAMS* params) {
        // COM passes event arguments last to first, so index 1 is the first argument, the key
        // code, and index 0 the second, the flags word.
        if (id == DISPID_SKIN_WINDOW_KEYDOWN)
            keys.emplace_back(params->rgvarg[1].i4Val(), params->rgvarg[0].i4Val());
        if (id == DISPID_SKIN_WINDOW_ONAPPCOMMAND) {
            auto* c = static_cast<CSkinAppCommand*>(static_cast<ISkinAppCommand*>(params->rgvarg[0].dispatchVal()));
            c->get_device(&device);
            c->get_command(&command);
        }
    };
    ASSERT_EQ(Create(Skin("width=\"100\" height=\"40\"")), com::S_OK);
    auto* edit = new QLineEdit(window->Widget());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, u"b"_qs);
    QApplication::sendEvent(edit, &press);
    // A key the control leaves does not come up as the window's own either.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(edit, &f5);
    EXPECT_TRUE(keys.empty());
    window->put_keyPreview(com::VARIANT_TRUE);
    QApplication::sendEvent(edit, &press);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], (std::pair<int32_t, int32_t>{0x42, 0x00300001}));
    // The field got both presses, the one without the preview and the one with it, so hearing a
    // key does not take it from the control.
    EXPECT_EQ(edit->text(), u"bb"_qs);

    QMouseEvent back(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::BackButton, Qt::BackButton, Qt::NoModifier);
    QApplication::sendEvent(window->Widget(), &back);
    EXPECT_EQ(command, 1u);
    // 0x8000 marks the mouse as the source; commands from the keyboard carry 0.
    EXPECT_EQ(device, 0x8000u);
    // No handler kept it: the press goes on.
    EXPECT_FALSE(back.isAccepted());
}

TEST_F(Window, SizingEachSideStopsAtTheMinimum)
{
    // The layout needs 50 x 30; the window's own minimum width is 60.
    const std::string frame = R"(<frame><frame minWidth="50" minHeight="30"/></frame>)";
    struct Case {
        int code;
        QPoint drag;
        QRect expected;
    };
    // All drags start from 100,100 with a size of 100 x 80. Pulling the left side 90 px in would
    // leave a width of 10; the larger of 50 and 60 holds, and the right edge stays at 200, so the
    // left edge stops at 140. From the top, the bottom edge stays at 180 and the least height is
    // 30, so the top stops at 150.
    const Case cases[] = {
        {HTLEFT, {90, 0}, QRect(140, 100, 60, 80)},      {HTRIGHT, {-90, 0}, QRect(100, 100, 60, 80)},
        {HTTOP, {0, 90}, QRect(100, 150, 100, 30)},      {HTBOTTOM, {0, -90}, QRect(100, 100, 100, 30)},
        {HTTOPLEFT, {90, 90}, QRect(140, 150, 60, 30)},  {HTBOTTOMRIGHT, {20, 10}, QRect(100, 100, 120, 90)},
        {HTTOPRIGHT, {-90, 90}, QRect(100, 150, 60, 30)}, {HTBOTTOMLEFT, {-10, -90}, QRect(90, 100, 110, 30)},
    };
    ASSERT_EQ(Create(Skin("width=\"100\" height=\"80\" minWidth=\"60\"", frame)), com::S_OK);
    QWidget* w = window->Widget();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        w->setGeometry(100, 100, 100, 80);
        // Starts the drag with the frame code itself, so the skin needs no border elements. DragTo
        // takes screen points, and the release ends the drag before the next case sets the
        // geometry again.
        window->NcButton(NcMouse::LeftDown, c.code, QPoint(1, 1));
        window->DragTo(w->mapToGlobal(QPoint(1, 1)) + c.drag);
        window->HandleMouse(1, QPoint(1, 1), Qt::LeftButton);
        EXPECT_EQ(w->geometry(), c.expected);
    }
    // Not resizable or not movable: the drag changes nothing.
    w->setGeometry(100, 100, 100, 80);
    window->put_resizable(com::VARIANT_FALSE);
    window->put_movable(com::VARIANT_FALSE);
    // One code for sizing and one for moving: the first is stopped by `resizable`, the second by
    // `movable`.
    for (int code : {HTBOTTOMRIGHT, HTCAPTION}) {
        window->NcButton(NcMouse::LeftDown, code, QPoint(1, 1));
        window->DragTo(w->mapToGlobal(QPoint(1, 1)) + QPoint(30, 30));
        window->HandleMouse(1, QPoint(1, 1), Qt::LeftButton);
        EXPECT_EQ(w->geometry(), QRect(100, 100, 100, 80));
    }
}

// Where the window manager does the sizing, it has to know the limits, so the window hands its
// minimum and maximum to Qt. They are the larger of the layout's needs and the window's own
// minimum, axis by axis.
TEST_F(Window, FramedWindowsTellTheWindowManagerTheirLimitsAndTooltipsFollowElements)
{
    ASSERT_EQ(Create(Skin("width=\"100\" height=\"40\" minHeight=\"35\"", kTwoSides)), com::S_OK);
    QWidget* w = window->Widget();
    // The layout's minimum width (40 + 4) and the window's minimum height.
    EXPECT_EQ(w->minimumSize(), QSize(44, 35));
    window->put_minWidth(60);
    EXPECT_EQ(w->minimumSize(), QSize(60, 35));
    window->put_resizable(com::VARIANT_FALSE);
    // A window that cannot be resized is told to the window manager as one whose minimum and
    // maximum are equal.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    // The host still sizes it.
    EXPECT_EQ(window->Resize(120, 50), com::S_OK);
    // The host's resize has to move those equal limits along with the size, or Qt would clamp the
    // window back to 100 x 40.
    EXPECT_EQ(w->size(), QSize(120, 50));
    EXPECT_EQ(w->maximumSize(), QSize(120, 50));
    // Not resizable still maximizes, and is fixed again once restored.
    EXPECT_EQ(window->put_windowState(BStr(u"maximized")), com::S_OK);
    Settle();
    EXPECT_TRUE(w->isMaximized());
    // Wider than the limit of 120, so the limits must be lifted while the window is maximized. The
    // checks after the restore show that they are put back.
    EXPECT_GT(w->width(), 120);
    window->put_windowState(BStr(u"normal"));
    Settle();
    EXPECT_EQ(w->size(), QSize(120, 50));
    EXPECT_EQ(w->maximumSize(), QSize(120, 50));

    w->show();
    window->RootFrame()->Children()[2]->SetToolTipText(u"오른쪽");
    // x = 100 is over the right side, which has a text; x = 10 further down is over the left side,
    // which has none, so the tooltip has to go.
    QHelpEvent over(QEvent::ToolTip, QPoint(100, 10), w->mapToGlobal(QPoint(100, 10)));
    QApplication::sendEvent(w, &over);
    EXPECT_EQ(QToolTip::text(), u"오른쪽"_qs);
    QHelpEvent plain(QEvent::ToolTip, QPoint(10, 10), w->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(w, &plain);
    QElapsedTimer waited;
    waited.start();
    // Qt hides a tooltip with a short delay, so the test waits for it, for two seconds at most.
    while (QToolTip::isVisible() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(QToolTip::isVisible());
}

// A menu that records its popups and chooses item 5.
class FakeMenu final : public CSkinMenu {
public:
    // Stands in for the real popup, which would wait for the user. It notes the place, runs
    // `during` as if the menu were open, and returns 5 as the chosen id, which the caller then
    // passes to Chosen.
    uint32_t Popup(QPoint screen) override
    {
        shownAt.push_back(screen);
        if (during)
            during();
        return 5;
    }
    void Chosen(uint32_t id) override { chosen.push_back(id); }
    std::vector<QPoint> shownAt;
    std::vector<uint32_t> chosen;
    std::function<void()> during;
};

// A right click does not open its menu at once but leaves it to the event loop, and while one menu
// is pending or open, further right clicks are dropped.
TEST_F(Window, RightClicksShowTheElementsOrTheWindowsMenuOnceAtATime)
{
    ComPtr<IDispatch> none;
    window->CreateSkinMenu(BStr(u"early"), none.put());  // makes the resources
    std::map<int, ComPtr<FakeMenu>> made;
    // Has to be set before Create, because the menus in the skin's head are made while the skin is
    // read.
    window->Resources()->SetMenuFactory([&] {
        ComPtr<FakeMenu> m = com::makeObject<FakeMenu>();
        // The index is worked out before the map adds the entry, so the first menu gets 0 and the
        // second 1, in the order of the head.
        made[int(made.size())] = m;
        return ComPtr<CSkinMenu>(m.get());
    });
    ASSERT_EQ(Create(Skin("width=\"100\" height=\"40\" contextMenu=\"main\"",
                          R"(<head><menu name="main"/><menu name="own"/></head>)"
                          R"(<frame orientation="horizontal"><frame width="50" contextMenu="own"/><frame/></frame>)")),
              com::S_OK);
    ASSERT_EQ(made.size(), 2u);
    FakeMenu& main = *made[0];
    FakeMenu& own = *made[1];
    // Two right clicks before the first menu shows: one menu.
    window->HandleMouse(0, QPoint(70, 10), Qt::RightButton);
    window->HandleMouse(1, QPoint(70, 10), Qt::RightButton);
    window->HandleMouse(1, QPoint(70, 10), Qt::RightButton);
    // Still empty after the clicks: the menu appears only when Settle lets the event loop run.
    EXPECT_TRUE(main.shownAt.empty());
    // One while it shows is ignored as well.
    main.during = [&] { window->HandleMouse(1, QPoint(70, 10), Qt::RightButton); };
    Settle();
    EXPECT_EQ(main.shownAt.size(), 1u);
    EXPECT_EQ(main.chosen, std::vector<uint32_t>{5});
    main.during = nullptr;
    // An element with its own menu shows that one instead.
    window->HandleMouse(1, QPoint(10, 10), Qt::RightButton);
    Settle();
    EXPECT_EQ(own.shownAt.size(), 1u);
    EXPECT_EQ(main.shownAt.size(), 1u);
    // Again once nothing is pending.
    window->HandleMouse(1, QPoint(70, 10), Qt::RightButton);
    Settle();
    EXPECT_EQ(main.shownAt.size(), 2u);
    // The factory refers to the local map, so it is taken out before the map goes away.
    window->Resources()->SetMenuFactory(nullptr);
}

// ---- skin menus ------------------------------------------------------------------------

ComPtr<ISkinMenu> MenuOf(IDispatch* object)
{
    // Asks the object for its menu interface. A plain item has none, and callers check the result
    // where that matters.
    return ComPtr<IUnknown>(object).as<ISkinMenu>();
}

// `index` is a name or a position, as a script would give it.
ComPtr<ISkinMenuItem> ItemOf(ISkinMenu& menu, const Variant& index)
{
    ComPtr<IDispatch> item;
    menu.get_Item(index, item.put());
    return ComPtr<IUnknown>(item.get()).as<ISkinMenuItem>();
}

// Texts of a popup's entries: "-" a separator, "[x]" checked, "(off)" disabled, "{...}" a submenu.
std::vector<std::string> Shown(const QMenu& menu)
{
    // The marks are added in a set order, submenu, then checked, then disabled, so an entry that
    // is both checked and disabled reads "Off[x](off)". Submenus are read by the same function,
    // and an empty one shows as "{}".
    std::vector<std::string> out;
    for (QAction* a : menu.actions()) {
        std::string text = a->isSeparator() ? "-" : a->text().toStdString();
        if (a->menu()) {
            std::string inner;
            for (const std::string& t : Shown(*a->menu()))
                inner += (inner.empty() ? "" : ",") + t;
            text += "{" + inner + "}";
        }
        if (a->isChecked())
            text += "[x]";
        if (!a->isEnabled())
            text += "(off)";
        out.push_back(text);
    }
    return out;
}

// Fills a popup without opening it, so tests compare what a user would see and not only what the
// menu object stores.
std::vector<std::string> Shown(CSkinMenu& menu)
{
    QMenu popup;
    menu.Fill(popup);
    return Shown(popup);
}

void AdviseMenu(IDispatch* object, Sink& sink)
{
    // The sink answers for one event interface at a time, and the menu's connection point wants
    // its own. It has to be switched before Advise, and the sink then no longer answers for window
    // events.
    sink.iid = IID__ISkinMenuEvents;
    ComPtr<com::IConnectionPointContainer> container = ComPtr<IUnknown>(object).as<com::IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<com::IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID__ISkinMenuEvents, point.put()), com::S_OK);
    com::DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IDispatch*>(&sink), &cookie), com::S_OK);
}

// This is a raw string, so \t stays a backslash and a "t", as in a skin file. The head also holds
// types in unusual case, an empty submenu and a tag no menu knows, which is skipped: of the eight
// children seven become items.
constexpr const char* kMenuHead = R"(<head><menu name="m">
  <menuitem name="copy" text="&amp;Copy\tCtrl+C"/>
  <menuitem name="line" type="SEPERATOR"/>
  <menu name="more" type="text" text="More"><menuitem name="deep" text="Deep"/><menu name="deeper"/></menu>
  <menuitem name="gray" text="Gray" grayed="true" enabled="false"/>
  <menuitem name="off" text="Off" enabled="false" checked="true"/>
  <menuitem name="rb" text="R&amp;B" prefix="false"/>
  <menuitem name="col" type="menuBreak" text="Col"/>
  <other name="skipped"/>
</menu></head><frame/>)";

TEST_F(Window, MenusReadFromTheHeadKeepTypesAndStateBits)
{
    ASSERT_EQ(Create(Skin("", kMenuHead)), com::S_OK);
    ComPtr<IDispatch> d;
    // Menus are found by name regardless of case, unlike the items inside them, whose names have
    // to match exactly.
    ASSERT_EQ(window->GetSkinMenu(BStr(u"M"), d.put()), com::S_OK);
    ComPtr<ISkinMenu> m = MenuOf(d.get());
    ASSERT_TRUE(m);
    int32_t count = 0;
    m->get_Count(&count);
    EXPECT_EQ(count, 7);
    struct Row {
        const char16_t* name;
        const char16_t* type;
        bool enabled, grayed, checked;
        const char16_t* text;
    };
    // Disabled and grayed are kept apart: "gray" has both set in the skin and reads as grayed,
    // "off" reads as disabled only. With prefix="false" the ampersand is doubled, so that it shows
    // as a character and does not mark a shortcut key.
    const Row rows[] = {
        {u"copy", u"text", true, false, false, u"&Copy\\tCtrl+C"},
        {u"line", u"seperator", true, false, false, u""},
        {u"more", u"submenu", true, false, false, u"More"},
        {u"gray", u"text", false, true, false, u"Gray"},
        {u"off", u"text", false, false, true, u"Off"},
        {u"rb", u"text", true, false, false, u"R&&B"},
        {u"col", u"menuBreak", true, false, false, u"Col"},
    };
    for (const Row& r : rows) {
        ComPtr<ISkinMenuItem> item = ItemOf(*m, Variant(r.name));
        ASSERT_TRUE(item) << platform::utf16ToUtf8(r.name).value();
        BStr type, text;
        VARIANT_BOOL enabled = com::VARIANT_FALSE, grayed = com::VARIANT_FALSE, checked = com::VARIANT_FALSE;
        item->get_type(&type);
        item->get_enabled(&enabled);
        item->get_grayed(&grayed);
        item->get_checked(&checked);
        item->get_text(&text);
        EXPECT_EQ(type, r.type) << platform::utf16ToUtf8(r.name).value();
        EXPECT_EQ(enabled != 0, r.enabled) << platform::utf16ToUtf8(r.name).value();
        EXPECT_EQ(grayed != 0, r.grayed) << platform::utf16ToUtf8(r.name).value();
        EXPECT_EQ(checked != 0, r.checked) << platform::utf16ToUtf8(r.name).value();
        EXPECT_EQ(text, r.text) << platform::utf16ToUtf8(r.name).value();
    }
    // The popup: tab before the shortcut, "&&" literal, a column break in the one column.
    ComPtr<CSkinMenu> own;
    ASSERT_TRUE(window->Resources()->FindMenu("m", own));
    EXPECT_EQ(Shown(*own), (std::vector<std::string>{"&Copy\tCtrl+C", "-", "More{Deep,{}}", "Gray(off)", "Off[x](off)",
                                                     "R&&B", "Col"}));
    // Every menu and submenu has the window; a menu of no parent is a submenu without state.
    EXPECT_EQ(own->Owner(), window->Widget());
    ComPtr<IDispatch> more;
    m->get_Item(Variant(u"more"), more.put());
    EXPECT_EQ(static_cast<CSkinMenu*>(MenuOf(more.get()).get())->Owner(), window->Widget());
    BStr type;
    m->get_type(&type);
    EXPECT_EQ(type, u"submenu");
    VARIANT_BOOL flag = com::VARIANT_FALSE;
    // Enabled, checked and text describe an entry in a parent menu. This menu has no parent, so
    // there is nothing to read or set.
    EXPECT_EQ(m->get_enabled(&flag), com::E_UNEXPECTED);
    EXPECT_EQ(m->put_checked(com::VARIANT_TRUE), com::E_UNEXPECTED);
    EXPECT_EQ(m->get_text(&type), com::E_UNEXPECTED);
    EXPECT_EQ(m->get_name(nullptr), com::E_INVALIDARG);
    // Made later, with the window as owner.
    ASSERT_EQ(window->CreateSkinMenu(BStr(u"later"), d.put()), com::S_OK);
    EXPECT_EQ(static_cast<CSkinMenu*>(MenuOf(d.get()).get())->Owner(), window->Widget());
}

TEST_F(Window, MenuItemsByIndexInsertHideAndRemove)
{
    ComPtr<IDispatch> d;
    ASSERT_EQ(window->CreateSkinMenu(BStr(u"m"), d.put()), com::S_OK);
    ComPtr<ISkinMenu> m = MenuOf(d.get());
    auto& menu = static_cast<CSkinMenu&>(*m);
    const auto T = com::VARIANT_TRUE, F = com::VARIANT_FALSE;
    ASSERT_EQ(m->AppendMenuItem(BStr(u"a"), std::nullopt, T, F, F, BStr(u"A"), T), com::S_OK);
    // An unknown type is no error; the item becomes an ordinary text entry.
    ASSERT_EQ(m->AppendMenuItem(BStr(u"b"), BStr(u"whatever"), T, F, F, BStr(u"B"), T), com::S_OK);
    ASSERT_EQ(m->AppendMenuItem(BStr(u"a"), BStr(u"text"), T, F, F, BStr(u"second a"), T), com::S_OK);
    // Names are exact; numbers are positions.
    BStr text;
    // Two items are called "a", and a name finds the first. The second can only be reached by its
    // position.
    ItemOf(*m, Variant(u"a"))->get_text(&text);
    EXPECT_EQ(text, u"A");
    ItemOf(*m, Variant(int32_t(2)))->get_text(&text);
    EXPECT_EQ(text, u"second a");
    ComPtr<IDispatch> none;
    EXPECT_EQ(m->get_Item(Variant(u"A"), none.put()), com::E_INVALIDARG);
    // A position past the end and a negative one give different codes, E_FAIL and E_INVALIDARG.
    EXPECT_EQ(m->get_Item(Variant(int32_t(5)), none.put()), com::E_FAIL);
    EXPECT_EQ(m->get_Item(Variant(int32_t(-1)), none.put()), com::E_INVALIDARG);
    EXPECT_EQ(m->get_Item(Variant::null(), none.put()), com::E_INVALIDARG);
    EXPECT_EQ(m->get_Item(Variant(u"a"), nullptr), com::E_INVALIDARG);

    // Hidden before the new first item: first in the list and first on screen.
    ASSERT_EQ(m->SetItemVisible(Variant(u"a"), F), com::S_OK);
    ComPtr<IDispatch> first;
    ASSERT_EQ(m->InsertMenuItemA(0, BStr(u"new"), std::nullopt, T, F, F, BStr(u"New"), T, first.put()), com::S_OK);
    EXPECT_EQ(m->InsertMenuItemA(5, BStr(u"x"), std::nullopt, T, F, F, BStr(u"X"), T, none.put()), com::E_INVALIDARG);
    EXPECT_EQ(m->InsertMenuItemA(-1, BStr(u"x"), std::nullopt, T, F, F, BStr(u"X"), T, none.put()), com::E_INVALIDARG);
    // The list now holds New, the hidden "a", B and the second "a". Hidden items keep their
    // position, so index 1 below still means the first "a", and it comes back between New and B.
    EXPECT_EQ(Shown(menu), (std::vector<std::string>{"New", "B", "second a"}));
    ComPtr<IDispatch> atZero;
    m->get_Item(Variant(int32_t(0)), atZero.put());
    EXPECT_EQ(atZero.get(), first.get());
    ASSERT_EQ(m->SetItemVisible(Variant(int32_t(1)), T), com::S_OK);
    EXPECT_EQ(Shown(menu), (std::vector<std::string>{"New", "A", "B", "second a"}));
    EXPECT_EQ(m->SetItemVisible(Variant(u"gone"), F), com::E_INVALIDARG);

    // Removed: out of the list and the popup; the script's reference still works.
    ComPtr<ISkinMenuItem> b = ItemOf(*m, Variant(u"b"));
    ASSERT_EQ(m->RemoveMenuItem(Variant(u"b")), com::S_OK);
    EXPECT_EQ(m->RemoveMenuItem(Variant(u"b")), com::E_INVALIDARG);
    EXPECT_EQ(m->RemoveMenuItem(Variant(int32_t(9))), com::E_INVALIDARG);
    // Starts as true so that the getter has to write the false.
    VARIANT_BOOL visible = T;
    b->get_visible(&visible);
    EXPECT_FALSE(visible);
    EXPECT_EQ(b->put_grayed(T), com::S_OK);
    EXPECT_EQ(Shown(menu), (std::vector<std::string>{"New", "A", "second a"}));

    // A hidden submenu of eight items comes back a submenu.
    ComPtr<IDispatch> subD;
    // Type names are accepted in any case. Position 1 puts the submenu right behind New.
    ASSERT_EQ(m->InsertMenuItemA(1, BStr(u"sub"), BStr(u"SubMenu"), T, F, F, BStr(u"Sub"), T, subD.put()), com::S_OK);
    ComPtr<ISkinMenu> sub = MenuOf(subD.get());
    ASSERT_TRUE(sub);
    for (int i = 0; i < 8; ++i)
        sub->AppendMenuItem(std::nullopt, std::nullopt, T, F, F, BStr(u"i"), T);
    m->SetItemVisible(Variant(u"sub"), F);
    m->SetItemVisible(Variant(u"sub"), T);
    BStr type;
    sub->get_type(&type);
    EXPECT_EQ(type, u"submenu");
    EXPECT_EQ(Shown(menu)[1], "Sub{i,i,i,i,i,i,i,i}");

    // For-each sees the items in order.
    ComPtr<IUnknown> e;
    ASSERT_EQ(m->get__NewEnum(e.put()), com::S_OK);
    ComPtr<IEnumVARIANT> walk = e.as<IEnumVARIANT>();
    Variant got[8];
    uint32_t fetched = 0;
    // Eight were asked for and only four items exist, New, the submenu and the two called "a", so
    // Next fills those four and answers S_FALSE.
    EXPECT_EQ(walk->Next(8, got, &fetched), com::S_FALSE);
    EXPECT_EQ(fetched, 4u);
    EXPECT_EQ(got[1].dispatchVal(), subD.get());
}

TEST_F(Window, MenuEnabledGrayedTextAndDepth)
{
    ComPtr<IDispatch> d;
    ASSERT_EQ(window->CreateSkinMenu(BStr(u"m"), d.put()), com::S_OK);
    ComPtr<ISkinMenu> m = MenuOf(d.get());
    const auto T = com::VARIANT_TRUE, F = com::VARIANT_FALSE;
    // From (enabled, grayed) at insert, one put, then (enabled, grayed).
    struct Case {
        bool enabled, grayed;
        const char* member;
        bool value;
        bool wantEnabled, wantGrayed;
    };
    // Grayed implies disabled: setting it on an enabled item turns that off, and enabling an item
    // also clears the gray. Removing the gray alone does not enable the item.
    const Case cases[] = {
        {true, true, "grayed", false, false, false},  // ungrayed stays disabled
        {true, true, "enabled", true, true, false},
        {true, true, "enabled", false, false, true},   // already off: stays grayed
        {false, false, "grayed", true, false, true},
        {false, false, "grayed", false, false, false},
        {true, false, "enabled", false, false, false},
        {true, false, "grayed", true, false, true},
    };
    for (const Case& c : cases) {
        ComPtr<IDispatch> made;
        // Inserted at position 0, so each case's item is the first one shown, whatever the earlier
        // cases left behind it.
        ASSERT_EQ(m->InsertMenuItemA(0, BStr(u"i"), std::nullopt, c.enabled ? T : F, c.grayed ? T : F, F, BStr(u"I"), T,
                                     made.put()),
                  com::S_OK);
        ComPtr<ISkinMenuItem> item = ComPtr<IUnknown>(made.get()).as<ISkinMenuItem>();
        if (std::string(c.member) == "grayed")
            item->put_grayed(c.value ? T : F);
        else
            item->put_enabled(c.value ? T : F);
        VARIANT_BOOL enabled = com::VARIANT_FALSE, grayed = com::VARIANT_FALSE;
        item->get_enabled(&enabled);
        item->get_grayed(&grayed);
        EXPECT_EQ(enabled != 0, c.wantEnabled) << c.member << c.enabled << c.grayed << c.value;
        EXPECT_EQ(grayed != 0, c.wantGrayed) << c.member << c.enabled << c.grayed << c.value;
        // A popup has only one disabled look, so grayed and merely disabled items show the same.
        EXPECT_EQ(Shown(static_cast<CSkinMenu&>(*m))[0], c.wantEnabled ? "I" : "I(off)");
    }

    // "\t" becomes the shortcut column at insert, not by a text put.
    ComPtr<IDispatch> made;
    m->InsertMenuItemA(0, BStr(u"t"), std::nullopt, T, F, F, BStr(u"Open\\tCtrl+O"), T, made.put());
    EXPECT_EQ(Shown(static_cast<CSkinMenu&>(*m))[0], "Open\tCtrl+O");
    ComPtr<ISkinMenuItem> item = ComPtr<IUnknown>(made.get()).as<ISkinMenuItem>();
    item->put_text(BStr(u"Save\\tCtrl+S"));
    EXPECT_EQ(Shown(static_cast<CSkinMenu&>(*m))[0], "Save\\tCtrl+S");

    // Submenus nest only so deep.
    ComPtr<ISkinMenu> level = m;
    HRESULT h = com::S_OK;
    int depth = 0;
    // Each round puts a submenu into the one made before it. The count includes the round that
    // fails, which makes up for the top menu, itself a level: kMaxMenuDepth - 1 submenus fit below
    // it. The 100 only ends the loop should no limit apply.
    for (; depth < 100 && com::SUCCEEDED(h); ++depth) {
        ComPtr<IDispatch> sub;
        h = level->InsertMenuItemA(0, std::nullopt, BStr(u"submenu"), T, F, F, BStr(u"s"), T, sub.put());
        if (com::SUCCEEDED(h))
            level = MenuOf(sub.get());
    }
    EXPECT_EQ(h, com::E_INVALIDARG);
    EXPECT_EQ(depth, kMaxMenuDepth);
}

// Before a menu opens, it tells itself and then each item, going down into a submenu before the
// item that follows it.
TEST_F(Window, ShowMenuFiresBeforeShowInOrderAndTakesTheGivenPoint)
{
    ComPtr<IDispatch> none;
    window->CreateSkinMenu(BStr(u"early"), none.put());  // makes the resources
    std::vector<ComPtr<FakeMenu>> made;
    window->Resources()->SetMenuFactory([&] {
        made.push_back(com::makeObject<FakeMenu>());
        return ComPtr<CSkinMenu>(made.back().get());
    });
    ASSERT_EQ(Create(Skin("", R"(<head><menu name="m"><menuitem name="a"/><menu name="sub"><menuitem name="s1"/>)"
                              R"(<menuitem name="s2"/></menu><menuitem name="b"/></menu></head><frame/>)")),
              com::S_OK);
    // Only the top menu came from the factory; the submenu "sub" is made another way and is no
    // FakeMenu.
    ASSERT_EQ(made.size(), 1u);
    FakeMenu& fake = *made[0];
    window->Resources()->SetMenuFactory(nullptr);
    ComPtr<ISkinMenu> m(&fake);
    std::vector<std::string> order;
    std::vector<ComPtr<Sink>> sinks;
    auto listen = [&](IDispatch* object, const std::string& name) {
        sinks.push_back(com::makeObject<Sink>(IID__ISkinWindowEvents));
        // The name is copied into the handler because the argument is gone when the event arrives;
        // `order` is shared and outlives the sinks' use of it.
        sinks.back()->react = [&order, name](DISPID id, DISPPARAMS*) {
            if (id == DISPID_SKIN_MENU_ONBEFORESHOW)
                order.push_back(name);
        };
        AdviseMenu(object, *sinks.back());
    };
    listen(static_cast<IDispatch*>(m.get()), "m");
    ComPtr<IDispatch> sub;
    for (const char16_t* name : {u"a", u"sub", u"b"}) {
        ComPtr<IDispatch> item;
        m->get_Item(Variant(name), item.put());
        listen(item.get(), platform::utf16ToUtf8(name).value());
        if (BStr(name) == u"sub")
            sub = item;
    }
    for (const char16_t* name : {u"s1", u"s2"}) {
        ComPtr<IDispatch> item;
        MenuOf(sub.get())->get_Item(Variant(name), item.put());
        listen(item.get(), platform::utf16ToUtf8(name).value());
    }
    // A handler that takes an item away mid-walk: the walk goes on over what was there; one
    // that shows the menu again changes nothing.
    sinks[0]->react = [&](DISPID, DISPPARAMS*) {
        order.push_back("m");
        m->RemoveMenuItem(Variant(u"b"));
        EXPECT_EQ(m->ShowMenu(Variant::missing(), Variant::missing()), com::S_OK);
    };
    // Coordinates that are left out are taken from the mouse position. It is read once here, and
    // nothing in the test moves the mouse.
    const QPoint cursor = QCursor::pos();
    struct Case {
        Variant x, y;
        QPoint want;
    };
    const Case cases[] = {
        {Variant(int32_t(-300)), Variant(int32_t(70000)), QPoint(-300, 70000)},  // no 16-bit packing
        {Variant(u"left"), Variant(int32_t(20)), cursor},                       // a bad x keeps both
        {Variant::missing(), Variant(u"15"), QPoint(cursor.x(), 15)},
        {Variant::missing(), Variant::missing(), cursor},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the list checked at the end comes from the last one. Item "b"
        // was removed during the first case and is therefore not in it.
        order.clear();
        fake.shownAt.clear();
        EXPECT_EQ(m->ShowMenu(c.x, c.y), com::S_OK);
        EXPECT_TRUE(fake.shownAt.empty());  // from the event loop, after the call returned
        Settle();
        ASSERT_EQ(fake.shownAt.size(), 1u);
        EXPECT_EQ(fake.shownAt[0], c.want);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"m", "a", "sub", "s1", "s2"}));
}

TEST_F(Window, RightClickChoosesByThePromptAndSelectFiresOnTheItemThenTheMenu)
{
    testkit::TempDir dir("skin-menu");
    testkit::ScopedEnv log("TAVENORA_PROMPT_LOG", (dir / "prompts").string());
    // With this setting a menu is answered by the item's name and not by a user, and what was
    // offered goes to the log file. That lets the real popup path run with nobody at the screen.
    testkit::ScopedEnv answers("TAVENORA_PROMPT_ANSWERS", std::string("skinmenu=paste"));
    ASSERT_EQ(Create(Skin("width=\"100\" height=\"40\" contextMenu=\"edit\"",
                          R"(<head><menu name="edit"><menuitem name="copy" text="Copy"/>)"
                          R"(<menu name="more"><menuitem name="paste" text="Paste"/></menu></menu></head><frame/>)")),
              com::S_OK);
    ComPtr<IDispatch> d;
    ASSERT_EQ(window->GetSkinMenu(BStr(u"edit"), d.put()), com::S_OK);
    ComPtr<ISkinMenu> edit = MenuOf(d.get());
    ComPtr<IDispatch> moreD, paste;
    edit->get_Item(Variant(u"more"), moreD.put());
    ComPtr<ISkinMenu> more = MenuOf(moreD.get());
    more->get_Item(Variant(u"paste"), paste.put());
    std::vector<std::string> selects;
    auto record = [&](const std::string& who) {
        ComPtr<Sink> sink = com::makeObject<Sink>(IID__ISkinWindowEvents);
        // The item's sink must not hold the item.
        sink->react = [&selects, who, item = paste.get()](DISPID id, DISPPARAMS* p) {
            // Both sinks get the chosen item as the argument, so the menu's handler can tell which
            // entry was picked.
            if (id == DISPID_SKIN_MENU_ONSELECT && p->cArgs == 1 && p->rgvarg[0].dispatchVal() == item)
                selects.push_back(who);
        };
        return sink;
    };
    ComPtr<Sink> onMenu = record("menu"), onItem = record("item");
    AdviseMenu(d.get(), *onMenu);
    AdviseMenu(paste.get(), *onItem);

    window->HandleMouse(0, QPoint(50, 20), Qt::RightButton);
    window->HandleMouse(1, QPoint(50, 20), Qt::RightButton);
    window->HandleMouse(1, QPoint(50, 20), Qt::RightButton);  // while pending: nothing more
    Settle();
    // The chosen item hears it first and then the menu that was opened, even though the item sits
    // one submenu down. The second release while the menu was pending added no second pair.
    EXPECT_EQ(selects, (std::vector<std::string>{"item", "menu"}));
    // The log line holds the menu kind, the answer and the names that could be chosen, with the
    // submenu's item listed beside the others.
    EXPECT_EQ(testkit::readFile(dir / "prompts"), "skinmenu\tpaste\tcopy, paste\n");

    // A disabled or hidden item cannot be chosen.
    selects.clear();
    // The prompt still answers "paste", but a disabled item does not count as a choice, so no
    // event is raised.
    ComPtr<ISkinMenuItem>(ComPtr<IUnknown>(paste.get()).as<ISkinMenuItem>())->put_enabled(com::VARIANT_FALSE);
    edit->ShowMenu(Variant(int32_t(5)), Variant(int32_t(5)));
    Settle();
    EXPECT_TRUE(selects.empty());

    // A submenu added after the owner was given has none: alone it shows nothing.
    ComPtr<IDispatch> lateD;
    ASSERT_EQ(edit->InsertMenuItemA(0, BStr(u"late"), BStr(u"submenu"), com::VARIANT_TRUE, com::VARIANT_FALSE,
                                    com::VARIANT_FALSE, BStr(u"Late"), com::VARIANT_TRUE, lateD.put()),
              com::S_OK);
    ComPtr<ISkinMenu> late = MenuOf(lateD.get());
    late->AppendMenuItem(BStr(u"paste"), std::nullopt, com::VARIANT_TRUE, com::VARIANT_FALSE, com::VARIANT_FALSE,
                         BStr(u"Paste here"), com::VARIANT_TRUE);
    // The log is compared before and after, since the call itself answers S_OK whether or not a
    // menu is shown.
    const std::string before = testkit::readFile(dir / "prompts");
    EXPECT_EQ(late->ShowMenu(Variant(int32_t(5)), Variant(int32_t(5))), com::S_OK);
    Settle();
    EXPECT_EQ(testkit::readFile(dir / "prompts"), before);
    // As part of its parent it opens, and the parent hears the choice.
    ComPtr<IDispatch> latePaste;
    late->get_Item(Variant(u"paste"), latePaste.put());
    int heard = 0;
    onMenu->react = [&](DISPID id, DISPPARAMS* p) {
        // The first "paste" is still disabled, so the same answer now picks the item in the late
        // submenu.
        heard += id == DISPID_SKIN_MENU_ONSELECT && p->rgvarg[0].dispatchVal() == latePaste.get();
    };
    edit->ShowMenu(Variant(int32_t(5)), Variant(int32_t(5)));
    Settle();
    EXPECT_EQ(heard, 1);
}

// Create refuses to run where there is no usable application, and a thread other than the
// application's counts as such. The result is written on that thread and read only after the join.
TEST(Server, NoApplicationIsNotInitialised)
{
    // Runs first in its own binary only when no test made the application: checked by thread.
    ComPtr<CSkinWindow> window = com::makeObject<CSkinWindow>();
    HRESULT h = com::S_OK;
    std::thread other([&] {
        h = window->Create(Variant(u"<tnskin/>"), BStr(u""), BStr(u""), 0, Variant::missing(), Variant::missing(),
                           Variant::missing(), Variant::missing(), Variant::missing(), Variant::missing(),
                           Variant::missing());
    });
    other.join();
    EXPECT_EQ(h, com::CO_E_NOTINITIALIZED);
}

}  // namespace
}  // namespace tn::skin
