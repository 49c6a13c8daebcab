// The list control element in a real skin window on Qt's offscreen platform: its skin
// attributes and columns, style words, items and their state, the moves and sorts, the
// events of model changes, and the members scripts may not use.

#include "platform/qt/tests/QtApp.h"
#include "platform/Text.h"
#include "platform/com/Module.h"
#include "skin/CSkinWindow.h"
#include "skin/elements/CSkinButton.h"
#include "skin/elements/CSkinListCtrl.h"
#include "skin/elements/CSkinVScroll.h"
#include "skin/elements/ListCtrlDrag.h"
#include "skin/tests/SkinTestCalls.h"
#include "tools/testkit/TestKit.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPointer>
#include <QListView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <set>

namespace tn::skin {
namespace {

using com::ComPtr;
using com::DISPPARAMS;
using Lines = std::vector<std::string>;

using Sink = testing::EventSink;
using testing::Call;
using testing::Settle;

// Gives the Korean code page bytes, so expected texts can be plain std::string. A Hangul syllable
// takes two bytes there, which matters wherever a size is compared.
std::string Ansi(const BStr& text) { return platform::utf16ToCp949Replacing(text); }

// Opens a skin with one list control and records its events as text lines. The sinks made by
// Listen share `log`, so a test clears it before the step it wants to look at. Several tests
// replace `window` in a loop, and such a round must also clear `sinks` before it counts the
// objects left alive.
class ListCtrl : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::qtApp(); }
    void TearDown() override { testing::CloseWindow(window, sinks); }
    // A window with `frame`; the list control named "l".
    CSkinListCtrl* Open(const std::string& frame)
    {
        // The event loop is run both before and after the window is shown, so that layout is done
        // when a test asks for row rectangles or sends clicks. EXPECT is used because gtest's
        // ASSERT macros cannot stand in a function that returns a value; the callers assert on the
        // returned pointer instead.
        const std::string xml = "<tnskin><window width=\"300\" height=\"240\">" + frame + "</window></tnskin>";
        const Variant m = Variant::missing();
        EXPECT_EQ(window->Create(Variant(platform::utf8ToUtf16(xml).value()), BStr(base), BStr(u""), 0, m, m, m, m, m,
                                 m, m),
                  com::S_OK);
        Settle();
        window->Widget()->show();
        Settle();
        return Find<CSkinListCtrl>(u"l");
    }
    // The pointer returned is not counted: `found` gives up its reference on return, so the
    // element lives only as long as the window, or someone else, holds it. An unknown name and an
    // element of another class both give null.
    template <class T>
    T* Find(const char16_t* name)
    {
        ComPtr<IDispatch> found;
        if (window->FindElement(BStr(name), Variant::missing(), found.put()) != com::S_OK || !found)
            return nullptr;
        return dynamic_cast<T*>(static_cast<IDispatch*>(found.get()));
    }
    // Call it after Fill when the insert events are not wanted in `log`. The reference returned is
    // to the sink object and not to its slot in the vector, so it stays good when a later call
    // makes `sinks` grow, until `sinks` is cleared.
    Sink& Listen(CSkinListCtrl* list)
    {
        sinks.push_back(com::makeObject<Sink>(log, "", true));
        ComPtr<com::IConnectionPoint> point;
        EXPECT_EQ(list->FindConnectionPoint(IID__ISkinListCtrlEvents, point.put()), com::S_OK);
        com::DWORD cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<IDispatch*>(sinks.back().get()), &cookie), com::S_OK);
        return *sinks.back();
    }
    // Appends by inserting at the current count, so it can be called repeatedly to lengthen a
    // list. An ASSERT that fails here leaves only this function; the test itself goes on.
    static void Fill(CSkinListCtrl* list, std::initializer_list<const char16_t*> texts)
    {
        for (const char16_t* t : texts) {
            int32_t count = 0, index = 0;
            list->GetItemCount(&count);
            ASSERT_EQ(list->InsertItem(count, BStrArg(t), 0, &index), com::S_OK);
        }
    }
    static std::vector<std::string> Column(CSkinListCtrl* list, int sub)
    {
        std::vector<std::string> out;
        int32_t count = 0;
        list->GetItemCount(&count);
        for (int i = 0; i < count; ++i) {
            BStr text;
            list->GetItemText(i, sub, &text);
            out.push_back(Ansi(text));
        }
        return out;
    }

    testkit::TempDir dir{"skin-listctrl"};
    std::u16string base = platform::utf8ToUtf16(dir.path().string() + "/").value();
    ComPtr<CSkinWindow> window = com::makeObject<CSkinWindow>();
    Lines log;
    std::vector<ComPtr<Sink>> sinks;
};

TEST_F(ListCtrl, InterfaceHasItsMembersAndEvents)
{
    const com::DispatchTable& table = ISkinListCtrl::table();
    std::set<DISPID> own;
    std::size_t members = 0;
    for (const com::DispatchMember& m : table.members) {
        // Ids from 10000 up belong to the members shared with other elements and are counted
        // apart: 150 entries less 107 leaves 43. The 107 entries have only 68 distinct ids,
        // because a property's getter and setter are separate entries under one id.
        if (m.id < 10000) {
            own.insert(m.id);
            ++members;
        }
    }
    EXPECT_EQ(members, 107u);
    EXPECT_EQ(own.size(), 68u);
    EXPECT_EQ(table.members.size() - members, 43u);
    EXPECT_EQ(ISkinListCtrl::events().members.size(), 14u);
    EXPECT_EQ(SkinListCtrlClass().clsid, CLSID_SkinListCtrl);
}

