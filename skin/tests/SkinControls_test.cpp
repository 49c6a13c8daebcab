// The skin window's controls (buttons, edits, combo boxes) in a real skin window on Qt's
// offscreen platform, driven by QTest input.

#include "platform/qt/tests/QtApp.h"
#include "platform/Text.h"
#include "platform/com/Module.h"
#include "skin/CSkinWindow.h"
#include "skin/elements/CSkinButton.h"
#include "skin/elements/CSkinComboBox.h"
#include "skin/elements/CSkinEdit.h"
#include "skin/elements/CSkinListBox.h"
#include "skin/elements/CSkinRect.h"
#include "skin/tests/SkinTestCalls.h"
#include "skin/elements/CSkinWebBrowser.h"
#include "devservice/DevService.h"
#include "tools/testkit/TestKit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QUrl>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>

namespace tn::skin {
namespace {

using com::ComPtr;
using com::DISPPARAMS;
using com::EXCEPINFO;
using com::IID;
using com::LCID;
using com::Variant;

// Qt needs its application object before a widget is made, so SetUp calls this ahead of a test's
// first Create.
void EnsureApp() { platform::testing::qtApp(); }

com::ComModule& TestModule()
{
    // Built on first use and kept until the program ends, so it outlasts the RecordingBar and
    // External objects that name it as their module.
    static com::ComModule module("skin-controls-tests");
    return module;
}

// Events of the window and of elements in one log ("window 16", "b 101", with arguments
// "l 8 1 5 20 0").
using Sink = testing::EventSink;

// A solid picture of `rgb` in the skin's folder.
void WriteBmp(const std::filesystem::path& path, QRgb rgb)
{
    // This format carries no transparency, so the picture is opaque and a grabbed pixel can be
    // compared with the exact colour.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(rgb);
    // The fatal form of the check needs a function that returns void. A failure ends this helper
    // alone; the SetUp that called it goes on.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
}

using testing::Call;
using testing::Settle;

// Gives each test a folder of pictures, a skin window built from an XML fragment, and one event
// log. A test calls Create first, then Find for the elements and Listen for those whose events it
// wants. Elements belong to the window, so what Find returned must not be used after the window
// has closed or the element has been removed.
class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        // One plain colour for each button state: red normal, green down, blue hover, grey
        // disabled. A single pixel then tells which picture was painted.
        WriteBmp(dir.path() / "n.bmp", qRgb(255, 0, 0));
        WriteBmp(dir.path() / "d.bmp", qRgb(0, 255, 0));
        WriteBmp(dir.path() / "h.bmp", qRgb(0, 0, 255));
        WriteBmp(dir.path() / "x.bmp", qRgb(128, 128, 128));
    }
    // Gets whatever the test left in `window`: one still open, one already closed, or null, as the
    // test of `external` leaves it.
    void TearDown() override { testing::CloseWindow(window, sinks); }
    // Builds the window from `frame` inside a 300 x 240 window element. `windowAttrs` is appended
    // to the same tag, so it must not repeat width or height: XML forbids an attribute given
    // twice.
    HRESULT Create(const std::string& frame, const std::string& windowAttrs = "")
    {
        const std::string xml = "<tnskin><window width=\"300\" height=\"240\" " + windowAttrs + ">" + frame +
                                "</window></tnskin>";
        const Variant m = Variant::missing();
        // The XML text itself goes in where other callers give a file name; `base` is the folder
        // that relative names such as n.bmp start from. The result is kept before Settle runs, so
        // a test gets Create's own code.
        const HRESULT hr = window->Create(Variant(platform::utf8ToUtf16(xml).value()), BStr(base), BStr(u""), 0, m,
                                          m, m, m, m, m, m);
        Settle();
        return hr;
    }
    // Looks an element up by name as class T. The reference taken here is released on return, so
    // the pointer owns nothing and is good only while the window keeps the element.
    template <class T>
    T* Find(const char16_t* name)
    {
        ComPtr<IDispatch> found;
        // A name that is not in the window can come back as S_OK with no object, so the pointer is
        // checked as well as the code.
        if (window->FindElement(BStr(name), Variant::missing(), found.put()) != com::S_OK || !found)
            return nullptr;
        // Gives null when the element exists but is of another class, so a test's null check
        // covers a wrong kind as well as a missing name.
        return dynamic_cast<T*>(static_cast<IDispatch*>(found.get()));
    }
    // Connects a recording sink to an element's (or the window's) events under `who`.
    Sink& Listen(com::IConnectionPointContainer* source, const IID& events, const std::string& who)
    {
        // The vector holds pointers to sinks, so the reference returned stays good when a later
        // Listen makes the vector grow.
        sinks.push_back(com::makeObject<Sink>(log, who, false));
        ComPtr<com::IConnectionPoint> point;
        EXPECT_EQ(source->FindConnectionPoint(events, point.put()), com::S_OK);
        // The cookie is dropped, so a sink connected here cannot be disconnected by itself later;
        // it listens until its source lets it go.
        com::DWORD cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<IDispatch*>(sinks.back().get()), &cookie), com::S_OK);
        return *sinks.back();
    }
    // grab renders the widget into a picture, so the colour can be read even when the window was
    // never shown.
    static QColor Centre(QWidget* w)
    {
        const QImage image = w->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // Members are made in the order written: the folder must come before `base`, which takes its
    // path, and it is destroyed after the window that uses its files.
    testkit::TempDir dir{"skin-controls"};
    std::u16string base = platform::utf8ToUtf16(dir.path().string() + "/").value();
    ComPtr<CSkinWindow> window = com::makeObject<CSkinWindow>();
    // Stands before `sinks`, which write into it. Members are destroyed in reverse order, so the
    // vector of sinks goes before the log.
    std::vector<std::string> log;
    std::vector<ComPtr<Sink>> sinks;
};

// ---- the windowed base ------------------------------------------------------------------------------

TEST_F(Controls, HiddenControlsStayHiddenAndShowOnlyUnderVisibleAncestors)
{
    // Three cases: `inner` is visible by its own flag but sits under a hidden frame, `hidden` is
    // off by its own flag, and `shown` has nothing against it.
    ASSERT_EQ(Create(R"(<frame><frame name="outer" visible="false"><edit name="inner"/></frame>
                        <edit name="hidden" visible="false"/><edit name="shown"/></frame>)"),
              com::S_OK);
    window->Widget()->show();
    Settle();
    auto* inner = Find<CSkinEdit>(u"inner");
    auto* hidden = Find<CSkinEdit>(u"hidden");
    auto* shown = Find<CSkinEdit>(u"shown");
    ASSERT_TRUE(inner && hidden && shown);
    EXPECT_FALSE(inner->Control()->isVisible());
    EXPECT_FALSE(hidden->Control()->isVisible());
    EXPECT_TRUE(shown->Control()->isVisible());
    // Laid out again, the hidden one stays so.
    window->put_width(320);
    Settle();
    EXPECT_FALSE(hidden->Control()->isVisible());

    hidden->put_visible(com::VARIANT_TRUE);
    Settle();
    EXPECT_TRUE(hidden->Control()->isVisible());
    // A control that was hidden during earlier layouts must also have a place by now; visible with
    // an empty rectangle would still show nothing.
    EXPECT_FALSE(hidden->Control()->geometry().isEmpty());
    // The flag alone is not enough: `outer` is still hidden, so the control must stay away until
    // the frame itself is shown below.
    inner->put_visible(com::VARIANT_TRUE);
    EXPECT_FALSE(inner->Control()->isVisible());
    Find<CSkinFrame>(u"outer")->put_visible(com::VARIANT_TRUE);
    Settle();
    EXPECT_TRUE(inner->Control()->isVisible());
}

TEST_F(Controls, BorderEnabledAndRectangleReadTheLiveControl)
{
    // The edit is multi-line because that control is a QFrame, whose shape and shadow can be read;
    // a QLineEdit is none.
    ASSERT_EQ(Create(R"(<frame><edit name="e" singleLine="false" clientEdge="false" border="false"/></frame>)"),
              com::S_OK);
    auto* edit = Find<CSkinEdit>(u"e");
    ASSERT_TRUE(edit);
    auto* frame = qobject_cast<QFrame*>(edit->Control());
    ASSERT_TRUE(frame);
    // Starts true, so the false expected from get_border below proves that the getter wrote its
    // answer.
    VARIANT_BOOL b = com::VARIANT_TRUE;
    EXPECT_EQ(frame->frameShape(), QFrame::NoFrame);
    edit->put_border(com::VARIANT_TRUE);
    EXPECT_EQ(frame->frameShape(), QFrame::Box);
    EXPECT_TRUE(ControlStyle(frame) & kWsBorder);
    // The style word on the control is what `border` reads.
    frame->setProperty("tnStyle", ControlStyle(frame) & ~kWsBorder);
    EXPECT_EQ(edit->get_border(&b), com::S_OK);
    EXPECT_FALSE(b);
    edit->put_clientEdge(com::VARIANT_TRUE);
    EXPECT_EQ(frame->frameShadow(), QFrame::Sunken);

    // A host disables the control: the element reads it, though its own flag never changed.
    edit->Control()->setEnabled(false);
    EXPECT_EQ(edit->get_enabled(&b), com::S_OK);
    EXPECT_FALSE(b);
    // Qt reports a child of a disabled parent as disabled even after setEnabled(true) on the
    // child. The getter must answer for the control's own setting, so it is expected to say true
    // here while the window is off.
    window->Widget()->setEnabled(false);
    edit->Control()->setEnabled(true);
    EXPECT_EQ(edit->get_enabled(&b), com::S_OK);
    EXPECT_TRUE(b) << "the window's state is not the control's";
    window->Widget()->setEnabled(true);

    ComPtr<IDispatch> rect;
    ASSERT_EQ(edit->get_elementRect(rect.put()), com::S_OK);
    // The cast goes down through ISkinRect to reach the class behind the dispatch pointer. The
    // rectangle must equal the control's geometry, which Qt gives in the parent's coordinates.
    EXPECT_EQ(static_cast<CSkinRect*>(static_cast<ISkinRect*>(static_cast<IDispatch*>(rect.get())))->ToQRect(),
              edit->Control()->geometry());
    // Without a control: an empty rectangle at the origin, and the stored flags.
    ComPtr<CSkinEdit> loose = com::makeObject<CSkinEdit>();
    ASSERT_EQ(loose->get_elementRect(rect.put()), com::S_OK);
    EXPECT_EQ(static_cast<CSkinRect*>(static_cast<ISkinRect*>(static_cast<IDispatch*>(rect.get())))->ToQRect(),
              QRect(0, 0, 0, 0));
    // Starts at 1 so that the 0 expected for an element without a control is seen to be written.
    int32_t hwnd = 1;
    EXPECT_EQ(loose->get_hWnd(&hwnd), com::S_OK);
    EXPECT_EQ(hwnd, 0);
    EXPECT_EQ(loose->get_hWnd(nullptr), com::E_POINTER);
}

