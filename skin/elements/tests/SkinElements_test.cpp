// The element base, frames and their layout, and the name search, on a recording window.

#include "platform/com/Module.h"
#include "skin/elements/CSkinFrame.h"
#include "skin/elements/tests/RecordingSite.h"
#include "skin/resources/tests/SkinFixtures.h"

#include <gtest/gtest.h>

namespace tn::skin {
namespace {

using com::ComPtr;
using com::Variant;
using testing::RecordingSite;

// A tree built from a `frame` description, attached to a recording window and laid out.
class Tree : public ::testing::Test {
protected:
    void SetUp() override { testing::EnsureGuiApp(); }
    void TearDown() override
    {
        // The root is detached and released, along with the resources, before the counts are read,
        // so anything still counted was kept alive by something other than the fixture.
        if (root)
            root->DestroyElementWindow();
        root = nullptr;
        resources = nullptr;
        const com::ModuleCounts counts = com::processModuleCounts();
        EXPECT_EQ(counts.objects, 0) << counts.busy;
        EXPECT_EQ(counts.locks, 0) << counts.busy;
    }
    // A failed ASSERT leaves only this function, so the calling test would carry on with whatever
    // `root` holds. Calling it again replaces the previous root, which the tests detach first.
    void Build(const std::string& xml, QSize size = {100, 100})
    {
        platform::xml::Document doc;
        ASSERT_TRUE(doc.loadText(xml)) << doc.error().reason;
        root = com::makeObject<CSkinFrame>();
        ASSERT_TRUE(root->Init(doc.root(), resources.get(), nullptr));
        ASSERT_TRUE(root->CreateElementWindow(&site));
        // Sizing the root is what lays out the children, so their rectangles can be read as soon
        // as this returns.
        root->MoveElement(QRect(QPoint(0, 0), size), true);
    }
    CSkinElementBase* Child(size_t i, CSkinFrame* frame = nullptr) { return (frame ? frame : root.get())->Children().at(i); }
    std::vector<QRect> ChildRects()
    {
        std::vector<QRect> r;
        for (CSkinElementBase* c : root->Children())
            r.push_back(c->GetElementRect());
        return r;
    }
    // `FindByName` hands back an interface pointer. It is matched against each element's own
    // interface so that tests can compare element pointers directly; null means that nothing was
    // found.
    CSkinElementBase* Find(const char16_t* name, int32_t index = 0)
    {
        ISkinElement* e = root->FindByName(name, index);
        if (!e)
            return nullptr;
        for (CSkinElementBase* c : AllBelow(root.get()))
            if (c->Own() == e)
                return c;
        return nullptr;
    }
    // The element itself comes first, then each child with everything below it, which is document
    // order. Only frames have children, so any other element ends the descent.
    static std::vector<CSkinElementBase*> AllBelow(CSkinElementBase* e)
    {
        std::vector<CSkinElementBase*> all{e};
        if (auto* f = dynamic_cast<CSkinFrame*>(e))
            for (CSkinElementBase* c : f->Children())
                for (CSkinElementBase* d : AllBelow(c))
                    all.push_back(d);
        return all;
    }