TEST_F(ListCtrl, SkinAttributesAndColumns)
{
    const std::string longText(300, 'w');
    auto* list = Open(R"(<frame><listctrl name="l" listStyle="report" noColunmnHeader="true" singleSel="true"
                           exCheckBoxes="true" bgcolor="1,2,3"><column/>
                           <column text=")" + longText + R"(" type="check" width="x" align="right" subItem="2"/>
                           <column text="이름" type="IMAGE" width="40" align="left"/>
                           <other text="skipped"/></listctrl></frame>)");
    ASSERT_TRUE(list);
    const std::vector<ListColumnDef>& defs = list->ColumnDefs();
    ASSERT_EQ(defs.size(), 3u);
    // The bare column shows the defaults: a single blank as text, no kind, width 100, centred,
    // sub-item 0. The second column's width "x" is no number and falls back to the same 100. The
    // `other` element adds no definition, so three remain.
    EXPECT_EQ(defs[0].text, " ");
    EXPECT_EQ(defs[0].kind, ListColumnDef::None);
    EXPECT_EQ(defs[0].width, 100);
    EXPECT_EQ(defs[0].align, ListColumnDef::Centre);
    EXPECT_EQ(defs[0].subItem, 0);
    EXPECT_EQ(defs[1].text, longText) << "a long heading is kept whole";
    EXPECT_EQ(defs[1].kind, ListColumnDef::Check);
    EXPECT_EQ(defs[1].width, 100);
    EXPECT_EQ(defs[1].align, ListColumnDef::Right);
    EXPECT_EQ(defs[1].subItem, 2);
    EXPECT_EQ(defs[2].text, Ansi(u"이름"));
    EXPECT_EQ(defs[2].kind, ListColumnDef::Image);
    EXPECT_EQ(defs[2].align, ListColumnDef::Left);

    // Inserted into the list at creation with format, text, width and sub-item.
    ASSERT_EQ(list->Model().ColumnCount(), 3);
    EXPECT_EQ(list->Model().Column(1)->text, longText);
    // align="right" arrives in the model as format 1.
    EXPECT_EQ(list->Model().Column(1)->format, 1);
    EXPECT_EQ(list->Model().Column(2)->width, 40);
    QTreeView* tree = list->ReportView();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->header()->sectionSize(2), 40);
    EXPECT_EQ(tree->model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("이름"));

    // The misspelt attribute is the one that hides the header.
    EXPECT_NE(ControlStyle(list->Control()) & lv::kNoColumnHeader, 0u);
    EXPECT_TRUE(tree->header()->isHidden());
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(ControlStyle(list->Control()) & (kWsVScroll | kWsHScroll), 0u) << "hideSystemscroll defaults on";
    // Starts at a value the getter would not give, so a call that answered S_OK without writing
    // would show. The hot item is 0 in a list just created, not -1.
    int32_t hot = -5;
    EXPECT_EQ(list->get_hotItem(&hot), com::S_OK);
    EXPECT_EQ(hot, 0);
    Variant colour;
    EXPECT_EQ(list->get_bgcolor(&colour), com::S_OK);
    EXPECT_EQ(colour.bstrVal(), u"1,2,3");
    EXPECT_EQ(list->ColourOf(CSkinListCtrl::Bg), MakeColorRef(1, 2, 3));
    EXPECT_EQ(list->ColourOf(CSkinListCtrl::HotText), MakeColorRef(0, 255, 255));
    VARIANT_BOOL on = com::VARIANT_FALSE;
    EXPECT_EQ(list->get_exCheckBoxes(&on), com::S_OK);
    // The getter hands back the style bit itself cast to VARIANT_BOOL, not VARIANT_TRUE. Callers
    // must test for non-zero; the other style getters checked in this file behave the same way.
    EXPECT_EQ(on, VARIANT_BOOL(lv::kExCheckBoxes));

    // The correctly spelt attribute is not read.
    window->Close();
    Settle();
    // A closed window is not opened again: the second skin gets a window object of its own.
    window = com::makeObject<CSkinWindow>();
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "<column/>";
    list = Open(R"(<frame><listctrl name="l" listStyle="report" noColumnHeader="true">)" + many +
                "</listctrl></frame>");
    ASSERT_TRUE(list);
    EXPECT_EQ(ControlStyle(list->Control()) & lv::kNoColumnHeader, 0u);
    // A skin with too many columns gets the most a list has.
    EXPECT_EQ(list->ColumnDefs().size(), 300u);
    // All 300 definitions are kept as read, and the limit applies only when they are put into the
    // list. The model and the view's header must stop at the same count, or their column numbers
    // would no longer match.
    EXPECT_EQ(list->Model().ColumnCount(), lv::kMaxColumns);
    EXPECT_EQ(list->ReportView()->header()->count(), lv::kMaxColumns);
}