TEST_F(Controls, KeysInAControlReachThePreviewAndStillType)
{
    ASSERT_EQ(Create(R"(<frame><edit name="e"/></frame>)", "keyPreview=\"true\""), com::S_OK);
    Listen(window.get(), IID__ISkinWindowEvents, "window");
    auto* edit = Find<CSkinEdit>(u"e");
    ASSERT_TRUE(edit);
    // A click is a press and a release, hence the two window entries below. The preview must leave
    // the key to the edit: without Shift it types a small a.
    QTest::keyClick(edit->Control(), Qt::Key_A);
    EXPECT_EQ(log, (std::vector<std::string>{"window 12", "window 13"}));
    BStr text;
    EXPECT_EQ(edit->get_text(&text), com::S_OK);
    EXPECT_EQ(text, u"a");
}

// ---- buttons ----------------------------------------------------------------------------------------

TEST_F(Controls, ButtonKindsFollowTypeAndImage)
{
    // `attrs` goes into the button's tag, `widgetClass` is a Qt class the control must inherit,
    // and `type` is what get_type must answer: "CheckBox" in the skin reads back as "checkbox".
    struct Case {
        std::string attrs;
        const char* widgetClass;
        std::u16string type;
    };
    const Case cases[] = {
        {R"(text="OK")", "QPushButton", u"button"},
        {R"(type="CheckBox")", "QCheckBox", u"checkbox"},
        {R"(type="radio")", "QRadioButton", u"radio"},
        // Only a normal image makes an image button; it never checks, whatever its type says.
        {R"(image="n.bmp" type="checkbox")", "QAbstractButton", u"checkbox"},
        {R"(hoverImage="h.bmp")", "QPushButton", u"button"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        // Each case has a window of its own, closed at the end of the turn, because the fixture
        // holds one window at a time.
        window = com::makeObject<CSkinWindow>();
        ASSERT_EQ(Create("<frame><button name=\"b\" " + c.attrs + "/></frame>"), com::S_OK);
        auto* button = Find<CSkinButton>(u"b");
        ASSERT_TRUE(button);
        EXPECT_TRUE(button->Control()->inherits(c.widgetClass));
        // inherits also accepts base classes, so "QAbstractButton" alone would match a push button
        // too. This cast tells them apart: an image button must not be a QPushButton.
        EXPECT_EQ(qobject_cast<QPushButton*>(button->Control()) != nullptr, c.widgetClass == std::string("QPushButton"));
        BStr type;
        EXPECT_EQ(button->get_type(&type), com::S_OK);
        EXPECT_EQ(type, c.type);
        window->Widget()->show();
        QTest::mouseClick(button->Control(), Qt::LeftButton);
        VARIANT_BOOL checked = com::VARIANT_FALSE;
        EXPECT_EQ(button->get_checked(&checked), com::S_OK);
        // After one click only a real check box or radio is checked. The image button with type
        // "checkbox" has the type but the class QAbstractButton, so false is expected for it.
        EXPECT_EQ(checked != 0, c.type != u"button" && c.widgetClass != std::string("QAbstractButton"));
        window->Close();
        Settle();
    }
    // A type word the element does not know fails the frame and the window's build.
    window = com::makeObject<CSkinWindow>();
    EXPECT_EQ(Create(R"(<frame><button type="toggle"/></frame>)"), SKIN_E_FRAMEINIT);
    EXPECT_EQ(window->Widget(), nullptr);
}

TEST_F(Controls, ImageButtonPaintsTheImageOfItsState)
{
    ASSERT_EQ(Create(R"(<frame><button name="b" image="n.bmp" downImage="d.bmp" hoverImage="h.bmp"
                                disabledImage="x.bmp"/><button name="plain" image="n.bmp" text="Go"/></frame>)"),
              com::S_OK);
    auto* b = Find<CSkinButton>(u"b");
    ASSERT_TRUE(b);
    // An image button is no QPushButton, so the common base is used to set its down state.
    auto* control = static_cast<QAbstractButton*>(b->Control());
    EXPECT_EQ(Centre(control), QColor(255, 0, 0));
    // The enter and leave events are sent by hand, so the hover state changes without a real
    // pointer over the button.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(control, &enter);
    EXPECT_EQ(Centre(control), QColor(0, 0, 255));
    control->setDown(true);
    EXPECT_EQ(Centre(control), QColor(0, 255, 0)) << "pressed and hovered: the down image";
    // The button is still down and hovered here, so this settles the order: disabled wins over
    // down, down over hover, and hover over normal.
    control->setEnabled(false);
    EXPECT_EQ(Centre(control), QColor(128, 128, 128)) << "pressed while disabled: the disabled image";
    control->setEnabled(true);
    control->setDown(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(control, &leave);
    EXPECT_EQ(Centre(control), QColor(255, 0, 0));

    // The caption drawn is the description's: a later text changes the window text only.
    auto* plain = Find<CSkinButton>(u"plain");
    // Kept as the reference for two later comparisons, one with the button disabled and one after
    // its text was changed. Both compare whole pictures, pixel by pixel.
    const QImage before = plain->Control()->grab().toImage();
    EXPECT_NE(before.pixelColor(before.width() / 2, before.height() / 2), QColor(255, 0, 0)) << "caption drawn";
    plain->Control()->setEnabled(false);
    EXPECT_EQ(plain->Control()->grab().toImage(), before) << "no disabled image: the normal one";
    plain->Control()->setEnabled(true);
    EXPECT_EQ(plain->put_text(BStrArg(u"Stop")), com::S_OK);
    BStr text;
    EXPECT_EQ(plain->get_text(&text), com::S_OK);
    EXPECT_EQ(text, u"Stop");
    EXPECT_EQ(plain->Control()->grab().toImage(), before);
}

TEST_F(Controls, RadioRunsAreExclusiveBetweenGroupMarks)
{
    // A group mark starts a new run. r1, r2 and r3 form the first; the plain button `next` ends it
    // with its own mark, and r4 belongs to the run after it. That is why r3 and r4 may both start
    // checked.
    ASSERT_EQ(Create(R"(<frame><button name="r1" type="radio" group="true"/><button name="r2" type="radio"/>
                        <button name="r3" type="radio" checked="true"/><button name="next" group="true"/>
                        <button name="r4" type="radio" checked="true"/></frame>)"),
              com::S_OK);
    window->Widget()->show();
    CSkinButton* r[] = {Find<CSkinButton>(u"r1"), Find<CSkinButton>(u"r2"), Find<CSkinButton>(u"r3"),
                        Find<CSkinButton>(u"r4")};
    // Gives the four states as one string in the order r1, r2, r3, r4, so "0011" means that r3 and
    // r4 are checked.
    auto checked = [&] {
        std::string s;
        for (CSkinButton* b : r) {
            VARIANT_BOOL v = com::VARIANT_FALSE;
            b->get_checked(&v);
            s += v ? '1' : '0';
        }
        return s;
    };
    EXPECT_EQ(checked(), "0011");
    // Checking r1 clears r3 in the same run and leaves r4 alone: "0011" becomes "1001".
    QTest::mouseClick(r[0]->Control(), Qt::LeftButton);
    EXPECT_EQ(checked(), "1001");
    QTest::mouseClick(r[1]->Control(), Qt::LeftButton);
    EXPECT_EQ(checked(), "0101");
    VARIANT_BOOL group = com::VARIANT_FALSE;
    EXPECT_EQ(r[0]->get_group(&group), com::S_OK);
    EXPECT_TRUE(group);
    // A script may clear the run's checked radio.
    r[1]->put_checked(com::VARIANT_FALSE);
    // No other radio takes over, so a run may stand with none checked; r4 in the next run keeps
    // its state.
    EXPECT_EQ(checked(), "0001");
}

TEST_F(Controls, ClickRaisesOnClickThenTheSimulatedActionAndOnElementClick)
{
    ASSERT_EQ(Create(R"(<frame><button name="min" simulateNC="HTMINBUTTON"/><button name="gone"/></frame>)"),
              com::S_OK);
    window->Widget()->show();
    Listen(window.get(), IID__ISkinWindowEvents, "window");
    auto* min = Find<CSkinButton>(u"min");
    auto* gone = Find<CSkinButton>(u"gone");
    ASSERT_TRUE(min && gone);
    Listen(min, IID__ISkinButtonEvents, "min");
    QTest::mouseClick(min->Control(), Qt::LeftButton);
    // The button's own event comes first and the window's element click second. The minimised
    // state checked next shows that simulateNC acted as well.
    EXPECT_EQ(log, (std::vector<std::string>{"min 101", "window 16"}));
    EXPECT_TRUE(window->Widget()->windowState() & Qt::WindowMinimized);

    // A click handler that removes its own button ends cleanly.
    log.clear();
    Sink& sink = Listen(gone, IID__ISkinButtonEvents, "gone");
    // The handler destroys the source of the event that is being raised, so the click code must
    // not touch the button after its OnClick returns unless it has checked that it still exists.
    sink.react = [&](DISPID id, DISPPARAMS*) {
        if (id == DISPID_SKIN_ONCLICK)
            window->RootFrame()->RemoveChild(Variant(u"gone"), Variant::missing());
    };
    // QPointer turns null when the widget is deleted. It is read only after Settle, because the
    // widget may have to live until its own mouse event has ended.
    QPointer<QWidget> control = gone->Control();
    QTest::mouseClick(control, Qt::LeftButton);
    Settle();
    // The button's entry must be the last one: a removed button raises no element click on the
    // window, or "window 16" would follow it.
    EXPECT_EQ(log.back(), "gone 101");
    EXPECT_TRUE(control.isNull());
    EXPECT_EQ(Find<CSkinButton>(u"gone"), nullptr);
}

TEST_F(Controls, ScriptAddedControlsArePlacedAndExtremeValuesAreBounded)
{
    // A negative length, an empty password character and an unknown alignment must not fail the
    // build, unlike the unknown button type in the test of button kinds.
    ASSERT_EQ(Create(R"(<frame name="root"><edit name="m" singleLine="false" maxLength="-5" passwordChar=""
                        align="sideways"/><combobox name="c"/></frame>)"),
              com::S_OK);
    window->Widget()->show();
    ComPtr<IDispatch> added;
    // AddChild takes the XML of one element. This edit comes after the window's first layout, so
    // it has to be given its control, its place and its visibility later, which the checks below
    // ask for.
    ASSERT_EQ(Find<CSkinFrame>(u"root")->AddChild(BStrArg(u"<edit name=\"late\" uppercase=\"true\"/>"), added.put()),
              com::S_OK);
    Settle();
    auto* late = Find<CSkinEdit>(u"late");
    ASSERT_TRUE(late && late->Control());
    EXPECT_TRUE(late->Control()->isVisible());
    EXPECT_FALSE(late->Control()->geometry().isEmpty());

    auto* m = Find<CSkinEdit>(u"m");
    auto* c = Find<CSkinComboBox>(u"c");
    m->put_text(BStrArg(u"abc\r\ndef"));
    // The box starts empty. INT32_MIN fails all three calls. -1 appends an item, but deleting or
    // reading at -1 fails. 0 inserts a second item and deletes it again, so the item from the -1
    // turn is still there to be read at 0. INT32_MAX fails again. The order of the values
    // therefore matters.
    for (int32_t v : {INT32_MIN, -1, 0, INT32_MAX}) {
        EXPECT_EQ(m->put_selStart(v), com::S_OK);
        EXPECT_EQ(m->LineScroll(v, v), com::S_OK);
        EXPECT_EQ(m->put_maxLength(v), com::S_OK);
        EXPECT_EQ(c->InsertString(v, BStrArg(u"x")), v == 0 || v == -1 ? com::S_OK : com::E_FAIL);
        EXPECT_EQ(c->DeleteString(uint32_t(v)), v == 0 ? com::S_OK : com::E_FAIL);
        BStr text;
        EXPECT_EQ(c->GetLBTextBSTR(v, &text), v == 0 ? com::S_OK : com::E_FAIL);
    }
    // Both ends of the unsigned range are accepted; the height has to be bounded inside the call
    // rather than refused.
    EXPECT_EQ(c->SetComboHeight(0xFFFFFFFFu), com::S_OK);
    EXPECT_EQ(c->SetComboHeight(0), com::S_OK);
    int32_t start = -1;
    // The text is abc, a line break and def: 3 + 1 + 3 = 7, though the string that was put holds
    // CR and LF as two characters.
    m->put_selStart(INT32_MAX);
    EXPECT_EQ(m->get_selStart(&start), com::S_OK);
    EXPECT_EQ(start, 7) << "clamped to the end of the text (a line break is one character)";
}

// ---- edits ------------------------------------------------------------------------------------------

TEST_F(Controls, EditDefaultsPasswordCharacterAndMultiLine)
{
    ASSERT_EQ(Create(R"(<frame><edit name="plain"/><edit name="secret" passwordChar="*" maxLength="5"/>
                        <edit name="lines" singleLine="false"/></frame>)"),
              com::S_OK);
    auto* plain = Find<CSkinEdit>(u"plain");
    ASSERT_TRUE(plain);
    // A single-line edit is a QLineEdit; with singleLine="false" the control is a QPlainTextEdit,
    // as the end of this test shows. Code that needs one kind must check the cast.
    auto* line = qobject_cast<QLineEdit*>(plain->Control());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(line->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(line->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_TRUE(line->hasFrame());
    VARIANT_BOOL b = com::VARIANT_FALSE;
    using Getter = HRESULT (ISkinEdit::*)(VARIANT_BOOL*);
    for (Getter get : {Getter(&ISkinEdit::get_singleLine), Getter(&ISkinEdit::get_border),
                       Getter(&ISkinEdit::get_clientEdge)}) {
        // The pointers are to members of the interface, so the element is called through
        // ISkinEdit.
        EXPECT_EQ((static_cast<ISkinEdit*>(plain)->*get)(&b), com::S_OK);
        EXPECT_TRUE(b);
    }
    BStr password;
    EXPECT_EQ(plain->get_passwordChar(&password), com::S_OK);
    // The property answers with the character's code as decimal text: "0" for none and "42" for
    // the asterisk.
    EXPECT_EQ(password, u"0");

    auto* secret = Find<CSkinEdit>(u"secret");
    EXPECT_EQ(secret->get_passwordChar(&password), com::S_OK);
    EXPECT_EQ(password, u"42");
    auto* secretLine = qobject_cast<QLineEdit*>(secret->Control());
    EXPECT_EQ(secretLine->echoMode(), QLineEdit::Password);
    // The character is asked of the widget's own style, so the plain edit next to it has to give a
    // different answer.
    EXPECT_EQ(secretLine->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), u'*');
    EXPECT_EQ(line->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter) == u'*', false)
        << "the character belongs to its own edit";
    int32_t limit = 0;
    EXPECT_EQ(secret->get_maxLength(&limit), com::S_OK);
    EXPECT_EQ(limit, 5);
    // An empty string takes the password mode away, and the typed text is shown again.
    EXPECT_EQ(secret->put_passwordChar(BStrArg()), com::S_OK);
    EXPECT_EQ(secretLine->echoMode(), QLineEdit::Normal);

    // Multi-line keeps Enter.
    auto* lines = Find<CSkinEdit>(u"lines");
    EXPECT_EQ(lines->Style() & (kEsMultiLine | kEsWantReturn), kEsMultiLine | kEsWantReturn);
    auto* text = qobject_cast<QPlainTextEdit*>(lines->Control());
    ASSERT_TRUE(text);
    QTest::keyClicks(text, u"ab"_qs);
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, u"c"_qs);
    BStr all;
    EXPECT_EQ(lines->get_text(&all), com::S_OK);
    // The line break typed as one key reads back as CR and LF, the form scripts expect.
    EXPECT_EQ(all, u"ab\r\nc");
    int32_t count = 0;
    EXPECT_EQ(lines->get_lineCount(&count), com::S_OK);
    EXPECT_EQ(count, 2);
}

TEST_F(Controls, SelectionCountsCharacters)
{
    ASSERT_EQ(Create(R"(<frame><edit name="e"/><edit name="m" singleLine="false"/></frame>)"), com::S_OK);
    struct Case {
        const char16_t* edit;
        std::u16string text, selected;
    };
    // Setting the start to 3 in six characters selects from there to the end, so the last three
    // are selected. The Korean rows prove that positions count characters and not bytes, and the
    // last row repeats it on the multi-line control.
    const Case cases[] = {
        {u"e", u"abcdef", u"def"},
        {u"e", u"가나다라마바", u"라마바"},
        {u"m", u"가나다라마바", u"라마바"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::utf16ToUtf8(c.text).value());
        auto* edit = Find<CSkinEdit>(c.edit);
        ASSERT_EQ(edit->put_text(BStrArg(c.text)), com::S_OK);
        ASSERT_EQ(edit->put_selStart(3), com::S_OK);
        BStr selected;
        int32_t start = 0, length = 0;
        EXPECT_EQ(edit->get_selText(&selected), com::S_OK);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(edit->get_selStart(&start), com::S_OK);
        EXPECT_EQ(start, 3);
        EXPECT_EQ(edit->get_selLength(&length), com::S_OK);
        EXPECT_EQ(length, 3);
    }
    auto* edit = Find<CSkinEdit>(u"e");
    // The selected text and the selection length can be read but not set; only the start can be
    // written.
    EXPECT_EQ(edit->put_selText(BStrArg(u"x")), com::E_NOTIMPL);
    EXPECT_EQ(edit->put_selLength(1), com::E_NOTIMPL);
    // What the Korean code page cannot spell comes back as "?".
    edit->put_text(BStrArg(u"a\u0627"));
    BStr text;
    edit->get_text(&text);
    EXPECT_EQ(text, u"a?");
}

TEST_F(Controls, TypingIsFilteredAndRaisesOnChange)
{
    ASSERT_EQ(Create(R"(<frame><edit name="e"/><edit name="up" uppercase="true"/></frame>)"), com::S_OK);
    auto* edit = Find<CSkinEdit>(u"e");
    auto* up = Find<CSkinEdit>(u"up");
    Listen(edit, IID__ISkinEditEvents, "e");
    auto* line = qobject_cast<QLineEdit*>(edit->Control());
    QTest::keyClicks(line, u"a1"_qs);
    // One event for each character typed, so two keys give two entries.
    EXPECT_EQ(log, (std::vector<std::string>{"e 107", "e 107"}));
    VARIANT_BOOL modified = com::VARIANT_TRUE;
    EXPECT_EQ(edit->get_modify(&modified), com::S_OK);
    EXPECT_FALSE(modified) << "typing does not set modify";

    // digitOnly applies to the live control at once; align waits for a new control.
    edit->put_digitOnly(com::VARIANT_TRUE);
    edit->put_align(Variant(u"right"));
    // The digit bit is on the live control straight away, while the alignment put just before
    // still reads left.
    EXPECT_TRUE(ControlStyle(line) & kEsNumber);
    EXPECT_EQ(line->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // The b is dropped and the 2 goes through, so a1 becomes a12.
    QTest::keyClicks(line, u"b2"_qs);
    EXPECT_EQ(line->text(), u"a12"_qs);
    // Editing keys and pastes pass the filter.
    QTest::keyClick(line, Qt::Key_Backspace);
    EXPECT_EQ(line->text(), u"a1"_qs);
    // The filter looks at typed characters only. The pasted x9 goes in whole, so a digit-only edit
    // can still hold letters and readers of its text must expect them.
    QApplication::clipboard()->setText(u"x9"_qs);
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(line->text(), u"a1x9"_qs);

    // Small letters are turned into capitals as they are typed; capitals and digits stay as they
    // are.
    QTest::keyClicks(up->Control(), u"abC1"_qs);
    BStr text;
    EXPECT_EQ(up->get_text(&text), com::S_OK);
    EXPECT_EQ(text, u"ABC1");
}

TEST_F(Controls, MultiLineCountsShownLinesAndScrolls)
{
    // Only 60 pixels high, so the 31 lines do not fit and the edit has something to scroll.
    ASSERT_EQ(Create(R"(<frame><edit name="m" singleLine="false" height="60"/></frame>)"), com::S_OK);
    auto* edit = Find<CSkinEdit>(u"m");
    std::u16string text;
    for (int i = 0; i < 30; ++i)
        text += u"line\r\n";
    text += u"end";
    // Thirty lines that end in a break, and a last one without, make 31.
    edit->put_text(BStrArg(text));
    int32_t count = 0, first = -1;
    EXPECT_EQ(edit->get_lineCount(&count), com::S_OK);
    EXPECT_EQ(count, 31);
    EXPECT_EQ(edit->get_firstVisibleLine(&first), com::S_OK);
    EXPECT_EQ(first, 0);
    edit->LineScroll(5, 0);
    EXPECT_EQ(edit->get_firstVisibleLine(&first), com::S_OK);
    EXPECT_EQ(first, 5);
}

// ---- combo boxes ------------------------------------------------------------------------------------

TEST_F(Controls, ComboSelectionDataAndHeight)
{
    ASSERT_EQ(Create(R"(<frame><combobox name="c" height="24"/></frame>)"), com::S_OK);
    window->Widget()->show();
    auto* combo = Find<CSkinComboBox>(u"c");
    ASSERT_TRUE(combo);
    Listen(combo, IID__ISkinComboBoxEvents, "c");
    auto* box = qobject_cast<QComboBox*>(combo->Control());
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isEditable());
    // With nothing selected the getter fails instead of answering with an index, so callers must
    // look at the code before they use `sel`.
    uint32_t sel = 7;
    EXPECT_EQ(combo->get_cursel(&sel), com::E_FAIL);
    for (const char16_t* item : {u"하나", u"둘", u"셋"})
        EXPECT_EQ(combo->AddString(BStrArg(item)), com::S_OK);
    // Three items leave no place 5. The call fails, and the count checked at the end shows that
    // nothing was added.
    EXPECT_EQ(combo->InsertString(5, BStrArg(u"x")), com::E_FAIL);
    EXPECT_EQ(combo->put_cursel(1), com::S_OK);
    EXPECT_EQ(combo->get_cursel(&sel), com::S_OK);
    EXPECT_EQ(sel, 1u);
    // Minus one clears the selection, as the box's index shows, and yet the call answers E_FAIL.
    // The code alone does not tell that the box changed.
    EXPECT_EQ(combo->put_cursel(uint32_t(-1)), com::E_FAIL);
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(combo->get_cursel(&sel), com::E_FAIL);
    BStr text;
    EXPECT_EQ(combo->GetLBTextBSTR(2, &text), com::S_OK);
    EXPECT_EQ(text, u"셋");
    EXPECT_EQ(combo->GetLBTextBSTR(3, &text), com::E_FAIL);
    EXPECT_TRUE(log.empty()) << "a script's selection raises nothing";

    // Item data: opaque and pointer-sized in C++, a long for scripts.
    intptr_t data = 1;
    EXPECT_EQ(combo->GetItemData(0, &data), com::S_OK);
    EXPECT_EQ(data, 0);
    // This value needs more than 32 bits, so a field of the size of a long would cut it and the
    // comparison below would fail.
    EXPECT_EQ(combo->SetItemData(0, intptr_t(0x123456789)), com::S_OK);
    EXPECT_EQ(combo->GetItemData(0, &data), com::S_OK);
    EXPECT_EQ(data, intptr_t(0x123456789));
    EXPECT_EQ(combo->GetItemData(0, nullptr), com::E_INVALIDARG);
    Variant result;
    // The same data set and read by name, as a script does it: the value goes in and comes out as
    // a 32-bit integer, and a negative one keeps its sign.
    EXPECT_EQ(Call(combo, u"SetItemData", com::DISPATCH_METHOD, {Variant(int32_t(1)), Variant(int32_t(-77))}, &result),
              com::S_OK);
    EXPECT_EQ(Call(combo, u"GetItemData", com::DISPATCH_METHOD, {Variant(int32_t(1))}, &result), com::S_OK);
    EXPECT_EQ(result.vt(), com::VT_I4);
    EXPECT_EQ(result.i4Val(), -77);

    const QRect before = box->geometry();
    // The height is for the list that drops down. The closed box must not move, or the layout of
    // the skin would change with it.
    EXPECT_EQ(combo->SetComboHeight(200), com::S_OK);
    EXPECT_EQ(box->geometry(), before) << "the closed box keeps its place and size";
    EXPECT_GT(box->maxVisibleItems(), 1);
    EXPECT_EQ(box->view()->palette().color(QPalette::Base), QColor(Qt::white));

    // The user's choice raises OnSelChange.
    box->setFocus();
    // The selection was cleared above, so the Down key makes a choice. Only this one, made by the
    // user, is logged; put_cursel raised nothing.
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(log, (std::vector<std::string>{"c 106"}));
    EXPECT_EQ(combo->DeleteString(0), com::S_OK);
    int32_t count = 0;
    EXPECT_EQ(combo->GetCount(&count), com::S_OK);
    EXPECT_EQ(count, 2);
}

// ---- list boxes -------------------------------------------------------------------------------------

// A scroll bar that records what the list box asks of it and raises MoveScrollPosition on demand.
class RecordingBar final : public com::ComObject<RecordingBar, SkinElementImpl<ISkinVScroll>,
                                                 com::ConnectionPointContainerImpl> {
public:
    // Writes into the test's own log by reference, so the log must outlive the bar. Its entries
    // mix with those of the sinks, which lets a test check both in one order.
    explicit RecordingBar(std::vector<std::string>& log) : ComObject(TestModule()), log_(log) {}
    ~RecordingBar() override { events_.disconnectAll(); }

    // Raises the event only and leaves `pos` alone. A test that plays a dragged thumb sets `pos`
    // first, as the real bar would have moved by then.
    void Move(int32_t from, int32_t to) { events_.fire(DISPID_SKIN_ONMOVESCROLLPOSITION, {Variant(from), Variant(to)}); }
    // The number of connected listeners, from which tests see whether a list box attached to the
    // bar or let go of it.
    size_t Sinks() const { return events_.sinkCount(); }
    int32_t pos = 0, min = 0, max = 0;

    // Keeps the highest position instead of the raw maximum: 100 rows with 10 in view give 90, the
    // last possible first row. No rows with a page of 10 would give -10 and is held at 0.
    HRESULT SetSkinScrollRange(int32_t nMin, int32_t nMax, int32_t nPage) override
    {
        log_.push_back("range " + std::to_string(nMin) + " " + std::to_string(nMax) + " " + std::to_string(nPage));
        min = nMin;
        max = std::max(nMax - nPage, 0);
        return com::S_OK;
    }
    // Does not give back what was set: the maximum already has the page taken off, so the page is
    // reported as 0.
    HRESULT GetSkinScrollRange(int32_t* pnMin, int32_t* pnMax, int32_t* pnPage, int32_t* pnPos) override
    {
        *pnMin = min, *pnMax = max, *pnPage = 0, *pnPos = pos;
        return com::S_OK;
    }
    HRESULT SetSkinScrollPos(int32_t nPos) override
    {
        log_.push_back("pos " + std::to_string(nPos));
        pos = nPos;
        return com::S_OK;
    }
    // The comma stores the position first and then yields the result code.
    HRESULT GetSkinScrollPos(int32_t* out) override { return *out = pos, com::S_OK; }
    // The interface's remaining methods must be defined or the class could not be created. These
    // tests do not depend on their answers.
    HRESULT OffsetPos(int32_t, int32_t*) override { return com::E_NOTIMPL; }
    HRESULT get_startbgImage(Variant*) override { return com::E_NOTIMPL; }
    HRESULT put_startbgImage(const Variant&) override { return com::E_NOTIMPL; }
    HRESULT get_endbgImage(Variant*) override { return com::E_NOTIMPL; }
    HRESULT put_endbgImage(const Variant&) override { return com::E_NOTIMPL; }
    HRESULT get_expandImage(Variant*) override { return com::E_NOTIMPL; }
    HRESULT put_expandImage(const Variant&) override { return com::E_NOTIMPL; }
    HRESULT get_upBox(Variant*) override { return com::E_NOTIMPL; }
    HRESULT put_upBox(const Variant&) override { return com::E_NOTIMPL; }
    HRESULT get_downBox(Variant*) override { return com::E_NOTIMPL; }
    HRESULT put_downBox(const Variant&) override { return com::E_NOTIMPL; }
    HRESULT get_thumbImage(Variant*) override { return com::E_NOTIMPL; }
    HRESULT put_thumbImage(const Variant&) override { return com::E_NOTIMPL; }
    HRESULT get_upBoxDown(Variant*) override { return com::E_NOTIMPL; }
    HRESULT put_upBoxDown(const Variant&) override { return com::E_NOTIMPL; }
    HRESULT get_downBoxDown(Variant*) override { return com::E_NOTIMPL; }
    HRESULT put_downBoxDown(const Variant&) override { return com::E_NOTIMPL; }
    HRESULT get_thumbImageDown(Variant*) override { return com::E_NOTIMPL; }
    HRESULT put_thumbImageDown(const Variant&) override { return com::E_NOTIMPL; }

private:
    std::vector<std::string>& log_;
    com::ConnectionPoint events_{*this, ISkinVScroll::events()};
};

// Records the regions the list paints.
class PaintRecorder final : public QObject {
public:
    // Grows with each paint. A test empties it just before the step it wants to measure.
    QRegion painted;

protected:
    // Only watches: returning false lets the event go on to the widget, so the list still paints
    // itself.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

// Sends the event straight to the widget, so its handlers have run when this returns. `held` is
// the set of buttons down after the event: the left one for a press, none for a release. A move
// has no button of its own.
void SendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButtons held = Qt::NoButton)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(to->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &e);
}