    RecordingSite site;
    ComPtr<CSkinResources> resources = com::makeObject<CSkinResources>();
    ComPtr<CSkinFrame> root;
};

// Each value is parsed twice. Strict parsing refuses bad text and reports it, while lenient
// parsing always succeeds and turns bad text into Unset with length 1. Empty and null values are
// valid in both and mean that no size is given. Numbers too big for 32 bits, such as 99999999999,
// count as bad text and are not clamped, with or without a star.
TEST(SizeValue, ParsesPixelsWeightsAndRejectsTheRest)
{
    struct Case {
        Variant value;
        bool strictOk;
        SizeMode mode;
        int32_t length;
    };
    const Case cases[] = {
        {Variant(u"*"), true, SizeMode::Weight, 1},
        {Variant(u"1*"), true, SizeMode::Weight, 1},
        {Variant(u"3*"), true, SizeMode::Weight, 3},
        {Variant(u"0*"), true, SizeMode::Weight, 0},
        {Variant(u" 120 "), true, SizeMode::Fixed, 120},
        {Variant(u"2147483647"), true, SizeMode::Fixed, 2147483647},
        {Variant(50), true, SizeMode::Fixed, 50},
        {Variant(u""), true, SizeMode::Unset, 1},
        {Variant::null(), true, SizeMode::Unset, 1},
        {Variant(u"-5"), false, SizeMode::Unset, 1},
        {Variant(u"12px"), false, SizeMode::Unset, 1},
        {Variant(u"a*"), false, SizeMode::Unset, 1},
        {Variant(u"1.5"), false, SizeMode::Unset, 1},
        {Variant(u"99999999999"), false, SizeMode::Unset, 1},
        {Variant(u"99999999999*"), false, SizeMode::Unset, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.length) + " " + std::to_string(int(c.mode)));
        SizeConstraint strict;
        // Starts from a known fixed size of 7, so that a refused value which altered anything
        // would be noticed.
        strict.ParseSizeValue(Variant(u"7"), true);
        EXPECT_EQ(strict.ParseSizeValue(c.value, true), c.strictOk);
        if (!c.strictOk) {
            // Refused: nothing changed.
            EXPECT_EQ(strict.mode, SizeMode::Fixed);
            EXPECT_EQ(strict.value, 7);
        }
        SizeConstraint lenient;
        EXPECT_TRUE(lenient.ParseSizeValue(c.value, false));
        EXPECT_EQ(lenient.mode, c.mode);
        EXPECT_EQ(lenient.value, c.length);
        // The variant type of the input is kept even when its text was not understood, so the
        // property can still hand back what was given.
        EXPECT_EQ(lenient.raw.vt(), c.value.vt());
    }
}

TEST(SizeValue, BoundsPullAFixedSizeAndEachOther)
{
    SizeConstraint w;
    w.ParseSizeValue(Variant(u"50"), false);
    // Raising the minimum above the fixed size lifts it from 50 to 80. The maximum of 40 then wins
    // over both: the size drops to 40 and the minimum is pulled down with it.
    w.SetMinSize(Variant(u"80"));
    EXPECT_EQ(w.mode, SizeMode::Fixed);
    EXPECT_EQ(w.value, 80);
    w.SetMaxSize(Variant(40));
    EXPECT_EQ(w.value, 40);
    EXPECT_EQ(w.min.i4Val(), 40);
    EXPECT_EQ(w.max.i4Val(), 40);

    // A minimum that is no number sets none; a negative one is 0.
    SizeConstraint h;
    h.SetMinSize(Variant(u"ten"));
    EXPECT_FALSE(h.HasMin());
    h.SetMinSize(Variant(-3));
    EXPECT_EQ(h.min.i4Val(), 0);
    // Crossed bounds never loop.
    h.SetMinSize(Variant(90));
    h.SetMaxSize(Variant(-1));
    EXPECT_TRUE(h.ParseSizeValue(Variant(u"50"), true));
    // The minimum of 90 still holds after a maximum of -1, so 50 is raised to 90.
    EXPECT_EQ(h.ClampSize(50), 90);
}

TEST(Frame, DescribesItsClassAndEventSource)
{
    ComPtr<CSkinFrame> frame = com::makeObject<CSkinFrame>();
    ComPtr<com::IProvideClassInfo2> info;
    // `IProvideClassInfo2` is how a script host finds out which event interface to connect to, so
    // the default source must be the frame's event interface.
    ASSERT_EQ(frame->QueryInterface(com::iidOf<com::IProvideClassInfo2>, reinterpret_cast<void**>(info.put())), com::S_OK);
    com::GUID source{};
    EXPECT_EQ(info->GetGUID(com::GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), com::S_OK);
    EXPECT_EQ(source, IID__ISkinFrameEvents);
    ComPtr<com::ITypeInfo> type;
    EXPECT_EQ(info->GetClassInfo(type.put()), com::S_OK);
    EXPECT_NE(type.get(), nullptr);
}

// Fixed sizes, margins and gaps come off first; weighted children and those without a size share
// the rest. In the first case 100 - 10 for margins - 4 for gaps - 40 fixed leaves 46, and the
// second child starts at 5 + 20 + 2 = 27.
TEST_F(Tree, LaysChildrenOut)
{
    struct Case {
        const char* xml;
        std::vector<QRect> expected;
    };
    // Weights 1 and 2 over 100 pixels give 33 and 66, with the odd pixel left unused. Alignment
    // moves children only when space is left over: two heights of 30 at the bottom start at 40,
    // but an elastic child takes the slack and they start at 0. A child wider than the frame
    // starts at its edge, not at a negative offset. An invisible child keeps an empty rectangle
    // and uses no room.
    const Case cases[] = {
        {R"(<frame topMargin="5" bottomMargin="5" elementSpace="2"><frame height="20"/><frame/><frame height="20"/></frame>)",
         {{0, 5, 100, 20}, {0, 27, 100, 46}, {0, 75, 100, 20}}},
        {R"(<frame orientation="horizontal"><frame width="20"/><frame width="*"/><frame width="20"/></frame>)",
         {{0, 0, 20, 100}, {20, 0, 60, 100}, {80, 0, 20, 100}}},
        {R"(<frame orientation="VERTICAL"><frame height="1*"/><frame height="2*"/></frame>)",
         {{0, 0, 100, 33}, {0, 33, 100, 66}}},
        {R"(<frame valign="bottom"><frame height="30"/><frame height="30"/></frame>)",
         {{0, 40, 100, 30}, {0, 70, 100, 30}}},
        {R"(<frame valign="bottom"><frame height="30"/><frame/></frame>)", {{0, 0, 100, 30}, {0, 30, 100, 70}}},
        {R"(<frame align="center"><frame width="40" height="10"/><frame width="140" height="10"/></frame>)",
         {{30, 0, 40, 10}, {0, 10, 140, 10}}},
        {R"(<frame orientation="horizontal" valign="middle"><frame width="10" height="20"/></frame>)",
         {{0, 40, 10, 20}}},
        // Every weight 0: each child its minimum, no division by zero.
        {R"(<frame><frame height="0*" minHeight="10"/><frame height="0*" minHeight="10"/></frame>)",
         {{0, 0, 100, 10}, {0, 10, 100, 10}}},
        {R"(<frame margin="4" leftMargin="10"><frame/></frame>)", {{10, 4, 86, 92}}},
        {R"(<frame><frame height="30" visible="false"/><frame/></frame>)", {{}, {0, 0, 100, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        Build(c.xml);
        EXPECT_EQ(ChildRects(), c.expected);
        // The cases share one site, so each tree is detached before the next is attached.
        root->DestroyElementWindow();
    }
}

TEST_F(Tree, ShrinksFixedChildrenInOrderAndKeepsThem)
{
    Build(R"(<frame><frame height="60" minHeight="30"/><frame height="60" minHeight="30"/><frame minHeight="10"/></frame>)");
    // 120 fixed + 10 weighted minimum in 100: the first gives 30.
    EXPECT_EQ(ChildRects(), (std::vector<QRect>{{0, 0, 100, 30}, {0, 30, 100, 60}, {0, 90, 100, 10}}));
    // Shrinking made the children fit, so the window must not be asked to grow.
    EXPECT_EQ(std::find(site.calls.begin(), site.calls.end(), "autosize"), site.calls.end());
    // With 100 more pixels the first child stays at its reduced 30. The extra room goes to the
    // elastic child, 200 - 30 - 60 = 110.
    root->MoveElement(QRect(0, 0, 100, 200), true);
    EXPECT_EQ(ChildRects(), (std::vector<QRect>{{0, 0, 100, 30}, {0, 30, 100, 60}, {0, 90, 100, 110}}));
    root->DestroyElementWindow();

    // Children without room to give are placed beyond the frame, and the window is asked to grow.
    Build(R"(<frame><frame height="60"/><frame height="60"/></frame>)");
    EXPECT_EQ(ChildRects(), (std::vector<QRect>{{0, 0, 100, 60}, {0, 60, 100, 60}}));
    EXPECT_NE(std::find(site.calls.begin(), site.calls.end(), "autosize"), site.calls.end());
}

TEST_F(Tree, MarginsFollowTheSharedMarginUnlessOwnIsSet)
{
    Build(R"(<frame margin="4" leftMargin="10"><frame/></frame>)");
    EXPECT_EQ(root->put_margin(Variant(6)), com::S_OK);
    EXPECT_EQ(root->LeftMargin(), 10);
    EXPECT_EQ(root->TopMargin(), 6);
    EXPECT_EQ(root->RightMargin(), 6);
    EXPECT_EQ(root->BottomMargin(), 6);
    // Setting the property lays the children out again at once: the width is 100 - 10 - 6 = 84 and
    // the height 100 - 6 - 6 = 88.
    EXPECT_EQ(ChildRects(), (std::vector<QRect>{{10, 6, 84, 88}}));
    Variant v;
    EXPECT_EQ(root->get_topMargin(&v), com::S_OK);
    // The property tells what was set on this side alone. The effective margin of 6 comes from the
    // shared one, so the side's own value stays null.
    EXPECT_EQ(v.vt(), com::VT_NULL);  // absent from the skin
}

TEST_F(Tree, ConstraintsCombineChildrenMarginsAndSpacing)
{
    Build(R"(<frame margin="3" elementSpace="2"><frame height="20" width="50"/><frame minHeight="10" maxWidth="70"/></frame>)");
    int32_t minW, maxW, minH, maxH;
    root->GetSizeConstraints(&minW, &maxW, &minH, &maxH, false);
    // Across the layout direction the widest child's need counts, 50 + 3 + 3 = 56. Along it the
    // heights add up, with one gap of 2 and both margins, to 38.
    EXPECT_EQ(minW, 56);
    EXPECT_EQ(maxW, 70);
    EXPECT_EQ(minH, 20 + 10 + 2 + 6);
    // The second child has no maximum height, so the frame has none either, and that is returned
    // as -1.
    EXPECT_EQ(maxH, -1);
}

TEST_F(Tree, ExtremeMarginsAndSpacingLayOutWithinInt)
{
    // Sums near the int limits once overflowed; every child must come out a valid, non-negative
    // rectangle, and margins wider than the frame leave nothing inside.
    struct Case {
        const char* xml;
        bool inside;  // the children stay within the frame
    };
    const Case cases[] = {
        {R"(<frame margin="2147483647"><frame/><frame height="10"/></frame>)", true},
        {R"(<frame leftMargin="2147483647" rightMargin="2147483647" orientation="horizontal"><frame/></frame>)", true},
        {R"(<frame margin="-2147483648"><frame/><frame height="10"/></frame>)", false},
        {R"(<frame topMargin="-2147483648" bottomMargin="2147483647" align="right"><frame width="30"/></frame>)", false},
        {R"(<frame elementSpace="2147483647"><frame/><frame/><frame height="2147483647"/></frame>)", false},
        {R"(<frame elementSpace="-2147483648" valign="bottom"><frame height="5"/><frame height="5"/></frame>)", false},
        {R"(<frame orientation="horizontal" align="center"><frame width="2147483647"/><frame width="2147483647"/></frame>)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // The second frame sits at the edge of the coordinate range: 2147483547 + 100 is exactly
        // the largest int. Any further offset added to it in 32 bits would overflow.
        for (const QRect& frame : {QRect(0, 0, 100, 100), QRect(2147483547, -2147483647, 100, 100)}) {
            Build(c.xml);
            root->MoveElement(frame, true);
            for (const QRect& r : ChildRects()) {
                EXPECT_GE(r.width(), 0);
                EXPECT_GE(r.height(), 0);
                EXPECT_GE(int64_t(r.left()) + r.width(), r.left());
                if (c.inside) {
                    // Margins that use up the whole frame must leave empty children, not negative
                    // ones.
                    EXPECT_TRUE(r.isEmpty()) << r.width() << "x" << r.height();
                    // The frame is widened by one on the right and bottom because an empty child
                    // may start exactly on the far edge, which `QRect::contains` would otherwise
                    // count as outside.
                    EXPECT_TRUE(frame.adjusted(0, 0, 1, 1).contains(r.topLeft())) << r.x() << "," << r.y();
                }
            }
            root->DestroyElementWindow();
        }
    }
}

TEST_F(Tree, SplitterResizesItsNeighbourWithinTheOthersMinima)
{
    // The three heights start as 30, 4 and 66. "previous" makes the bar resize the child before
    // it, and the last child takes up the difference.
    Build(R"(<frame><frame name="top" height="30"/><frame name="bar" height="4" splitter="previous"/><frame name="rest" minHeight="20"/></frame>)");
    CSkinElementBase* bar = Child(1);
    // Points are relative to the element, so the press is 1 pixel into the bar. The next move, to
    // 11, is a drag of 10 and takes the first child from 30 to 40.
    bar->OnMouseDown(QPoint(5, 1));
    EXPECT_EQ(site.captured, bar);
    bar->OnMouseMove(QPoint(5, 11));
    EXPECT_EQ(Child(0)->GetElementRect().height(), 40);
    EXPECT_EQ(bar->GetElementRect().top(), 40);
    bar->OnMouseMove(QPoint(5, 101));
    // The drag asks for far more than there is. The limit is 100 - 4 for the bar - 20 for the last
    // child's minimum = 76.
    EXPECT_EQ(Child(0)->GetElementRect().height(), 76);
    EXPECT_EQ(Child(2)->GetElementRect(), QRect(0, 80, 100, 20));
    bar->OnMouseUp(QPoint(5, 1));
    EXPECT_EQ(site.captured, nullptr);
    // After the capture went, moving drags nothing.
    bar->OnMouseMove(QPoint(5, 0));
    EXPECT_EQ(Child(0)->GetElementRect().height(), 76);
}

TEST_F(Tree, RemoveChildByIndexNameSubIndexAndPointer)
{
    Build(R"(<frame><frame name="a"/><frame name="btn"/><frame name="btn" height="7"/><frame name="c"/><frame name="d"/></frame>)");
    // Only a 32-bit integer counts as an index; a short or a double is refused even when its value
    // would fit. Indexes out of range, a sub-index past the last match and a name in another case
    // are refused too. A refusal is S_FALSE, not an error, and removes nothing.
    EXPECT_EQ(root->RemoveChild(Variant::i2(0), Variant::missing()), com::S_FALSE);
    EXPECT_EQ(root->RemoveChild(Variant(2.0), Variant::missing()), com::S_FALSE);
    EXPECT_EQ(root->RemoveChild(Variant(-1), Variant::missing()), com::S_FALSE);
    EXPECT_EQ(root->RemoveChild(Variant(9), Variant::missing()), com::S_FALSE);
    EXPECT_EQ(root->RemoveChild(Variant(u"btn"), Variant(2)), com::S_FALSE);
    EXPECT_EQ(root->RemoveChild(Variant(u"BTN"), Variant::missing()), com::S_FALSE);
    ASSERT_EQ(root->Children().size(), 5u);

    // The second argument picks among children with the same name, counting from 0, so this
    // removes the btn with height 7.
    EXPECT_EQ(root->RemoveChild(Variant(u"btn"), Variant(1)), com::S_OK);
    ASSERT_EQ(root->Children().size(), 4u);
    EXPECT_EQ(Child(1)->Height().mode, SizeMode::Unset);  // the first btn stayed
    EXPECT_EQ(root->RemoveChild(Variant(0), Variant::missing()), com::S_OK);
    EXPECT_TRUE(Child(0)->NameIs(u"btn"));
    // Child 1 is "c" by now, since each removal shifts the later children down. That leaves "btn"
    // and "d".
    EXPECT_EQ(root->RemoveChild(Variant(static_cast<IDispatch*>(Child(1)->Own())), Variant::missing()), com::S_OK);
    ASSERT_EQ(root->Children().size(), 2u);
    EXPECT_TRUE(Child(1)->NameIs(u"d"));
    // The collection follows the children.
    ComPtr<IDispatch> children;
    ASSERT_EQ(root->get_children(children.put()), com::S_OK);
    int32_t count = 0;
    static_cast<ISkinElements*>(children.get())->get_Count(&count);
    EXPECT_EQ(count, 2);
    // The two left have no size of their own and split the height equally, so a removal also lays
    // the frame out again.
    EXPECT_EQ(ChildRects(), (std::vector<QRect>{{0, 0, 100, 50}, {0, 50, 100, 50}}));
    EXPECT_EQ(root->RemoveAllChildren(), com::S_OK);
    EXPECT_TRUE(root->Children().empty());
}

TEST_F(Tree, FindsByNameInDocumentOrder)
{
    Build(R"(<frame name="x"><frame name="x"/><frame name="y"><frame name="x"/></frame><frame name="X"/></frame>)");
    // The frame that is searched counts as a match itself, so it takes index 0. The nested x comes
    // before the later sibling, and "X" does not match, because names are compared with case.
    EXPECT_EQ(Find(u"x", 0), root.get());
    EXPECT_EQ(Find(u"x", 1), Child(0));
    EXPECT_EQ(Find(u"x", 2), Child(0, static_cast<CSkinFrame*>(Child(1))));
    EXPECT_EQ(Find(u"x", 3), nullptr);
    EXPECT_EQ(Find(u"x", -1), nullptr);

    ComPtr<CSkinElements> found = com::makeObject<CSkinElements>();
    root->CollectByName(u"x", *found);
    ASSERT_EQ(found->Size(), 3u);
    EXPECT_EQ(found->At(2), Child(0, static_cast<CSkinFrame*>(Child(1)))->Own());

    ComPtr<CSkinElements> none = com::makeObject<CSkinElements>();
    root->CollectByName(u"nobody", *none);
    ComPtr<IDispatch> item;
    // Even index 0 fails on an empty collection, and with a different code from the one for a
    // negative index.
    EXPECT_EQ(none->get_Item(0, item.put()), com::E_FAIL);
    EXPECT_EQ(found->get_Item(-1, item.put()), com::E_INVALIDARG);
    EXPECT_EQ(found->get_Count(nullptr), com::E_POINTER);

    // The enumerator visits the items in order.
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(found->get__NewEnum(unknown.put()), com::S_OK);
    ComPtr<IEnumVARIANT> items = unknown.as<IEnumVARIANT>();
    ASSERT_TRUE(items);
    Variant v[4];
    uint32_t fetched = 0;
    // Asking for four of three items fills three and returns S_FALSE, the usual sign from an
    // enumerator that it ran out.
    EXPECT_EQ(items->Next(4, v, &fetched), com::S_FALSE);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(v[1].dispatchVal(), static_cast<IDispatch*>(Child(0)->Own()));

    // A removed element lives on in an older result.
    EXPECT_EQ(root->RemoveChild(Variant(0), Variant::missing()), com::S_OK);
    // Item 1 is the child just removed. The collection holds its own reference, so the element
    // stays usable, but its link to the parent is gone.
    ASSERT_EQ(found->get_Item(1, item.put()), com::S_OK);
    Variant name;
    EXPECT_EQ(static_cast<ISkinElement*>(item.get())->get_name(&name), com::S_OK);
    EXPECT_EQ(name.bstrVal(), u"x");
    ComPtr<IDispatch> parent;
    EXPECT_EQ(static_cast<ISkinElement*>(item.get())->get_parent(parent.put()), com::S_OK);
    EXPECT_FALSE(parent);
}

TEST_F(Tree, SimulatedPartsClickMoveAndSetTheCursor)
{
    // Part names match in any case, as the mixed spellings here show, unlike element names.
    Build(R"(<frame><frame name="close" height="10" simulateNC="htclose"/><frame name="cap" height="10" simulateNC="HTCaption"/><frame name="off" height="10" simulateNC="HTCAPTION" enabled="false"/><frame name="grip" simulateNC="HTBOTTOMRIGHT"/></frame>)");
    CSkinElementBase* close = Child(0);
    close->OnMouseDown(QPoint(1, 1));
    close->OnMouseUp(QPoint(1, 1));
    // The part's window action is carried out before the ordinary click is reported.
    EXPECT_EQ(site.calls, (std::vector<std::string>{"close", "click close"}));

    site.calls.clear();
    Child(1)->OnMouseDown(QPoint(3, 4));
    Child(1)->OnMouseEnter(QPoint(3, 4));
    // The window gets the point in its own coordinates: the caption starts at y 10, so the local
    // (3, 4) becomes 3,14. The 2 is HTCAPTION, and cursor 0 is Qt's arrow.
    EXPECT_EQ(site.calls, (std::vector<std::string>{"nc 0 2 3,14", "cursor 0"}));

    // A disabled caption neither drags nor sets the cursor, and does not click.
    site.calls.clear();
    Child(2)->OnMouseDown(QPoint(1, 1));
    Child(2)->OnMouseEnter(QPoint(1, 1));
    Child(2)->OnMouseUp(QPoint(1, 1));
    EXPECT_TRUE(site.calls.empty());

    site.calls.clear();
    Child(3)->OnMouseEnter(QPoint(0, 0));
    // A maximized window cannot be resized by its corner, so the grip shows the arrow and its
    // press sends nothing to the window.
    site.maximized = true;
    Child(3)->OnMouseEnter(QPoint(0, 0));
    Child(3)->OnMouseDown(QPoint(0, 0));
    EXPECT_EQ(site.calls, (std::vector<std::string>{"cursor " + std::to_string(int(Qt::SizeFDiagCursor)), "cursor 0"}));

    // Double-click on a caption maximizes and restores only with a maximize button.
    site.calls.clear();
    site.maximized = false;
    Child(1)->OnLButtonDblClk(QPoint(0, 0));
    // The site's `Maximize` only logs the call, so the test has to switch the state itself to
    // reach the restore branch.
    site.maximized = true;
    Child(1)->OnLButtonDblClk(QPoint(0, 0));
    site.maximized = false;
    site.maxButton = false;
    Child(1)->OnLButtonDblClk(QPoint(0, 0));
    // Without a maximize button the double-click is passed on as a plain caption press, again with
    // the caption's top of 10 added.
    EXPECT_EQ(site.calls, (std::vector<std::string>{"maximize", "restore", "nc 0 2 0,10"}));
}

TEST_F(Tree, SimulateNcPropertyAndByCode)
{
    Build(R"(<frame><frame name="b"/></frame>)");
    auto* b = static_cast<CSkinFrame*>(Child(0));
    EXPECT_EQ(b->put_simulateNC(Variant(u"htmaxbutton")), com::S_OK);
    EXPECT_EQ(b->Code(), HTMAXBUTTON);
    // An unknown name is refused before anything changes, so the earlier code stays in force.
    EXPECT_EQ(b->put_simulateNC(Variant(u"HTNOPE")), com::E_INVALIDARG);
    EXPECT_EQ(b->Code(), HTMAXBUTTON);
    Variant v;
    EXPECT_EQ(b->get_simulateNC(&v), com::S_OK);
    // The text comes back as it was written, not normalised to upper case.
    EXPECT_EQ(v.bstrVal(), u"htmaxbutton");
    // The calls go to the root and reach the child by its code, so they must come before the code
    // is cleared below.
    root->ShowByCode(HTMAXBUTTON, false);
    EXPECT_FALSE(b->IsVisible());
    root->EnableByCode(HTMAXBUTTON, false);
    EXPECT_FALSE(b->IsEnabled());
    // A value that is not text is accepted and clears the part, whatever the number is.
    EXPECT_EQ(b->put_simulateNC(Variant(3)), com::S_OK);
    EXPECT_EQ(b->Code(), HTNOWHERE);

    // width through the property is strict.
    EXPECT_EQ(b->put_width(Variant(u"-5")), com::E_INVALIDARG);
    EXPECT_EQ(b->put_maxWidth(Variant(200)), com::S_OK);
    EXPECT_EQ(b->get_maxWidth(&v), com::S_OK);
    EXPECT_EQ(v.i4Val(), 200);
    EXPECT_EQ(b->get_name(nullptr), com::E_POINTER);
}

TEST_F(Tree, AddChildParsesAFragmentOrReportsIt)
{
    Build(R"(<frame><frame height="20"/></frame>)");
    ComPtr<IDispatch> added;
    EXPECT_EQ(root->AddChild(BStr(u"<frame name=\"n\"><frame name=\"inner\"/></frame>"), added.put()), com::S_OK);
    ASSERT_TRUE(added);
    ASSERT_EQ(root->Children().size(), 2u);
    EXPECT_EQ(Child(1)->GetElementRect(), QRect(0, 20, 100, 80));
    // Rectangles are in window coordinates, not relative to the parent: the inner frame fills its
    // parent and so also starts at y 20. The new subtree is laid out as part of the add.
    EXPECT_EQ(static_cast<CSkinFrame*>(Child(1))->Children().at(0)->GetElementRect(), QRect(0, 20, 100, 80));

    // An unknown tag in well-formed XML is not an error: the call succeeds, adds nothing and sets
    // the output to null.
    EXPECT_EQ(root->AddChild(BStr(u"<nosuchelement/>"), added.put()), com::S_OK);
    EXPECT_FALSE(added);

    // Neither frame is closed, so the text does not parse. This failure also leaves an error
    // object for the caller, with its source, interface and a message.
    EXPECT_EQ(root->AddChild(BStr(u"<frame>\n<frame>\n"), added.put()), SKIN_E_LOADFAILED);
    ComPtr<com::IErrorInfo> info;
    ASSERT_EQ(com::GetErrorInfo(info.put()), com::S_OK);
    const com::ErrorRecord record = com::readErrorInfo(info.get());
    EXPECT_EQ(record.source, u"CSkinFrame");
    EXPECT_EQ(record.guid, ISkinFrame::kIid);
    // `rfind` with position 0 tests for a prefix. The message opens with the Korean for "skin file
    // error(", and the number of the failing line follows.
    EXPECT_EQ(record.description.rfind(u"스킨파일 에러(", 0), 0u);
    EXPECT_NE(record.description.find(u"번째 줄) : "), std::u16string::npos);
    // Still two children: neither the unknown tag nor the broken fragment left anything behind.
    EXPECT_EQ(root->Children().size(), 2u);
}

}  // namespace
}  // namespace tn::skin