TEST_F(ListCtrl, StylePropertiesReadTheLiveStyle)
{
    auto* list = Open(R"(<frame><listctrl name="l"/></frame>)");
    ASSERT_TRUE(list);
    Variant style;
    // Without a listStyle the control starts in the icon view, whose name reads back as an empty
    // text, and a QListView shows it. Only the report style has a QTreeView behind it. The words
    // are matched without regard to case, as "REPORT" shows.
    EXPECT_EQ(list->get_listStyle(&style), com::S_OK);
    EXPECT_EQ(style.bstrVal(), u"") << "the icon view";
    EXPECT_TRUE(qobject_cast<QListView*>(list->View()));
    EXPECT_EQ(Call(list, u"listStyle", com::DISPATCH_PROPERTYPUT, {Variant(u"REPORT")}), com::S_OK);
    EXPECT_TRUE(list->ReportView());
    EXPECT_EQ(list->put_listStyle(Variant(u"smallicon")), com::S_OK);
    EXPECT_EQ(list->get_listStyle(&style), com::S_OK);
    EXPECT_EQ(style.bstrVal(), u"smallicon");
    EXPECT_EQ(ControlStyle(list->Control()) & lv::kViewMask, lv::kViewSmallIcon);
    // A number is accepted with S_OK but changes nothing, so the small icon style set before must
    // still be there.
    EXPECT_EQ(list->put_listStyle(Variant(int32_t(1))), com::S_OK) << "only texts count";
    EXPECT_EQ(ControlStyle(list->Control()) & lv::kViewMask, lv::kViewSmallIcon);

    // A style changed on the window underneath shows through the getters.
    VARIANT_BOOL value = com::VARIANT_FALSE;
    list->SetControlStyle(ControlStyle(list->Control()) | lv::kSortAscending);
    EXPECT_EQ(list->get_sortAscending(&value), com::S_OK);
    EXPECT_EQ(value, VARIANT_BOOL(lv::kSortAscending));
    EXPECT_EQ(list->put_sortAscending(com::VARIANT_FALSE), com::S_OK);
    EXPECT_EQ(list->get_sortAscending(&value), com::S_OK);
    EXPECT_EQ(value, com::VARIANT_FALSE);
    // Accepted but without effect: the put answers S_OK and the getter still reads false. The
    // border select pair below differs, since both of its calls answer E_NOTIMPL.
    EXPECT_EQ(list->put_alignTop(com::VARIANT_TRUE), com::S_OK);
    EXPECT_EQ(list->get_alignTop(&value), com::S_OK);
    EXPECT_EQ(value, com::VARIANT_FALSE);
    EXPECT_EQ(list->get_exBorderSelect(&value), com::E_NOTIMPL);
    EXPECT_EQ(list->put_exBorderSelect(com::VARIANT_TRUE), com::E_NOTIMPL);
    // The scroll bars are hidden by default. Turning that off must reach two places, the control's
    // style bits and the Qt view's scroll bar policy, so both are checked.
    EXPECT_EQ(list->put_hideSystemscroll(com::VARIANT_FALSE), com::S_OK);
    EXPECT_EQ(ControlStyle(list->Control()) & kWsVScroll, kWsVScroll);
    EXPECT_EQ(list->View()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // acceptFiles counts at creation only.
    EXPECT_EQ(list->put_acceptFiles(com::VARIANT_TRUE), com::S_OK);
    EXPECT_EQ(list->get_acceptFiles(&value), com::S_OK);
    EXPECT_EQ(value, com::VARIANT_FALSE);
}

TEST_F(ListCtrl, ItemsTextsAndCheckStates)
{
    auto* list = Open(R"(<frame><listctrl name="l" listStyle="report"><column text="a"/><column text="b" subItem="1"/>
                         </listctrl></frame>)");
    ASSERT_TRUE(list);
    Fill(list, {u"하나", u"둘"});
    // A long text comes back whole, through the Korean code page.
    std::u16string big;
    for (int i = 0; i < 500; ++i)
        big += u"가";
    EXPECT_EQ(list->SetItemText(1, 1, BStrArg(big)), com::S_OK);
    BStr text;
    EXPECT_EQ(list->GetItemText(1, 1, &text), com::S_OK);
    EXPECT_EQ(text, big);
    // 500 syllables at two bytes each make 1000 bytes, while the view's model below counts the
    // same text as 500 characters.
    EXPECT_EQ(Ansi(text).size(), 1000u);
    // Reading and writing a row that is not there differ: the read succeeds with an empty text,
    // which also clears what `text` held, and the write fails.
    EXPECT_EQ(list->GetItemText(9, 0, &text), com::S_OK);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(list->SetItemText(9, 0, BStrArg(u"x")), com::E_FAIL);
    EXPECT_EQ(list->ReportView()->model()->index(1, 1).data().toString().size(), 500);

    Variant result;
    // A negative number must come back through IDispatch with its sign, although item data is kept
    // as a pointer-sized value.
    EXPECT_EQ(Call(list, u"SetItemData", com::DISPATCH_METHOD, {Variant(int32_t(0)), Variant(int32_t(-9))}), com::S_OK);
    EXPECT_EQ(Call(list, u"GetItemData", com::DISPATCH_METHOD, {Variant(int32_t(0))}, &result), com::S_OK);
    EXPECT_EQ(result.i4Val(), -9);
    EXPECT_EQ(Call(list, u"itemImage", com::DISPATCH_PROPERTYPUT, {Variant(int32_t(1)), Variant(int32_t(4))}),
              com::S_OK);
    EXPECT_EQ(Call(list, u"itemImage", com::DISPATCH_PROPERTYGET, {Variant(int32_t(1))}, &result), com::S_OK);
    EXPECT_EQ(result.i4Val(), 4);
    EXPECT_EQ(list->put_itemImage(1, -1), com::E_FAIL);

    // Check states need the check boxes.
    int32_t checked = 7;
    EXPECT_EQ(list->GetCheckState(0, &checked), com::E_FAIL);
    EXPECT_EQ(list->SetCheckState(0, com::VARIANT_TRUE), com::E_FAIL);
    EXPECT_EQ(list->put_exCheckBoxes(com::VARIANT_TRUE), com::S_OK);
    EXPECT_EQ(list->GetCheckState(0, &checked), com::S_OK);
    EXPECT_EQ(checked, 0);
    EXPECT_EQ(list->SetCheckState(0, com::VARIANT_TRUE), com::S_OK);
    EXPECT_EQ(list->GetCheckState(0, &checked), com::S_OK);
    EXPECT_EQ(checked, 1);
    // With two rows, 2 is the first index past the end; it and -1 fail even though the check boxes
    // are now on.
    EXPECT_EQ(list->GetCheckState(2, &checked), com::E_FAIL);
    EXPECT_EQ(list->GetCheckState(-1, &checked), com::E_FAIL);
}

TEST_F(ListCtrl, StateChangesRaiseEventsWithOldAndNewState)
{
    auto* list = Open(R"(<frame><listctrl name="l" listStyle="report"><column text="a"/></listctrl></frame>)");
    ASSERT_TRUE(list);
    Listen(list);
    Fill(list, {u"a", u"b", u"c"});
    // A log line is the event's id followed by its arguments. 501 tells an insert with its row,
    // 502 a delete with its row, and 504 and 503 a state change with row, old state and new state.
    EXPECT_EQ(log, (Lines{"501 0", "501 1", "501 2"}));
    log.clear();
    EXPECT_EQ(Call(list, u"SetItemState", com::DISPATCH_METHOD,
                   {Variant(int32_t(1)), Variant(int32_t(lv::kSelected)), Variant(int32_t(lv::kSelected))}),
              com::S_OK);
    // 504 comes before 503 for the same change. Row 1 goes from state 0 to 2, the selected bit.
    EXPECT_EQ(log, (Lines{"504 1 0 2", "503 1 0 2"}));
    EXPECT_TRUE(list->View()->selectionModel()->isRowSelected(1, {})) << "the view shows the script's selection";
    int32_t count = 0;
    EXPECT_EQ(list->GetSelectedCount(&count), com::S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list->SetItemState(5, 2, 2), com::E_FAIL);

    // The user's click selects through the same bits and events.
    log.clear();
    QTreeView* tree = list->ReportView();
    const QRect row2 = tree->visualRect(tree->model()->index(2, 0));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row2.center());
    EXPECT_EQ(list->Model().State(2, lv::kSelected), lv::kSelected);
    EXPECT_EQ(list->Model().State(1, lv::kSelected), 0u);
    // The click changes several states, so single lines are looked for rather than the whole log.
    // Row 2 already had bit 1 from an earlier step of the click when the selected bit 2 joined it,
    // so 1 becomes 3. Row 1 loses its selection, so 2 becomes 0.
    EXPECT_NE(std::find(log.begin(), log.end(), "503 2 1 3"), log.end()) << ::testing::PrintToString(log);
    EXPECT_NE(std::find(log.begin(), log.end(), "503 1 2 0"), log.end()) << ::testing::PrintToString(log);

    // GetSelectedItem fills a typed item for C++ hosts.
    SkinListItem item;
    // The caller says what it wants: `mask` picks the fields to fill and `stateMask` the state
    // bits to report.
    item.mask = lv::kItemText | lv::kItemState;
    item.stateMask = lv::kSelected;
    EXPECT_EQ(list->GetSelectedItem(&item), com::S_OK);
    EXPECT_EQ(item.item, 2);
    EXPECT_EQ(item.text, u"c");
    EXPECT_EQ(item.state, lv::kSelected);
    int32_t next = 0;
    log.clear();
    // Row 0 is not selected. Its removal moves the selected "c" from row 2 to row 1, and that
    // shift raises no state event.
    EXPECT_EQ(list->DeleteItem(0), com::S_OK);
    EXPECT_EQ(log, (Lines{"502 0"}));
    // A selected row going is a delete, not a change of its state.
    list->InsertItem(0, BStrArg(u"s"), 0, &next);
    list->SetItemState(0, lv::kSelected, lv::kSelected);
    log.clear();
    EXPECT_EQ(list->DeleteItem(0), com::S_OK);
    EXPECT_EQ(log, (Lines{"502 0"}));
    EXPECT_EQ(list->GetSelectedCount(&count), com::S_OK);
    EXPECT_EQ(count, 1);
    // The search starts after the row given, so -1 begins at row 0. "c" was pushed to row 2 by the
    // insert and came back to 1 with the delete, still selected.
    EXPECT_EQ(list->GetNextItem(-1, int32_t(lv::kNextSelected), &next), com::S_OK);
    EXPECT_EQ(next, 1);

    // New columns rebuild the view's columns; the selection stays, in the list and on screen.
    log.clear();
    // The view must rebuild its columns here, which can drop Qt's own selection. An empty log
    // shows that the rebuild did not reach the items as a deselection followed by a new selection.
    EXPECT_EQ(list->InsertColumn(0, BStrArg(u"new"), 0, 30, 0), com::S_OK);
    EXPECT_TRUE(log.empty()) << ::testing::PrintToString(log);
    EXPECT_EQ(list->Model().State(1, lv::kSelected), lv::kSelected);
    EXPECT_TRUE(list->View()->selectionModel()->isRowSelected(1, {}));
    EXPECT_EQ(list->ReportView()->header()->sectionSize(0), 30);
}