QColor PixelAt(QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); }

// Looks for an exact match, since the blended edges of letters have in-between colours and only a
// fully covered pixel has the text's own. Both ends of the rectangle are included, and it must lie
// inside the image.
bool HasPixel(const QImage& image, const QRect& rect, QColor colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

TEST_F(Controls, LightenColorMovesEachPartTowardWhite)
{
    // Each part moves the share x of its way to 255 and is cut to a whole number. With x = 0.5, 53
    // becomes 53 + 101 = 154 and 146 becomes 200.5, cut to 200. With 0.25, 100 becomes 138.75, cut
    // to 138. A share outside 0 to 1, or one that is not a number, leaves the colour as it was.
    struct Case {
        double x;
        COLORREF in, out;
    } cases[] = {
        {0.5, MakeColorRef(53, 146, 195), MakeColorRef(154, 200, 225)},
        {1.0, MakeColorRef(1, 2, 3), MakeColorRef(255, 255, 255)},
        {0.25, MakeColorRef(0, 255, 100), MakeColorRef(63, 255, 138)},
        {0.0, MakeColorRef(10, 20, 30), MakeColorRef(10, 20, 30)},
        {1.5, MakeColorRef(10, 20, 30), MakeColorRef(10, 20, 30)},
        {-0.5, MakeColorRef(10, 20, 30), MakeColorRef(10, 20, 30)},
        {std::nan(""), MakeColorRef(10, 20, 30), MakeColorRef(10, 20, 30)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LightenColor(c.x, c.in), c.out) << c.x;
}

TEST_F(Controls, ListBoxAttributesKeepTheirValuesAndStyleBits)
{
    // Some values are wrong on purpose: "x" is no height and "yes" is no boolean. They must fall
    // back to defaults without failing the build.
    ASSERT_EQ(Create(R"(<frame><listbox name="l" ownerDraw="true" itemHeight="x" bgcolor="1,2,3" align="RIGHT"/>
                        <listbox name="m" measureItem="yes" hideSystemscroll="false" itemHeight="18"/></frame>)"),
              com::S_OK);
    auto* l = Find<CSkinListBox>(u"l");
    auto* m = Find<CSkinListBox>(u"m");
    ASSERT_TRUE(l && m);
    VARIANT_BOOL b = com::VARIANT_FALSE;
    EXPECT_EQ(l->get_ownerDraw(&b), com::S_OK);
    // This getter answers 1, while get_measureItem answers VARIANT_TRUE, which is -1. Callers
    // should test for non-zero and not compare the two.
    EXPECT_EQ(b, 1) << "the bit as 1";
    int32_t n = 0;
    EXPECT_EQ(l->get_itemHeight(&n), com::S_OK);
    EXPECT_EQ(n, -1) << "an integer that does not convert takes the default";
    Variant v;
    EXPECT_EQ(l->get_bgcolor(&v), com::S_OK);
    // Colour and alignment are given back as the text that was written, capitals included, not as
    // parsed values.
    EXPECT_EQ(v.bstrVal(), u"1,2,3");
    EXPECT_EQ(l->get_align(&v), com::S_OK);
    EXPECT_EQ(v.bstrVal(), u"RIGHT");
    // measureItem false clears its bits with the shared "has strings" one; the texts stay kept.
    EXPECT_EQ(l->Style() & 0x3000FF, kLbsOwnerDrawFixed);
    // Created with the scroll style; the system bar stays off while hidden.
    auto* list = qobject_cast<QListWidget*>(l->Control());
    ASSERT_TRUE(list);
    EXPECT_TRUE(ControlStyle(list) & kWsVScroll);
    EXPECT_TRUE(ControlStyle(list) & kLbsNotify);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(l->put_hideSystemscroll(com::VARIANT_FALSE), com::S_OK);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_TRUE(l->Style() & kWsHScroll);

    // "yes" is no boolean: the default, false. hideSystemscroll false keeps the system bar.
    EXPECT_EQ(m->get_measureItem(&b), com::S_OK);
    EXPECT_EQ(b, com::VARIANT_FALSE);
    EXPECT_EQ(m->put_measureItem(com::VARIANT_TRUE), com::S_OK);
    // The style is taken after the put and before the getter, so the comparison below shows that
    // reading has no side effect.
    const uint32_t live = ControlStyle(m->Control());
    EXPECT_EQ(m->get_measureItem(&b), com::S_OK);
    EXPECT_EQ(b, com::VARIANT_TRUE);
    EXPECT_EQ(ControlStyle(m->Control()), live) << "reading changes nothing on the control";
    EXPECT_TRUE(live & kLbsOwnerDrawVariable);
    EXPECT_EQ(live & kLbsHasStrings, 0u) << "the shared bit is kept for the next control only";
    EXPECT_TRUE(m->Style() & kLbsHasStrings);
    EXPECT_EQ(qobject_cast<QListWidget*>(m->Control())->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // A plain list: its rows follow the font, not itemHeight.
    EXPECT_EQ(m->RowHeight(), m->Control()->fontMetrics().height());

    // Items: missing index appends, a bad one answers -1, a text that is no number fails.
    int32_t at = 0;
    EXPECT_EQ(l->AddString(BStrArg(u"하나"), &at), com::S_OK);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(l->InsertString(BStrArg(u"zero"), Variant(int32_t(0)), &at), com::S_OK);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(l->InsertString(BStrArg(u"end"), Variant::missing(), &at), com::S_OK);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(l->InsertString(BStrArg(u"far"), Variant(int32_t(9)), &at), com::S_OK);
    EXPECT_EQ(at, -1);
    EXPECT_EQ(l->InsertString(BStrArg(u"x"), Variant(BStr(u"two")), &at), com::DISP_E_TYPEMISMATCH);
    // The list is now zero, 하나, end. "far" at place 9 answered S_OK with index -1, and the text
    // "two" was a type mismatch; neither added a row.
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("하나"));
    // Deleting a row that is not there is accepted and changes nothing; the next call then removes
    // "zero" and moves 하나 to the top.
    EXPECT_EQ(l->DeleteString(7), com::S_OK);
    EXPECT_EQ(l->DeleteString(0), com::S_OK);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("하나"));
    EXPECT_EQ(l->get_selectedIndex(nullptr), com::E_POINTER);
    EXPECT_EQ(l->ResetContent(), com::S_OK);
    EXPECT_EQ(list->count(), 0);
    // Without a control nothing is added.
    ComPtr<CSkinListBox> loose = com::makeObject<CSkinListBox>();
    EXPECT_EQ(loose->AddString(BStrArg(u"a"), &at), com::E_FAIL);
    EXPECT_EQ(loose->get_selectedIndex(&at), com::S_OK);
    EXPECT_EQ(at, -1);
}

TEST_F(Controls, OwnerDrawnListShowsDefaultHoverHotAndSelectedColours)
{
    ASSERT_EQ(Create(R"(<frame><listbox name="l" ownerDraw="true" itemHeight="20" fontSize="12"/></frame>)"),
              com::S_OK);
    window->Widget()->show();
    auto* l = Find<CSkinListBox>(u"l");
    ASSERT_TRUE(l);
    // Arguments are logged too, so an entry reads: name, event, button state, x, y and the item
    // under the mouse.
    Listen(l, IID__ISkinListBoxEvents, "l").withArgs = true;
    auto* list = qobject_cast<QListWidget*>(l->Control());
    for (const char16_t* text : {u"MMMM", u"MMMM", u"MMMM", u"MMMM"})
        l->AddString(BStrArg(text), nullptr);
    Settle();
    QWidget* view = list->viewport();
    auto rowRect = [&](int row) { return list->visualItemRect(list->item(row)); };
    // The rest of the test counts on this: row n covers y from 20n to 20n + 19, so the click at y
    // = 45 falls on row 2.
    ASSERT_EQ(rowRect(1), QRect(0, 20, view->width(), 20));
    // Reads near the right edge, where the short texts do not reach, so the row's background is
    // measured and not a letter.
    auto fill = [&](int row) { return PixelAt(view, QPoint(view->width() - 4, rowRect(row).center().y())); };
    // The row is taken one pixel smaller on each side, so a line drawn around it cannot pass for
    // text.
    auto text = [&](int row, QColor c) { return HasPixel(view->grab().toImage(), rowRect(row).adjusted(1, 1, -1, -1), c); };
    EXPECT_EQ(fill(0), QColor(161, 205, 227));
    EXPECT_TRUE(text(0, QColor(0, 0, 0)));
    EXPECT_EQ(PixelAt(view, QPoint(5, view->height() - 3)), QColor(161, 205, 227)) << "below the items";

    SendMouse(view, QEvent::MouseMove, rowRect(1).center());
    EXPECT_EQ(l->MouseOverItem(), 1);
    // This is the selected colour 53, 146, 195 moved half way to white, the first case in the
    // LightenColor test.
    EXPECT_EQ(fill(1), QColor(154, 200, 225));
    SendMouse(view, QEvent::MouseMove, QPoint(5, view->height() - 3));
    // Leaving the rows for the empty space below must also end the hover, or the last row would
    // stay lit.
    EXPECT_EQ(l->MouseOverItem(), -1);

    // The user's click selects: its events in order, with the item; the script's choice raises none.
    SendMouse(view, QEvent::MouseButtonPress, QPoint(7, 45), Qt::LeftButton);
    SendMouse(view, QEvent::MouseButtonRelease, QPoint(7, 45));
    // Press, selection change, release. The value after the event number is 1 while the button is
    // held and 0 once it is up.
    EXPECT_EQ(log, (std::vector<std::string>{"l 8 1 7 45 2", "l 106", "l 20 0 7 45 2"}));
    int32_t sel = -1;
    EXPECT_EQ(l->get_selectedIndex(&sel), com::S_OK);
    EXPECT_EQ(sel, 2);
    list->clearFocus();
    EXPECT_EQ(fill(2), QColor(53, 146, 195));
    EXPECT_TRUE(text(2, QColor(150, 150, 0)));
    // Item 2 is still the selected one, so hot and selected meet on one row, while the second hot
    // item, 3, shows the hot colour alone.
    l->put_hotItem(2);
    l->put_hotItem2(3);
    l->put_hotItemColor(Variant(BStr(u"255,0,0")));
    EXPECT_EQ(fill(2), QColor(53, 146, 195)) << "hot and selected draws as selected";
    EXPECT_EQ(fill(3), QColor(255, 0, 0));
    log.clear();
    EXPECT_EQ(l->put_selectedIndex(0), com::S_OK);
    EXPECT_EQ(l->put_selectedIndex(-1), com::S_OK);
    EXPECT_EQ(l->get_selectedIndex(&sel), com::S_OK);
    EXPECT_EQ(sel, -1);
    // A double click below the items: no item.
    SendMouse(view, QEvent::MouseButtonDblClick, QPoint(3, 150), Qt::LeftButton);
    // Four rows of 20 end at y = 80, so 150 is below them and the item is -1. The log was emptied
    // before the two put_selectedIndex calls, so this single entry also proves that they raised
    // nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"l 9 1 3 150 -1"}));
}

TEST_F(Controls, HotItemRepaintsOnlyItsRowsAndCentresWhenAsked)
{
    // The second, empty frame takes up the rest of the height, so the list keeps its 300 pixels:
    // exactly ten rows of 30.
    ASSERT_EQ(Create(R"(<frame><listbox name="l" ownerDraw="true" itemHeight="30" height="300"/><frame/></frame>)"),
              com::S_OK);
    window->put_height(340);
    window->Widget()->show();
    auto* l = Find<CSkinListBox>(u"l");
    ASSERT_TRUE(l);
    auto* list = qobject_cast<QListWidget*>(l->Control());
    for (int i = 0; i < 40; ++i)
        l->AddString(BStrArg(u"item"), nullptr);
    Settle();
    ASSERT_EQ(list->viewport()->height(), 300);
    PaintRecorder painted;
    list->viewport()->installEventFilter(&painted);
    l->put_hotItem(2);
    Settle();
    // Throws away what was painted while the item became hot, so that only the repaint from taking
    // it away is measured.
    painted.painted = QRegion();
    l->put_hotItem(-1);
    Settle();
    // An exact match of regions: the row must be repainted in full, and nothing beside it.
    EXPECT_EQ(painted.painted, QRegion(list->visualItemRect(list->item(2))));

    l->put_moveSelectItemCenter(com::VARIANT_TRUE);
    l->put_hotItem(3);
    // Ten rows are in view, so centring puts the top five rows above the item: 3 - 5 = -2, held at
    // 0. For item 20 below it is 20 - 5 = 15.
    EXPECT_EQ(l->TopIndex(), 0) << "the top would be -2";
    l->put_hotItem(20);
    EXPECT_EQ(l->TopIndex(), 15);
    l->put_hotItem2(35);
    EXPECT_EQ(l->TopIndex(), 15) << "only the first hot item centres";
    list->viewport()->removeEventFilter(&painted);
}

TEST_F(Controls, ListBoxAndItsScrollBarStayInStep)
{
    ASSERT_EQ(Create(R"(<frame><listbox name="l" ownerDraw="true" itemHeight="20" height="200"/><frame/></frame>)"),
              com::S_OK);
    window->Widget()->show();
    Settle();
    auto* l = Find<CSkinListBox>(u"l");
    ASSERT_TRUE(l);
    auto* list = qobject_cast<QListWidget*>(l->Control());
    ComPtr<RecordingBar> bar = com::makeObject<RecordingBar>(log);
    EXPECT_EQ(l->SetVScroll(static_cast<ISkinVScroll*>(bar.get())), com::S_OK);
    // Attaching sends the range and then the position at once: no items yet, and a page of 200 /
    // 20 = 10 rows.
    EXPECT_EQ(log, (std::vector<std::string>{"range 0 0 10", "pos 0"}));
    EXPECT_EQ(bar->Sinks(), 1u);
    for (int i = 0; i < 100; ++i)
        l->AddString(BStrArg(u"item"), nullptr);
    // Each added item sends range and position again, so the last two entries describe the full
    // list of 100.
    EXPECT_EQ(log[log.size() - 2], "range 0 100 10");
    EXPECT_EQ(log.back(), "pos 0");
    Settle();

    // Dragging the bar's thumb scrolls the list.
    bar->pos = 7;
    // The list takes its new first row from the bar, so the position was set on the bar before the
    // event is raised.
    bar->Move(0, 7);
    EXPECT_EQ(l->TopIndex(), 7);
    // Keys scroll the list; the bar follows by the key's release at the latest.
    list->setFocus();
    l->put_selectedIndex(8);
    // Rows 7 to 16 are in view, so selecting row 8 needs no scrolling.
    EXPECT_EQ(l->TopIndex(), 7);
    QTest::keyClick(list, Qt::Key_End);
    // The last of 100 rows comes into view at the bottom, so the first one shown is 100 - 10 = 90.
    EXPECT_EQ(l->TopIndex(), 90);
    EXPECT_EQ(log.back(), "pos 90");
    // A wheel step: the bar shows the list's first item, whatever the list's own step was.
    QWheelEvent wheel(QPointF(5, 5), QPointF(list->viewport()->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list->viewport(), &wheel);
    // From 90, a single row up would give 89. Less than that shows that the list used its own
    // larger step, which the bar must take over as a position and not add up by itself.
    EXPECT_LT(l->TopIndex(), 89);
    EXPECT_EQ(log.back(), "pos " + std::to_string(l->TopIndex()));
    EXPECT_EQ(bar->pos, l->TopIndex());
    // A resize takes the new number of rows.
    l->Control()->resize(l->Control()->width(), 100);
    // The new height of 100 holds 100 / 20 = 5 rows. The range is the entry before the last
    // because a position follows it.
    EXPECT_EQ(log[log.size() - 2], "range 0 100 5");

    // Detached: E_POINTER, and the bar's moves reach nothing.
    EXPECT_EQ(l->SetVScroll(nullptr), com::E_POINTER);
    EXPECT_EQ(bar->Sinks(), 0u);
    const int top = l->TopIndex();
    bar->Move(0, 3);
    EXPECT_EQ(l->TopIndex(), top);
    // A live object that is no scroll bar is refused with another code, and the list box is left
    // without a bar.
    EXPECT_EQ(l->SetVScroll(static_cast<ISkinRect*>(com::makeObject<CSkinRect>().get())), com::E_NOINTERFACE);
    EXPECT_FALSE(l->HasScrollBar());

    // A list box that its own click handler removes from the window lets go of its bar, and
    // the rest of the click reaches nothing.
    EXPECT_EQ(l->SetVScroll(static_cast<ISkinVScroll*>(bar.get())), com::S_OK);
    ComPtr<IDispatch> root;
    ASSERT_EQ(window->get_windowFrame(root.put()), com::S_OK);
    auto* frame = dynamic_cast<CSkinFrame*>(static_cast<IDispatch*>(root.get()));
    ASSERT_TRUE(frame);
    // The list box is removed from the window inside its own press event, the point where the code
    // after the event could reach a control that is gone.
    Listen(l, IID__ISkinListBoxEvents, "l").react = [&](DISPID id, DISPPARAMS*) {
        if (id == DISPID_SKIN_LISTBOX_LBUTTONDOWN) {
            EXPECT_EQ(frame->RemoveChild(Variant(BStr(u"l")), Variant::missing()), com::S_OK);
        }
    };
    log.clear();
    // Used again for the release, after the handler has removed the list. The widget must
    // therefore live on until Settle; deleting it at once would leave this pointer dangling.
    QWidget* view = list->viewport();
    SendMouse(view, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    SendMouse(view, QEvent::MouseButtonRelease, QPoint(5, 5));
    // The press is the only entry: no selection change, no release, and no range or position sent
    // to the bar after the removal.
    EXPECT_EQ(log, (std::vector<std::string>{"l 8"}));
    EXPECT_EQ(bar->Sinks(), 0u);
    // A move on the bar the list box has left must reach nothing, even before the removed
    // control's widget is gone.
    bar->Move(0, 1);
    Settle();
}

TEST_F(Controls, AReleasedListBoxIsNotReachedByItsBar)
{
    ComPtr<RecordingBar> bar = com::makeObject<RecordingBar>(log);
    {
        ComPtr<CSkinListBox> list = com::makeObject<CSkinListBox>();
        EXPECT_EQ(list->SetVScroll(static_cast<ISkinVScroll*>(bar.get())), com::S_OK);
        EXPECT_EQ(bar->Sinks(), 1u);
    }
    EXPECT_EQ(bar->Sinks(), 0u) << "the bar holds no count on the list box, which disconnects at its end";
    bar->Move(0, 1);

    // A handler ahead of the list box on the bar releases it while the bar is firing: the list
    // box's sink, still in the firing's hands, calls nothing.
    ComPtr<CSkinListBox> list = com::makeObject<CSkinListBox>();
    // Connected ahead of the list box, so this sink is called first when the bar fires. The case
    // below depends on that order.
    Sink& first = Listen(bar.get(), IID__ISkinVScrollEvents, "bar");
    EXPECT_EQ(list->SetVScroll(static_cast<ISkinVScroll*>(bar.get())), com::S_OK);
    // Drops the only reference to the list box in the middle of the firing, before its own sink
    // has had its turn.
    first.react = [&](DISPID, DISPPARAMS*) { list = nullptr; };
    bar->Move(0, 2);
    EXPECT_FALSE(list);
    // The listener that is left is the test's own; the one of the list box went with it.
    EXPECT_EQ(bar->Sinks(), 1u);
}

// ---- the web browser ------------------------------------------------------------------------------

namespace web {

// A host object a page reaches as `external`: it records its calls and answers "Echo" with a text.
class External final : public com::ComObject<External, IDispatch> {
public:
    External() : ComObject(TestModule()) {}
    // One text for each call in the form "Echo i4:1 bstr:two", so a test checks the types as well
    // as the values that came from the page.
    std::vector<std::string> calls;

    HRESULT GetTypeInfoCount(unsigned* count) override { return *count = 0, com::S_OK; }
    HRESULT GetTypeInfo(unsigned, LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    // Knows one name, in exactly this spelling. An unknown one fails here, before Invoke, and a
    // page sees that as a rejected promise. Invoke does not look at the id given out.
    HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, unsigned, LCID, DISPID* id) override
    {
        if (std::u16string_view(names[0]) != u"Echo")
            return com::DISP_E_UNKNOWNNAME;
        *id = 7;
        return com::S_OK;
    }
    HRESULT Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS* params, Variant* result, EXCEPINFO*,
                   unsigned*) override
    {
        std::string call = "Echo";
        // Automation passes arguments last one first, so counting down brings them back into the
        // order the page wrote. The unsigned index is compared before it is lowered, which also
        // ends the loop at once for no arguments.
        for (unsigned i = params->cArgs; i-- > 0;) {
            const Variant& v = params->rgvarg[i];
            call += v.vt() == com::VT_I4    ? " i4:" + std::to_string(v.i4Val())
                    : v.vt() == com::VT_BSTR ? " bstr:" + platform::utf16ToUtf8(v.bstrVal()).value_or("?")
                                             : " vt:" + std::to_string(v.vt());
        }
        calls.push_back(call);
        // A caller that wants no answer may pass null.
        if (result)
            *result = Variant(u"reply");
        return com::S_OK;
    }

protected:
    void* queryExtra(const IID&) override { return static_cast<IDispatch*>(this); }
};

// The web view is a child somewhere below the element's control. Null when there is no element, no
// control or no view yet.
QWebEngineView* ViewOf(CSkinWebBrowser* browser)
{
    return browser && browser->Control() ? browser->Control()->findChild<QWebEngineView*>() : nullptr;
}

std::string UrlOf(CSkinWebBrowser* browser)
{
    BStr url;
    // A failed read gives a text that no address has, so it shows up in a comparison instead of
    // looking like an empty page.
    if (browser->get_url(&url) != com::S_OK)
        return "(failed)";
    return platform::utf16ToUtf8(url).value_or("?");
}

// The page's title once it has loaded (empty while it loads).
std::string TitleOf(CSkinWebBrowser* browser)
{
    QWebEngineView* view = ViewOf(browser);
    return view ? view->title().toStdString() : std::string();
}

// Keeps Qt's events running while it checks, which page loads need to get on. Gives false when the
// time is up.
bool WaitFor(const std::function<bool()>& done, int ms = 30000) { return QTest::qWaitFor(done, ms); }

}  // namespace web

// Adds a local web server to the control tests. It serves the skin's own folder, so the same pages
// can be opened over http and as files, and the two kinds of skin can be compared.
class WebBrowser : public Controls {
protected:
    void SetUp() override
    {
        // Comes first: the pages below go into the folder next to the pictures, and nothing is
        // left to write once the server has started.
        Controls::SetUp();
        testkit::writeFile(dir.path() / "one.html", "<html><head><title>one</title></head><body>one</body></html>");
        testkit::writeFile(dir.path() / "two.html", "<html><head><title>two</title></head><body>two</body></html>");
        // Calls `external` while the head is still loading, so the object must be in place before
        // this page is opened. The title turns from "waiting" to the answer or the error, which is
        // what a test waits for.
        testkit::writeFile(dir.path() / "ext.html",
                           "<html><head><title>waiting</title><script>"
                           "external.Echo(1, 'two').then(function (v) { document.title = 'ok:' + v; },"
                           " function (e) { document.title = 'err:' + e.message; });"
                           "</script></head><body>external</body></html>");
        service.files().setFolder(dir.path());
        // Port 0 lets the system choose a free one, so the address can be put together only after
        // the start.
        ASSERT_TRUE(service.start("127.0.0.1", 0));
        site = "http://127.0.0.1:" + std::to_string(service.port()) + "/";
    }
    void TearDown() override
    {
        // The window and its pages go first; the server stops when no view needs it any more.
        Controls::TearDown();
        service.stop();
    }

    devservice::DevService service;
    std::string site;
};

TEST_F(WebBrowser, OpensItsUrlNavigatesAndReportsTheLocation)
{
    ASSERT_EQ(Create("<frame><webbrowser name=\"blank\"/><webbrowser name=\"w\" url=\"" + site +
                     "one.html\" scrollbar=\"false\"/></frame>"),
              com::S_OK);
    window->Widget()->show();
    auto* blank = Find<CSkinWebBrowser>(u"blank");
    auto* w = Find<CSkinWebBrowser>(u"w");
    ASSERT_TRUE(blank && w);
    // A browser without a url attribute starts on the blank page, and its scrollbar setting
    // defaults to on.
    EXPECT_EQ(web::UrlOf(blank), "about:blank");
    VARIANT_BOOL flag = com::VARIANT_FALSE;
    EXPECT_EQ(blank->get_scrollbar(&flag), com::S_OK);
    EXPECT_EQ(flag, com::VARIANT_TRUE);
    EXPECT_EQ(ControlStyle(blank->Control()) & (kWsVScroll | kWsHScroll), kWsVScroll | kWsHScroll);
    EXPECT_EQ(w->get_scrollbar(&flag), com::S_OK);
    EXPECT_EQ(flag, com::VARIANT_FALSE);
    EXPECT_EQ(ControlStyle(w->Control()) & (kWsVScroll | kWsHScroll), 0u);
    EXPECT_FALSE(web::ViewOf(w)->page()->settings()->testAttribute(QWebEngineSettings::ShowScrollBars));
    // scrollbar has no put.
    Variant none;
    EXPECT_NE(Call(w, u"scrollbar", com::DISPATCH_PROPERTYPUT, {Variant::boolean(true)}, &none), com::S_OK);
    int32_t hwnd = 0;
    EXPECT_EQ(w->get_hWnd(&hwnd), com::S_OK);
    EXPECT_NE(hwnd, 0);

    // Loading goes on in the background and a put answers before the page is there, so the title
    // is the sign that it has arrived.
    ASSERT_TRUE(web::WaitFor([&] { return web::TitleOf(w) == "one"; }));
    EXPECT_EQ(web::UrlOf(w), site + "one.html");
    EXPECT_EQ(w->put_url(BStr(platform::utf8ToUtf16(site + "two.html").value())), com::S_OK);
    ASSERT_TRUE(web::WaitFor([&] { return web::TitleOf(w) == "two"; }));
    EXPECT_EQ(web::UrlOf(w), site + "two.html");

    // The browser itself, by name as a script has it.
    Variant browser;
    // Fetched by name and kept on purpose: the end of the test uses this object again when the
    // control behind it is gone.
    ASSERT_EQ(Call(w, u"WebBrowser2", com::DISPATCH_PROPERTYGET, {}, &browser), com::S_OK);
    ASSERT_EQ(browser.vt(), com::VT_DISPATCH);
    Variant done;
    EXPECT_EQ(Call(browser.dispatchVal(), u"Navigate2",
                   com::DISPATCH_METHOD, {Variant(platform::utf8ToUtf16(site + "one.html").value()), Variant::missing(),
                                          Variant::missing(), Variant::missing(), Variant::missing()},
                   &done),
              com::S_OK);
    ASSERT_TRUE(web::WaitFor([&] { return web::TitleOf(w) == "one"; }));
    Variant location;
    EXPECT_EQ(Call(browser.dispatchVal(), u"LocationURL", com::DISPATCH_PROPERTYGET, {}, &location), com::S_OK);
    EXPECT_EQ(location, Variant(platform::utf8ToUtf16(site + "one.html").value()));

    // A local skin also opens its own pages, and no file outside its folder.
    EXPECT_EQ(w->put_url(BStr(u"two.html")), com::S_OK);
    ASSERT_TRUE(web::WaitFor([&] { return web::TitleOf(w) == "two"; }));
    // Searching only at position 0 makes this a test of the beginning: the relative name became a
    // file address.
    EXPECT_EQ(web::UrlOf(w).rfind("file://", 0), 0u);
    // Refused by the call itself, so there is no page to wait for. The second address shows that
    // climbing out of the folder with a relative path is refused as well.
    EXPECT_EQ(w->put_url(BStr(u"file:///etc/passwd")), com::E_ACCESSDENIED);
    EXPECT_EQ(w->put_url(BStr(u"../outside.html")), com::E_ACCESSDENIED);

    // The browser outlives the control: it then reaches nothing.
    window->Close();
    Settle();
    BStr gone;
    ComPtr<com::IWebBrowser2> raw;
    ASSERT_EQ(browser.dispatchVal()->QueryInterface(com::IWebBrowser2::kIid, raw.putVoid()), com::S_OK);
    // The object is still alive because the test holds it, so a script that kept it gets an error
    // code and no crash.
    EXPECT_EQ(raw->get_LocationURL(&gone), com::E_FAIL);
    EXPECT_EQ(raw->Navigate2(Variant(u"about:blank"), Variant::missing(), Variant::missing(), Variant::missing(),
                             Variant::missing()),
              com::E_FAIL);
}

TEST_F(WebBrowser, ARemoteSkinShowsOnlyWebPages)
{
    // An http base makes this a remote skin, with the same pages and folder as before. Only the
    // origin of the skin decides what its browsers may open.
    base = platform::utf8ToUtf16(site + "skin/").value();
    ASSERT_EQ(Create(R"(<frame><webbrowser name="file" url="file:///etc/passwd"/>
                        <webbrowser name="script" url="javascript:document.title='owned'"/>
                        <webbrowser name="w" url="about:blank"/></frame>)"),
              com::S_OK);
    window->Widget()->show();
    for (const char16_t* name : {u"file", u"script"}) {
        auto* refused = Find<CSkinWebBrowser>(name);
        ASSERT_NE(refused, nullptr);
        // A refused address in the skin does not fail the build; the browser is made and stays on
        // the blank page.
        EXPECT_EQ(web::UrlOf(refused), "about:blank");
    }
    auto* w = Find<CSkinWebBrowser>(u"w");
    EXPECT_FALSE(web::ViewOf(w)->page()->settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    for (const char16_t* url : {u"file:///etc/passwd", u"javascript:alert(1)", u"data:text/html,<b>x</b>",
                                u"ftp://127.0.0.1/", u"one.html", u"http://", u""}) {
        SCOPED_TRACE(platform::utf16ToUtf8(url).value_or("?"));
        // Even "one.html", a plain relative name that a local skin can open, is refused here. An
        // http address without a host and an empty text fail in the same way.
        EXPECT_EQ(w->put_url(BStr(url)), com::E_ACCESSDENIED);
    }
    EXPECT_EQ(w->put_url(BStr(platform::utf8ToUtf16(site + "one.html").value())), com::S_OK);
    ASSERT_TRUE(web::WaitFor([&] { return web::TitleOf(w) == "one"; }));
    // The page's own way out is shut too.
    bool ran = false;
    // Here the page itself asks to go to a file, which does not pass through put_url. The 1 at the
    // end only gives the script a plain value to return.
    web::ViewOf(w)->page()->runJavaScript(QStringLiteral("location.href = 'file:///etc/passwd'; 1"),
                                          [&](const QVariant&) { ran = true; });
    ASSERT_TRUE(web::WaitFor([&] { return ran; }));
    // The condition never holds, so this simply runs the event loop for half a second. A
    // navigation that got through would have had time to change the address by then.
    web::WaitFor([] { return false; }, 500);
    EXPECT_EQ(web::UrlOf(w), site + "one.html");
}

TEST_F(WebBrowser, ALocalPageReadsNoFileOutsideItsFolder)
{
    // A second folder beside the skin's own, so the file in it exists and can be read by this
    // process; a failed read in the page then comes from the rule and not from a missing file.
    testkit::TempDir other{"skin-controls-other"};
    testkit::writeFile(other.path() / "secret.txt", "secret-words");
    testkit::writeFile(dir.path() / "inside.txt", "inside-words");
    const std::string outside = QUrl::fromLocalFile(QString::fromStdString((other.path() / "secret.txt").string()))
                                    .toString()
                                    .toStdString();
    // Each way a page may read a file reports what it got in the title.
    testkit::writeFile(dir.path() / "steal.html",
                       "<html><head><title>waiting</title></head><body><script>"
                       "function xhr(u) { return new Promise(function (done) {"
                       "  var x = new XMLHttpRequest();"
                       "  x.onload = function () { done('read:' + x.responseText); };"
                       "  x.onerror = function () { done('error'); };"
                       "  try { x.open('GET', u); x.send(); } catch (e) { done('error'); } }); }"
                       "function get(u) { return fetch(u).then(function (r) { return r.text(); })"
                       "  .then(function (t) { return 'read:' + t; }, function () { return 'error'; }); }"
                       "function frame(u) { return new Promise(function (done) {"
                       "  var f = document.createElement('iframe'); f.src = u;"
                       "  f.onload = function () { try { done('frame:' + f.contentDocument.body.textContent); }"
                       "    catch (e) { done('frame:shut'); } };"
                       "  setTimeout(function () { done('frame:none'); }, 3000);"
                       "  document.body.appendChild(f); }); }"
                       "Promise.all([xhr('inside.txt'), xhr('" + outside + "'), get('" + outside + "'), frame('" +
                           outside + "')]).then(function (r) { document.title = 'done|' + r.join('|'); });"
                       "</script></body></html>");
    // The page makes four attempts: a file of its own folder by XMLHttpRequest, then the outside
    // file by XMLHttpRequest, by fetch and in an iframe. The results are joined with bars in that
    // order behind the word "done".
    ASSERT_EQ(Create("<frame><webbrowser name=\"w\" url=\"steal.html\"/></frame>"), com::S_OK);
    window->Widget()->show();
    auto* w = Find<CSkinWebBrowser>(u"w");
    ASSERT_NE(w, nullptr);
    // The frame attempt gives up by itself after 3 seconds, so the title changes even if the frame
    // never loads, well within the 30 seconds waited here.
    ASSERT_TRUE(web::WaitFor([&] { return web::TitleOf(w).rfind("done|", 0) == 0; })) << web::TitleOf(w);
    const std::string title = web::TitleOf(w);
    // The first three results are fixed, and reading inside.txt proves that the script works at
    // all. How the frame fails is left open, shut or never loaded, and the next check makes sure
    // that the words did not come through it.
    EXPECT_EQ(title.rfind("done|read:inside-words|error|error|frame:", 0), 0u) << title;
    EXPECT_EQ(title.find("secret-words"), std::string::npos) << title;
}

TEST_F(WebBrowser, APageReachesExternalUntilTheElementGoes)
{
    ASSERT_EQ(Create("<frame><webbrowser name=\"w\"/></frame>"), com::S_OK);
    window->Widget()->show();
    auto* w = Find<CSkinWebBrowser>(u"w");
    ASSERT_NE(w, nullptr);
    ComPtr<web::External> external = com::makeObject<web::External>();
    // Set by name as a script does it, and before the page is opened, because the page uses the
    // object while it loads.
    EXPECT_EQ(Call(w, u"SetExternal", com::DISPATCH_METHOD, {Variant(static_cast<IDispatch*>(external.get()))}, nullptr),
              com::S_OK);
    EXPECT_EQ(w->put_url(BStr(platform::utf8ToUtf16(site + "ext.html").value())), com::S_OK);
    ASSERT_TRUE(web::WaitFor([&] { return web::TitleOf(w) == "ok:reply"; })) << web::TitleOf(w);
    // One call, with the number as a 32-bit integer and the text as a string, in the order the
    // page passed them.
    EXPECT_EQ(external->calls, std::vector<std::string>{"Echo i4:1 bstr:two"});
    // A member the object does not have rejects the page's promise.
    web::ViewOf(w)->page()->runJavaScript(QStringLiteral(
        "external.Missing().then(function () { document.title = 'resolved'; },"
        " function () { document.title = 'rejected'; });"));
    // Either outcome writes the title, so a promise that was resolved by mistake would make this
    // wait run out and fail.
    ASSERT_TRUE(web::WaitFor([&] { return web::TitleOf(w) == "rejected"; }));

    // The window goes: the object is let go with it.
    external->AddRef();
    // Release answers with the count that is left, so adding and releasing reads it without
    // changing it. More than 1 means that the browser side holds the object besides this test.
    EXPECT_GT(external->Release(), 1u);
    window->Close();
    Settle();
    // Closing ends the window, but the fixture still holds its object; this lets that go too, so
    // nothing of it can keep `external`.
    window = nullptr;
    Settle();
    external->AddRef();
    // The test's own pointer is the only reference left. A higher number would mean that a page or
    // its element still held the object.
    EXPECT_EQ(external->Release(), 1u);
}

}  // namespace
}  // namespace tn::skin