TEST_F(ListCtrl, AHandlerClosingTheWindowDuringAClickFreesNothingInUse)
{
    // A text cell's click goes through the view's selection, a check cell's through the
    // element's own press; either way the item events' handler closes and lets go the window.
    for (const int column : {0, 1}) {
        SCOPED_TRACE(column);
        window = com::makeObject<CSkinWindow>();
        auto* list = Open(R"(<frame><listctrl name="l" listStyle="report">)"
                          R"(<column text="a" width="60"/><column text="c" type="check" width="60"/>)"
                          R"(</listctrl></frame>)");
        ASSERT_TRUE(list);
        Fill(list, {u"a", u"b", u"c"});
        Sink& sink = Listen(list);
        sink.react = [this](DISPID id, DISPPARAMS*) {
            // One click can raise the event more than once. After the first time `window` is null,
            // and the check keeps later calls from using it.
            if (id != DISPID_SKIN_LISTCTRL_ITEMCHANGED || !window)
                return;
            // Closed at once (as the window's close box does), then let go: the last reference.
            window->HandleClose();
            window = nullptr;
        };
        QTreeView* tree = list->ReportView();
        const QRect cell = tree->visualRect(tree->model()->index(1, column));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
        Settle();
        EXPECT_FALSE(window) << "the handler ran";
        // The sinks are objects of the module too, so they must go before the count below can be
        // expected to reach zero. The event loop then runs once more to delete what was only
        // queued for deletion.
        sinks.clear();
        Settle();
        EXPECT_EQ(com::processModuleCounts().objects, 0);
    }
}

// Three ways to leave work behind: a scroll not yet carried out, a view replaced just before the
// close, and a view replaced while a drag is scrolling it. After each one the window is let go and
// time is given for the leftover work to run. A count of zero then shows that nothing kept an
// object alive.
TEST_F(ListCtrl, WorkStillPendingWhenTheListGoesReachesNothingFreed)
{
    // A view outlives its element until the event loop deletes it (a view remade for another
    // list style too): its queued scroll, a drag's auto-scroll timer and its own end must not
    // reach the element or its items then.
    enum Case { QueuedScroll, ViewRemade, DragThenViewRemade };
    for (const Case c : {QueuedScroll, ViewRemade, DragThenViewRemade}) {
        SCOPED_TRACE(c);
        window = com::makeObject<CSkinWindow>();
        auto* list = Open(R"(<frame><listctrl name="l" listStyle="report" dragDrop="true">)"
                          R"(<column text="a" width="60"/></listctrl><scroll name="s"/></frame>)");
        ASSERT_TRUE(list);
        auto* scroll = Find<CSkinVScroll>(u"s");
        ASSERT_TRUE(scroll);
        // The inner cast picks the scroll interface and the outer one takes the IDispatch that
        // belongs to it.
        ASSERT_EQ(list->SetVScroll(static_cast<IDispatch*>(static_cast<ISkinVScroll*>(scroll))), com::S_OK);
        // Sixty rows are far more than a 240 pixel high window can show, so the list has somewhere
        // to scroll.
        for (int i = 0; i < 60; ++i)
            Fill(list, {u"row"});
        QTreeView* tree = list->ReportView();
        QWidget* port = tree->viewport();
        ASSERT_GT(port->height(), 40);
        // The button that caused the event and the buttons held are given separately, because a
        // move in a drag has no button of its own while the left one is still down. sendEvent
        // delivers at once, so the steps run in order without the event loop.
        const auto mouse = [port](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(at), QPointF(port->mapToGlobal(at)), button, held, Qt::NoModifier);
            QApplication::sendEvent(port, &e);
        };
        if (c == QueuedScroll) {
            // The event loop is not run between this and the close, so the scroll is still queued
            // when the list goes.
            ASSERT_EQ(scroll->SetSkinScrollPos(20), com::S_OK);
        }
        if (c == DragThenViewRemade) {
            // Pressed on the first row, dragged to the bottom edge: the list scrolls down.
            const QPoint start = tree->visualRect(tree->model()->index(0, 0)).center();
            mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
            // One pixel beyond Qt's drag distance makes this move start a drag; a shorter one
            // would still count as part of a click. The next move goes to three pixels above the
            // bottom edge, where the list scrolls by itself.
            mouse(QEvent::MouseMove, start + QPoint(0, QApplication::startDragDistance() + 1), Qt::NoButton,
                  Qt::LeftButton);
            mouse(QEvent::MouseMove, QPoint(start.x(), port->height() - 3), Qt::NoButton, Qt::LeftButton);
            // The position can leave 0 only if the auto-scroll timer has fired. Waiting for it
            // makes sure the timer is running when the view is replaced below.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                int32_t pos = 0;
                scroll->GetSkinScrollPos(&pos);
                return pos > 0;
            })) << "the drag scrolled the list";
        }
        if (c != QueuedScroll) {
            ASSERT_EQ(list->put_listStyle(Variant(u"list")), com::S_OK);
        }
        window->HandleClose();
        window = nullptr;
        // Three timer periods, long enough for a timer left running to fire after the window is
        // gone.
        QTest::qWait(3 * ListCtrlDrag::kScrollPeriodMs);
        Settle();
        EXPECT_EQ(com::processModuleCounts().objects, 0);
    }
}

TEST_F(ListCtrl, AViewLetGoReachesTheItemsNoMore)
{
    // A view remade for another style lives until the event loop deletes it: what its header
    // and selection still say goes nowhere, while the new view's reach the items.
    auto* list = Open(R"(<frame><listctrl name="l" listStyle="report"><column text="a" width="60"/>)"
                      R"(<column text="b" width="60"/></listctrl></frame>)");
    ASSERT_TRUE(list);
    Fill(list, {u"a", u"b", u"c"});
    // The old view, its header and its selection are used again after the style change. That works
    // only because the event loop does not run in between: the old view is deleted by the loop, so
    // a Settle here would leave the three pointers dangling.
    QTreeView* old = list->ReportView();
    QHeaderView* header = old->header();
    QItemSelectionModel* selection = old->selectionModel();
    ASSERT_EQ(list->put_listStyle(Variant(u"list")), com::S_OK);
    ASSERT_NE(list->View(), old);
    const QModelIndex row1 = list->ItemModel()->index(1, 0);
    // The signals are raised by hand, as the old view might still raise them. If its header were
    // still linked to the items, column 0 would shrink from 60 to 5; the other two signals would
    // select and focus row 1.
    Q_EMIT header->sectionResized(0, 60, 5);
    Q_EMIT selection->selectionChanged(QItemSelection(row1, row1), QItemSelection());
    Q_EMIT selection->currentChanged(row1, QModelIndex());
    EXPECT_EQ(list->Model().Column(0)->width, 60);
    int32_t selected = -1;
    EXPECT_EQ(list->GetSelectedCount(&selected), com::S_OK);
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(list->Model().FocusedItem(), -1);

    // The counterpart: the same row chosen through the new view must arrive, which shows that the
    // checks above did not pass merely because nothing is linked.
    list->View()->selectionModel()->setCurrentIndex(row1, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(list->GetSelectedCount(&selected), com::S_OK);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(list->Model().FocusedItem(), 1);

    // Only the element's own handlers went: the old view's header still drives the view as Qt
    // wired it (a disconnect finds the link to cut).
    EXPECT_TRUE(QObject::disconnect(header, SIGNAL(sectionResized(int, int, int)), old, nullptr));
    EXPECT_TRUE(QObject::disconnect(header, SIGNAL(geometriesChanged()), old, nullptr));
}

// Each case names the gesture, the style to start from and the event whose handler switches to the
// other style. The header case exists for the report view only, since the plain list has no header
// to click. Besides the rows, Qt's own warnings are checked, because a view working on with a
// model it has lost may complain without crashing.
TEST_F(ListCtrl, AHandlerChangingTheListStyleDuringTheViewsOwnEventTouchesNothingFreed)
{
    // A script switches the list's style from a handler of the view's own mouse or key event:
    // the view is remade while the old one, its model already let go, is still inside that event.
    enum Gesture { HeaderClick, ItemPress, ItemSelected, DoubleClick, KeyPress };
    struct Case {
        Gesture gesture;
        const char* from;
        DISPID when;
    };
    const Case cases[] = {
        {HeaderClick, "report", DISPID_SKIN_LISTCTRL_COLUMNCLICK},
        {ItemPress, "report", DISPID_SKIN_WINDOW_LBUTTONDOWN},
        {ItemPress, "list", DISPID_SKIN_WINDOW_LBUTTONDOWN},
        {ItemSelected, "report", DISPID_SKIN_LISTCTRL_ITEMCHANGED},
        {ItemSelected, "list", DISPID_SKIN_LISTCTRL_ITEMCHANGED},
        {DoubleClick, "report", DISPID_SKIN_WINDOW_LBUTTONDBLCLK},
        {DoubleClick, "list", DISPID_SKIN_WINDOW_LBUTTONDBLCLK},
        {KeyPress, "report", DISPID_SKIN_WINDOW_KEYDOWN},
        {KeyPress, "list", DISPID_SKIN_WINDOW_KEYDOWN},
    };
    // Static because Qt takes a plain function pointer as message handler: the lambda cannot
    // capture, so it can reach only a variable with static storage. It is emptied at the start of
    // each case.
    static std::vector<std::string> warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&,
                                                                const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings.push_back(text.toStdString());
    });
    // Put back however the test ends: an early ASSERT must not leave it for the tests after.
    struct Restore {
        QtMessageHandler previous;
        ~Restore() { qInstallMessageHandler(previous); }
    } restore{previous};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gesture) + " from " + c.from);
        warnings.clear();
        window = com::makeObject<CSkinWindow>();
        auto* list = Open(std::string(R"(<frame><listctrl name="l" listStyle=")") + c.from +
                          R"("><column text="a" width="60"/><column text="b" width="60"/></listctrl></frame>)");
        ASSERT_TRUE(list);
        Fill(list, {u"a", u"b", u"c"});
        QAbstractItemView* old = list->View();
        ASSERT_TRUE(old);
        // The view takes the focus before the sink is attached, so the events that come with it
        // cannot set off the handler.
        old->setFocus();
        Settle();
        Sink& sink = Listen(list);
        int switched = 0;
        const char16_t* to = std::string(c.from) == "report" ? u"list" : u"report";
        sink.react = [&](DISPID id, DISPPARAMS*) {
            // Only the first matching event switches. The event may come again within the same
            // gesture, which is why `switched` is later checked to be at least 1; a second switch
            // would bring the starting style back.
            if (id == c.when && switched++ == 0) {
                EXPECT_EQ(list->put_listStyle(Variant(to)), com::S_OK);
            }
        };
        // Turns null when Qt deletes the view. The raw pointer `old` cannot tell that, and after
        // the last Settle it may only be compared, not used.
        const QPointer<QAbstractItemView> oldAlive(old);
        const QRect item = old->visualRect(old->model()->index(1, 0));
        switch (c.gesture) {
        case HeaderClick: {
            QHeaderView* header = list->ReportView()->header();
            // The second header section, ten pixels in from its left edge: nearer to the border
            // the press would be taken as the start of a column resize.
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
            break;
        }
        case ItemPress:
        case ItemSelected: QTest::mouseClick(old->viewport(), Qt::LeftButton, {}, item.center()); break;
        case DoubleClick:
            // A plain click comes first, as from a user, and does not switch the style, because
            // this case waits for the double click event.
            QTest::mouseClick(old->viewport(), Qt::LeftButton, {}, item.center());
            QTest::mouseDClick(old->viewport(), Qt::LeftButton, {}, item.center());
            break;
        case KeyPress:
            // From the first item: without a current item any key goes to the first.
            QTest::mouseClick(old->viewport(), Qt::LeftButton, {}, old->visualRect(old->model()->index(0, 0)).center());
            QTest::keyClick(old, Qt::Key_End);
            break;
        }
        EXPECT_GE(switched, 1) << "the handler ran";
        // Now that the gesture is over the event loop may delete the old view. Before this point
        // it was still inside its own event.
        Settle();
        EXPECT_TRUE(oldAlive.isNull()) << "the old view is gone";
        QAbstractItemView* now = list->View();
        ASSERT_TRUE(now);
        EXPECT_NE(now, old);
        EXPECT_EQ(now->model()->rowCount(), 3);
        EXPECT_EQ(Column(list, 0), (Lines{"a", "b", "c"}));
        EXPECT_EQ(warnings, Lines{});
        window->HandleClose();
        window = nullptr;
        sinks.clear();
        Settle();
        EXPECT_EQ(com::processModuleCounts().objects, 0);
    }
}

TEST_F(ListCtrl, AKeyWhoseHandlerChangesTheListStyleLeavesTheFocusOnTheList)
{
    // The view is remade inside its own key event: the new one takes over the focus and the
    // current item, so the user's next key moves on from there, and the control after the list
    // in the window is not handed the focus on the way.
    for (const char* from : {"report", "list"}) {
        SCOPED_TRACE(from);
        window = com::makeObject<CSkinWindow>();
        auto* list = Open(std::string(R"(<frame><listctrl name="l" listStyle=")") + from +
                          R"("><column text="a" width="60"/></listctrl><button name="b" text="b"/></frame>)");
        ASSERT_TRUE(list);
        Fill(list, {u"a", u"b", u"c", u"d"});
        auto* button = Find<CSkinButton>(u"b");
        ASSERT_TRUE(button);
        sinks.push_back(com::makeObject<Sink>());
        // Refers to the sink object itself, so it stays good when Listen adds the list's sink to
        // the same vector. This sink has no shared log; it only counts the times the button gets
        // the focus.
        const Sink& buttonSink = *sinks.back();
        {
            ComPtr<com::IConnectionPoint> point;
            ASSERT_EQ(button->FindConnectionPoint(IID__ISkinButtonEvents, point.put()), com::S_OK);
            com::DWORD cookie = 0;
            ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sinks.back().get()), &cookie), com::S_OK);
        }

        QAbstractItemView* old = list->View();
        old->setFocus();
        // Makes row 1 the current item before the list's sink is attached, so the key below starts
        // from a known place.
        QTest::mouseClick(old->viewport(), Qt::LeftButton, {}, old->visualRect(old->model()->index(1, 0)).center());
        Settle();
        ASSERT_TRUE(old->hasFocus());
        ASSERT_EQ(list->Model().FocusedItem(), 1);
        Sink& sink = Listen(list);
        int switched = 0;
        const char16_t* to = std::string(from) == "report" ? u"list" : u"report";
        sink.react = [&](DISPID id, DISPPARAMS*) {
            if (id == DISPID_SKIN_WINDOW_KEYDOWN && switched++ == 0) {
                EXPECT_EQ(list->put_listStyle(Variant(to)), com::S_OK);
            }
        };
        QTest::keyClick(old, Qt::Key_Down);
        ASSERT_EQ(switched, 1);
        QAbstractItemView* now = list->View();
        ASSERT_NE(now, old);
        EXPECT_TRUE(now->hasFocus());
        // The Down key that set off the switch does not move the current item as well: the new
        // view takes over row 1, where the old one stood.
        EXPECT_EQ(now->currentIndex().row(), 1);
        EXPECT_EQ(buttonSink.Count(DISPID_SKIN_ONSETFOCUS), 0);
        Settle();
        ASSERT_TRUE(QApplication::focusWidget());
        // Sent to whichever widget has the focus, as a user's key would be, and not to `now`
        // directly. If the focus had wandered to the button, the row would stay at 1; with the
        // focus on the list it goes to 2.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(now->currentIndex().row(), 2);
        EXPECT_EQ(list->Model().FocusedItem(), 2);
        EXPECT_EQ(buttonSink.Count(DISPID_SKIN_ONSETFOCUS), 0);
        window->HandleClose();
        window = nullptr;
        sinks.clear();
        Settle();
        EXPECT_EQ(com::processModuleCounts().objects, 0);
    }
}

TEST_F(ListCtrl, MoveListItemMovesWholeRowsAndTheHotItemFollows)
{
    const std::string frame = R"(<frame><listctrl name="l" listStyle="report"><column text="a"/><column text="b"/>
                                 <column text="c"/></listctrl></frame>)";
    auto* list = Open(frame);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->InsertColumn(1, BStrArg(u"x"), 0, -1, -1), com::S_OK);  // a fourth column
    ASSERT_EQ(list->DeleteColumn(1), com::S_OK);
    Fill(list, {u"0", u"1", u"2", u"3", u"4"});
    // 299 letters that tell the row and one digit that tells the column: row 3, column 1 is 299
    // times 'd' and then '1'. The digit comes last, so a text cut short in a move would be
    // noticed.
    auto cell = [](int row, int sub) { return std::u16string(300 - 1, char16_t(u'a' + row)) + char16_t(u'0' + sub); };
    for (int row = 0; row < 5; ++row)
        for (int sub = 1; sub < 3; ++sub)
            ASSERT_EQ(list->SetItemText(row, sub, BStrArg(cell(row, sub))), com::S_OK);

    // From 3 to 1 with the hot item at each place: the hot item stays on its row.
    for (const auto& [hot, want] : std::vector<std::pair<int, int>>{{0, 0}, {1, 2}, {2, 3}, {3, 1}, {4, 4}}) {
        SCOPED_TRACE(hot);
        ASSERT_EQ(list->put_hotItem(hot), com::S_OK);
        ASSERT_EQ(list->MoveListItem(3, 1), com::S_OK);
        int32_t now = -9;
        list->get_hotItem(&now);
        EXPECT_EQ(now, want);
        EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"0", "3", "1", "2", "4"}));
        for (int sub = 1; sub < 3; ++sub) {
            BStr text;
            list->GetItemText(1, sub, &text);
            EXPECT_EQ(text, cell(3, sub)) << "cell texts move whole";
        }
        ASSERT_EQ(list->MoveListItem(1, 4), com::S_OK);  // back: inserted before 4, lands at 3
        ASSERT_EQ(Column(list, 0), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    }

    // Refused moves change nothing.
    const std::vector<std::string> before = Column(list, 1);
    // A move onto itself is no error but answers S_FALSE, while an index outside the list on
    // either side fails. No copy may be left behind by a refusal, hence the count and the texts
    // below.
    EXPECT_EQ(list->MoveListItem(2, 2), com::S_FALSE);
    EXPECT_EQ(list->MoveListItem(7, 0), com::E_FAIL);
    EXPECT_EQ(list->MoveListItem(-1, 0), com::E_FAIL);
    EXPECT_EQ(list->MoveListItem(0, -1), com::E_FAIL);
    int32_t count = 0;
    list->GetItemCount(&count);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(Column(list, 1), before);

    // Deleting the hot item leaves none; deleting one before it moves it up.
    list->put_hotItem(2);
    list->DeleteItem(0);
    int32_t hot = 0;
    list->get_hotItem(&hot);
    EXPECT_EQ(hot, 1);
    list->DeleteItem(3);
    list->get_hotItem(&hot);
    EXPECT_EQ(hot, 1);
    list->DeleteItem(1);
    list->get_hotItem(&hot);
    EXPECT_EQ(hot, -1);
}

TEST_F(ListCtrl, EventHandlersThatChangeTheListCannotBreakAMove)
{
    auto* list = Open(R"(<frame><listctrl name="l" listStyle="report"><column text="a"/></listctrl></frame>)");
    ASSERT_TRUE(list);
    Fill(list, {u"0", u"1", u"2", u"3"});
    Sink& sink = Listen(list);
    int victim = -1;
    sink.react = [&](DISPID id, DISPPARAMS*) {
        // `victim` is disarmed by the exchange before DeleteItem runs, so each arming deletes one
        // row, even if the delete raises further events.
        if (id == DISPID_SKIN_LISTCTRL_INSERTITEM && victim >= 0)
            list->DeleteItem(std::exchange(victim, -1));
        if (id == DISPID_SKIN_LISTCTRL_ITEMCHANGING)
            list->DeleteAllItems();  // refused while the change is told
    };
    // A row between the copy and the source goes mid-move: the source is still the one deleted.
    victim = 1;
    // The copy goes in first: 0 1 2 3 becomes 2 0 1 2 3. The handler then deletes row 1, the "0",
    // and the source moves from index 3 to 2. The move has to follow it there; deleting at the old
    // index would take the "3" and leave the "2" twice.
    EXPECT_EQ(list->MoveListItem(2, 0), com::S_OK);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"2", "1", "3"}));
    // The copy itself goes: the source stays.
    victim = 0;
    // The list is 2 1 3 and the copy of "3" goes in at 0, where the handler deletes it at once. If
    // the source were still removed, the row would be lost altogether, so the move fails and the
    // list is as it was.
    EXPECT_EQ(list->MoveListItem(2, 0), com::E_FAIL);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"2", "1", "3"}));
    // The handler's DeleteAllItems comes in the middle of this change. The change still succeeds,
    // and all three rows are there afterwards.
    EXPECT_EQ(list->SetItemState(0, lv::kSelected, lv::kSelected), com::S_OK);
    int32_t count = 0;
    list->GetItemCount(&count);
    EXPECT_EQ(count, 3);
}

// The direction comes from `context`: 1 sorts upwards and -1 downwards. With -1, comparing 10 and
// 11 gives 1, so 11 goes first.
int ByDataDescending(intptr_t a, intptr_t b, intptr_t context)
{
    return context * (a < b ? -1 : a > b ? 1 : 0);
}

// Receives row indexes and not item data. Rows 0 and 1 give 1, so the higher index goes first and
// the list is turned round.
int ByIndexReversed(int32_t a, int32_t b, intptr_t) { return b - a; }

// Comparison functions and item structures can be passed by C++ callers only. The same members
// called through IDispatch get a number in place of the address and must refuse it before using
// it.
TEST_F(ListCtrl, SortsForHostsAndTheAddressMembersRefusedToScripts)
{
    auto* list = Open(R"(<frame><listctrl name="l" listStyle="report"><column text="a"/></listctrl></frame>)");
    ASSERT_TRUE(list);
    Fill(list, {u"a", u"b", u"c"});
    for (int i = 0; i < 3; ++i)
        list->SetItemData(i, intptr_t(10 + i));
    list->SetItemState(0, lv::kSelected, lv::kSelected);
    // The data are 10, 11 and 12 for a, b and c, so the downward sort gives c b a. The selected
    // "a" goes from row 0 to row 2, and the index sort below then turns the rows back to a b c.
    EXPECT_EQ(list->SortItems(&ByDataDescending, -1), com::S_OK);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(list->Model().State(2, lv::kSelected), lv::kSelected) << "state moves with its item";
    EXPECT_EQ(list->SortItemsEx(&ByIndexReversed, 0), com::S_OK);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list->SortItems(nullptr, 0), com::E_FAIL);

    // Through IDispatch an address is a number: nothing is written or called.
    for (const char16_t* name : {u"SortItems", u"SortItemsEx"})
        EXPECT_EQ(Call(list, name, com::DISPATCH_METHOD, {Variant(int32_t(0x1000)), Variant(int32_t(1))}),
                  com::E_INVALIDARG)
            << Ansi(name);
    EXPECT_EQ(Call(list, u"GetSelectedItem", com::DISPATCH_METHOD, {Variant(int32_t(0x1000))}), com::E_INVALIDARG);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"a", "b", "c"}));
    // HitTest's flags have nowhere to go in a script; the index comes back.
    Variant index;
    EXPECT_EQ(Call(list, u"HitTest", com::DISPATCH_METHOD, {Variant(int32_t(-5)), Variant(int32_t(0))}, &index),
              com::S_OK);
    EXPECT_EQ(index.i4Val(), -1);
}

TEST_F(ListCtrl, WindowMembersAndHitTest)
{
    auto* list = Open(R"(<frame><listctrl name="l" listStyle="report"><column text="a" width="50"/>
                         <column text="b" width="60" subItem="1"/></listctrl><scroll name="s"/></frame>)");
    ASSERT_TRUE(list);
    Fill(list, {u"a", u"b", u"c"});
    EXPECT_EQ(list->UpdateListCtrl(), com::S_FALSE);
    QTreeView* tree = list->ReportView();
    const QRect row1 = tree->visualRect(tree->model()->index(1, 1));
    const int headerHeight = tree->header()->isVisible() ? tree->header()->height() : 0;
    int32_t flags = 0, index = -7;
    // visualRect counts from the viewport, which begins below the header, while HitTest counts
    // from the top of the whole control. The header's height is added to get from one to the
    // other.
    EXPECT_EQ(list->HitTest(row1.center().x(), row1.center().y() + headerHeight, &flags, &index), com::S_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(uint32_t(flags), lv::kHtOnItemLabel);
    // The columns are 50 and 60 wide and end at 110, so x = 200 is at row 1's height but beyond
    // its cells: no item is hit.
    EXPECT_EQ(list->HitTest(200, row1.center().y() + headerHeight, &flags, &index), com::S_OK);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(uint32_t(flags), lv::kHtNowhere);
    EXPECT_EQ(list->HitTest(1, 1, nullptr, nullptr), com::E_POINTER);

    EXPECT_EQ(list->SetVScroll(nullptr), com::E_POINTER);
    // The list is a valid object but no scroll bar. It is refused with E_NOINTERFACE, and the list
    // still has no scroll bar afterwards.
    EXPECT_EQ(list->SetVScroll(static_cast<IDispatch*>(static_cast<ISkinListCtrl*>(list))), com::E_NOINTERFACE);
    EXPECT_FALSE(list->ScrollBar());
    auto* scroll = Find<CSkinVScroll>(u"s");
    ASSERT_TRUE(scroll);
    EXPECT_EQ(list->SetVScroll(static_cast<IDispatch*>(static_cast<ISkinVScroll*>(scroll))), com::S_OK);
    EXPECT_TRUE(list->ScrollBar());
    EXPECT_EQ(list->SetResizeColumn(-1), com::E_FAIL);
    EXPECT_EQ(list->SetResizeColumn(1), com::S_OK);
    EXPECT_EQ(list->ResizeColumn(), 1);

    EXPECT_EQ(list->SetFocus(), com::S_OK);
    int32_t focus = 0, hwnd = 0;
    EXPECT_EQ(list->GetFocus(&focus), com::S_OK);
    list->GetHwnd(&hwnd);
    // Compared only if Qt has a focus widget at all, since the platform decides whether the window
    // becomes active.
    if (QApplication::focusWidget()) {
        EXPECT_EQ(focus, hwnd);
    }

    // Without a window: the update fails, the index sort too.
    ComPtr<CSkinListCtrl> lone = com::makeObject<CSkinListCtrl>();
    EXPECT_EQ(lone->UpdateListCtrl(), com::E_FAIL);
    EXPECT_EQ(lone->SortItemsEx(&ByIndexReversed, 0), com::E_FAIL);
    VARIANT_BOOL value = com::VARIANT_FALSE;
    EXPECT_EQ(lone->put_singleSel(com::VARIANT_TRUE), com::S_OK);
    EXPECT_EQ(lone->get_singleSel(&value), com::S_OK);
    EXPECT_EQ(value, VARIANT_BOOL(lv::kSingleSel)) << "a getter before creation keeps what was set";
}

}  // namespace
}  // namespace tn::skin
