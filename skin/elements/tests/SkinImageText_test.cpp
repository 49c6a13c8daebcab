// The image and text elements on a recording window: looks picked by the mouse and the enabled
// flag, images and cells, natural sizes, events, text flags, fonts and colours per look, and the
// marquee's timer, cycle and pixels.

#include "platform/com/Module.h"
#include "skin/elements/CSkinFrame.h"
#include "skin/elements/CSkinImage.h"
#include "skin/elements/CSkinText.h"
#include "skin/elements/tests/RecordingSite.h"
#include "skin/resources/DrawTextGdi.h"
#include "skin/resources/tests/SkinFixtures.h"
#include "tools/testkit/TestKit.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tn::skin {
namespace {

using com::ComPtr;
using com::Variant;
using testing::GridColour;
using testing::RecordingSite;

// Paint fills its image with this before the element draws, so a pixel that still has this value
// is one the element left alone. The colour key test relies on that.
constexpr QRgb kBackdrop = 0xFF102030;

// The module is built on first use and lives until the process ends, so it outlives the sinks that
// register with it.
com::ComModule& TestModule()
{
    static com::ComModule module("skin-look-tests");
    return module;
}

// Writes each event it hears into the window's record, so events and window calls interleave.
class Sink final : public com::ComObject<Sink, IDispatch> {
public:
    // The reference to the site is kept, so the site must live longer than the sink. The fixture
    // declares it earlier for that reason.
    explicit Sink(RecordingSite& site) : ComObject(TestModule()), site_(site) {}
    // The comma expression first writes 0 to the count and then returns S_OK: there is no type
    // information to ask for.
    HRESULT GetTypeInfoCount(unsigned* count) override { return *count = 0, com::S_OK; }
    HRESULT GetTypeInfo(unsigned, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    HRESULT GetIDsOfNames(const com::IID&, const char16_t* const*, unsigned, com::LCID, DISPID*) override
    {
        return com::E_NOTIMPL;
    }
    // The id alone is recorded, as in "event 102". Arguments are not looked at and the result is
    // left untouched.
    HRESULT Invoke(DISPID id, const com::IID&, com::LCID, uint16_t, com::DISPPARAMS*, Variant*, com::EXCEPINFO*,
                   unsigned*) override
    {
        site_.calls.push_back("event " + std::to_string(id));
        return com::S_OK;
    }

protected:
    // A connection point asks its listener for the event interface. Those interfaces add nothing
    // to IDispatch, so both ids get the plain IDispatch pointer and other ids get null.
    void* queryExtra(const com::IID& iid) override
    {
        return iid == IID__ISkinImageEvents || iid == IID__ISkinTextEvents ? static_cast<IDispatch*>(this) : nullptr;
    }

private:
    RecordingSite& site_;
};

// The largest difference of one colour channel between two pictures of one size (a strip laid
// over the background rounds by one where drawing the text straight there would not).
int Difference(const QImage& a, const QImage& b)
{
    // Pictures of different sizes start at 256, one more than two channels can differ, so they
    // miss any sensible tolerance. The loop then does not run, and no pixel outside the smaller
    // picture is read.
    int most = a.size() == b.size() ? 0 : 256;
    for (int y = 0; y < a.height() && most < 256; ++y)
        for (int x = 0; x < a.width(); ++x) {
            // Alpha is not compared. Paint makes RGB32 images, where it carries nothing.
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}


// The fixture puts one element in a frame on a recording site. The tests call the element's mouse,
// timer and property methods directly and then look at painted pixels, accessors or the site's
// record.
class LookElements : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs an application object before fonts and text can be used, so this comes before
        // the skin is loaded.
        testing::EnsureGuiApp();
        ASSERT_TRUE(testing::LoadSkinFolder(*resources, dir.path() / "skin"));
    }
    // The window goes first, while the site and the resources are still there. Then the references
    // are dropped, and after that no COM object may be left in the process, which makes each test
    // of this fixture a leak check too.
    void TearDown() override
    {
        if (root)
            root->DestroyElementWindow();
        root = nullptr;
        resources = nullptr;
        sink = nullptr;
        // Counting has to wait for the three releases above. A test that keeps a reference beyond
        // its body fails here.
        const com::ModuleCounts counts = com::processModuleCounts();
        EXPECT_EQ(counts.objects, 0) << counts.busy;
    }
    // One element in a frame of `size`; the element.
    template <class T>
    T* Build(const std::string& element, QSize size = {16, 16})
    {
        // The text is wrapped in a frame because the root is a CSkinFrame. The document is local,
        // so it is gone once Build returns.
        platform::xml::Document doc;
        EXPECT_TRUE(doc.loadText("<frame>" + element + "</frame>")) << doc.error().reason;
        // Tests with a table of cases call Build repeatedly. The former window is taken down
        // before the record is cleared, so its last calls do not show up in the new element's
        // record.
        if (root)
            root->DestroyElementWindow();
        // This empties the calls but not the timers; a test that counts timers clears those
        // itself.
        site.calls.clear();
        root = com::makeObject<CSkinFrame>();
        EXPECT_TRUE(root->Init(doc.root(), resources.get(), nullptr));
        EXPECT_TRUE(root->CreateElementWindow(&site));
        // Paint takes the size of its picture from this rectangle, so the frame must be moved
        // before anything is painted.
        root->MoveElement(QRect(QPoint(0, 0), size), true);
        // The result is null when the frame has no child or the child is of another type. It holds
        // no reference, and the next Build replaces the root, so a pointer from an earlier Build
        // must not be used after that.
        return root->Children().empty() ? nullptr : dynamic_cast<T*>(root->Children().front());
    }
    // The element is painted alone on a fresh picture of the frame's size. Painting is not free of
    // effects: a marquee starts its timer here.
    QImage Paint(CSkinElementBase* e)
    {
        QImage image(root->GetElementRect().size(), QImage::Format_RGB32);
        image.fill(kBackdrop);
        QPainter painter(&image);
        e->PaintElement(painter, nullptr);
        return image;
    }
        // The point (8, 8) is the middle of the 16 by 16 frame Build makes by default, and no
        // longer the middle of a larger one.
        QRgb Centre(CSkinElementBase* e) { return Paint(e).pixel(8, 8); }
    // The cookie is dropped, so the connection is not ended by hand and lasts as long as the
    // connection point. An ASSERT that fails here leaves this helper, not the calling test.
    void Listen(com::IConnectionPointContainer* container, const com::IID& events)
    {
        ComPtr<com::IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(events, point.put()), com::S_OK);
        com::DWORD cookie = 0;
        ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink.get()), &cookie), com::S_OK);
    }

    tn::testkit::TempDir dir{"skin-look"};
    // Members are destroyed in reverse order, so the site outlives the sink that refers to it and
    // the frame that was given its address.
    RecordingSite site;
    ComPtr<Sink> sink = com::makeObject<Sink>(site);
    ComPtr<CSkinResources> resources = com::makeObject<CSkinResources>();
    ComPtr<CSkinFrame> root;
};

// ---- image ----------------------------------------------------------------------------------------

TEST_F(LookElements, ImageLooksPickImagesAndCells)
{
    const QRgb red = testing::kRed, yellow = testing::kYellow;
    // A look with nothing of its own keeps what is shown. In the first row the pressed look has no
    // image or index, so cell 5 of the hovered look stays. In the third, "x" is no index: hovering
    // keeps cell 0, and releasing keeps cell 3 of the pressed look. Leaving goes back to the
    // normal image.
    struct Case {
        const char* attributes;
        // Centre colours: normal, hovered, pressed, released (hovered), left.
        std::array<QRgb, 5> colours;
    } cases[] = {
        {R"(src="grid" hoverImageIndex="5")", {GridColour(0), GridColour(5), GridColour(5), GridColour(5), GridColour(0)}},
        {R"(src="grid" srcImageIndex="2")", {GridColour(2), GridColour(2), GridColour(2), GridColour(2), GridColour(2)}},
        {R"(src="grid" downImageIndex="3" hoverImageIndex="x")",
         {GridColour(0), GridColour(0), GridColour(3), GridColour(3), GridColour(0)}},
        {R"(src="grid" hoverImage="quad.bmp" downImage="grid" downImageIndex="6")",
         {GridColour(0), yellow, GridColour(6), yellow, GridColour(0)}},
        {R"(src="quad.bmp" hoverImage="nothing.bmp" width="16" height="16")", {yellow, yellow, yellow, yellow, yellow}},
        {R"(src="grid" disabledImageIndex="7" hoverImageIndex="1" enabled="false")",
         {GridColour(7), GridColour(7), GridColour(7), GridColour(7), GridColour(7)}},
    };
    (void)red;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        CSkinImage* image = Build<CSkinImage>(std::string("<image ") + c.attributes + "/>");
        ASSERT_TRUE(image);
        std::array<QRgb, 5> seen{};
        // The five steps follow the order of the colours in the table, and the picture is taken
        // after each one because a look depends on the one before it.
        seen[0] = Centre(image);
        image->OnMouseEnter({8, 8});
        seen[1] = Centre(image);
        image->OnMouseDown({8, 8});
        seen[2] = Centre(image);
        image->OnMouseUp({8, 8});
        seen[3] = Centre(image);
        image->OnMouseLeave({8, 8});
        seen[4] = Centre(image);
        EXPECT_EQ(seen, c.colours);
    }
    // Disabling forces the disabled look; enabling goes back to normal.
    CSkinImage* image = Build<CSkinImage>(R"(<image src="grid" disabledImage="quad.bmp"/>)");
    image->put_enabled(com::VARIANT_FALSE);
    EXPECT_EQ(Centre(image), yellow);
    // The pointer coming over a disabled element must not give it the hovered look.
    image->OnMouseEnter({8, 8});
    EXPECT_EQ(image->Look(), ElementLook::Disabled);
    image->put_enabled(com::VARIANT_TRUE);
    EXPECT_EQ(Centre(image), GridColour(0));
}

// Hovering without a hover image keeps cell 1 of the source. A hover image put at that moment is
// stored, and first appears when the element is left and entered again.
TEST_F(LookElements, ImageHoverImageSetWhileHoveredWaitsForTheNextLook)
{
    CSkinImage* image = Build<CSkinImage>(R"(<image src="grid" srcImageIndex="1"/>)");
    image->OnMouseEnter({8, 8});
    EXPECT_EQ(Centre(image), GridColour(1));
    image->put_hoverImage(Variant(u"quad.bmp"));
    EXPECT_EQ(Centre(image), GridColour(1));
    image->OnMouseLeave({8, 8});
    image->OnMouseEnter({8, 8});
    EXPECT_EQ(Centre(image), testing::kYellow);
    // Replacing the image shown draws the new one at once.
    image->put_hoverImage(Variant(u"grid"));
    // It is cell 0 and not 1, because srcImageIndex belongs to the normal image and the hover
    // image has no index of its own.
    EXPECT_EQ(Centre(image), GridColour(0));
}

// An element that was not given resources by Init has nowhere to load from: the put succeeds and
// the name can be read back, but there is no image and the count is 0.
TEST_F(LookElements, ImageSetterBeforeAttachingStoresOnly)
{
    ComPtr<CSkinImage> image = com::makeObject<CSkinImage>();
    ASSERT_EQ(image->put_src(Variant(u"grid")), com::S_OK);
    Variant back;
    image->get_src(&back);
    EXPECT_EQ(back.vt(), com::VT_BSTR);
    EXPECT_EQ(back.bstrVal(), u"grid");
    EXPECT_EQ(image->CurrentImage(), nullptr);
    // Starting from -1 shows that the getter really writes its 0.
    int32_t count = -1;
    image->get_srcImageCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(image->get_srcImageCount(nullptr), com::E_POINTER);
}

TEST_F(LookElements, ImageNaturalSizeCountsAndKey)
{
    // The grid has a natural size of 16 by 16 and counts 8 cells; a single picture counts 1 and a
    // missing one 0. With "panel" as its down image the element has no fixed size, although its
    // source measures 4 by 4.
    struct Case {
        const char* element;
        int width, height;  // -1: relative
        int32_t srcCount, hoverCount;
    } cases[] = {
        {R"(<image/>)", 0, 0, 0, 0},
        {R"(<image src="quad.bmp"/>)", 4, 4, 1, 0},
        {R"(<image src="grid" hoverImage="keyed.bmp"/>)", 16, 16, 8, 1},
        {R"(<image src="quad.bmp" downImage="panel"/>)", -1, -1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        CSkinImage* image = Build<CSkinImage>(c.element);
        ASSERT_TRUE(image);
        for (auto [axis, want] : {std::pair{&image->Width(), c.width}, std::pair{&image->Height(), c.height}}) {
            // A relative axis is expected as weight 1. Otherwise the default is fixed at the
            // natural size, which is 0 for an element without images.
            EXPECT_EQ(axis->defaultMode, want < 0 ? SizeMode::Weight : SizeMode::Fixed);
            EXPECT_EQ(axis->defaultValue, want < 0 ? 1 : want);
        }
        int32_t src = -1, hover = -1;
        image->get_srcImageCount(&src);
        image->get_hoverImageCount(&hover);
        EXPECT_EQ(src, c.srcCount);
        EXPECT_EQ(hover, c.hoverCount);
    }
    // The key colour is left out only when transparentColor is given; magenta is its default.
    CSkinImage* opaque = Build<CSkinImage>(R"(<image src="keyed.bmp"/>)");
    EXPECT_EQ(Paint(opaque).pixel(3, 1), testing::kMagenta);
    CSkinImage* keyed = Build<CSkinImage>(R"(<image src="keyed.bmp" transparentColor="255,0,255"/>)");
    // The same pixel was magenta without the key. With it the backdrop shows through, while the
    // blue pixel beside it is still drawn.
    EXPECT_EQ(Paint(keyed).pixel(3, 1), kBackdrop);
    EXPECT_EQ(Paint(keyed).pixel(1, 1), testing::kBlue);
}

TEST_F(LookElements, ImageAndTextFireTheirEventsBeforeTheWindowHearsTheClick)
{
    for (const char* element : {R"(<image name="e" src="grid"/>)", R"(<text name="e">hello</text>)"}) {
        SCOPED_TRACE(element);
        CSkinElementBase* e = Build<CSkinElementBase>(element);
        ComPtr<com::IConnectionPointContainer> container;
        ASSERT_EQ(e->Own()->QueryInterface(com::IConnectionPointContainer::kIid, container.putVoid()), com::S_OK);
        Listen(container.get(), dynamic_cast<CSkinImage*>(e) ? IID__ISkinImageEvents : IID__ISkinTextEvents);
        // Clearing after the connection is made leaves just the calls the mouse causes.
        site.calls.clear();
        e->OnMouseEnter({1, 1});
        e->OnMouseDown({1, 1});
        e->OnMouseUp({1, 1});
        e->OnMouseLeave({1, 1});
        // Cursor changes are taken out, as the order of events and click is what counts here.
        std::vector<std::string> events;
        for (const std::string& call : site.calls)
            if (call.rfind("cursor", 0) != 0)
                events.push_back(call);
        // These are hover (102), click (101) and leave (103). The entry "click e" is the window's,
        // with the element's name, and must come after the listener's 101.
        EXPECT_EQ(events, (std::vector<std::string>{"event 102", "event 101", "click e", "event 103"}));
    }
}

// ---- text -----------------------------------------------------------------------------------------

TEST_F(LookElements, TextFlagsFromAttributes)
{
    // The values are DrawText's flags. The default 0x820 is no-prefix (0x800) and single line
    // (0x20). Centre adds 1 and middle 4, which gives 0x825. An unknown word such as "justify"
    // counts as left, "maybe" leaves single line on, and "2" turns the prefix on, which removes
    // 0x800.
    struct Case {
        const char* attributes;
        uint32_t flags;
    } cases[] = {
        {"", 0x820},
        {R"(align="CENTER" valign="Middle")", 0x825},
        {R"(align="right" valign="bottom")", 0x82A},
        {R"(align="justify" valign="top")", 0x820},
        {R"(singleLine="false" wordBreak="true" prefix="true")", 0x10},
        {R"(endEllipsis="1" pathEllipsis="true" wordEllipsis="TRUE" expandTabs="true")", 0x4C860},
        {R"(singleLine="maybe" prefix="2")", 0x20},
    };
    for (const Case& c : cases) {
        CSkinText* text = Build<CSkinText>(std::string("<text ") + c.attributes + ">t</text>");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->DrawFlags(), c.flags) << c.attributes;
    }
    CSkinText* text = Build<CSkinText>("<text>t</text>");
    text->put_align(Variant(u"center"));
    text->put_prefix(com::VARIANT_TRUE);
    text->put_singleLine(com::VARIANT_FALSE);
    // Turning the prefix on and single line off removes both default flags, so just the 1 for
    // centre is left.
    EXPECT_EQ(text->DrawFlags(), 0x1u);
    VARIANT_BOOL prefix = com::VARIANT_FALSE;
    text->get_prefix(&prefix);
    EXPECT_EQ(prefix, com::VARIANT_TRUE);
}

TEST_F(LookElements, TextColoursAndFontsFollowTheLook)
{
    CSkinText* text = Build<CSkinText>(R"(<text color="255,0,0" downColor="0,255,0" hoverFont="title" downFont="nosuch">t</text>)");
    CSkinFontResource* normalFont = text->CurrentFont();
    EXPECT_EQ(text->CurrentColor(), MakeColorRef(255, 0, 0));
    text->OnMouseEnter({1, 1});
    // No hover colour: the normal one.
    EXPECT_EQ(text->CurrentColor(), MakeColorRef(255, 0, 0));
    ASSERT_TRUE(text->CurrentFont());
    EXPECT_NE(text->CurrentFont(), normalFont);
    EXPECT_EQ(text->CurrentFont()->Name(), "title");
    text->OnMouseDown({1, 1});
    EXPECT_EQ(text->CurrentColor(), MakeColorRef(0, 255, 0));
    // The pressed look names a font that does not exist, so the normal one is used and not the
    // hovered "title". Text falls back to normal, where an image keeps what is shown.
    EXPECT_EQ(text->CurrentFont(), normalFont);
    // A colour put shows at once in the normal look.
    text->OnMouseLeave({1, 1});
    text->put_color(Variant(u"0,0,255"));
    EXPECT_EQ(text->CurrentColor(), MakeColorRef(0, 0, 255));
    text->put_disabledColor(Variant(u"9,9,9"));
    text->put_enabled(com::VARIANT_FALSE);
    EXPECT_EQ(text->CurrentColor(), MakeColorRef(9, 9, 9));
}

// The frame is 40 wide, so breaking words could narrow the result. The expected size is measured
// with DT_CALCRECT alone, which leaves the three words on one line.
TEST_F(LookElements, TextAutoSizeMeasuresWithoutBreakingWords)
{
    const QString words = QStringLiteral("alpha beta gamma");
    CSkinText* text = Build<CSkinText>(
        R"(<text autoSize="true" wordBreak="true" singleLine="false">alpha beta gamma</text>)", {40, 100});
    QRect full;
    MeasureTextGdi(QFont(), words, full, DT_CALCRECT);
    EXPECT_EQ(text->Width().defaultValue, full.width());
    EXPECT_EQ(text->Height().defaultValue, full.height());
    EXPECT_EQ(text->Width().defaultMode, SizeMode::Fixed);
    // Turned off: no fixed size.
    text->put_autoSize(com::VARIANT_FALSE);
    EXPECT_EQ(text->Width().defaultMode, SizeMode::Weight);
}

std::string Wide() { return std::string(60, 'W'); }

TEST_F(LookElements, MarqueeRunsOnlyWhenItCan)
{
    // The timer needs the marquee turned on, a step and a delay that are not 0, single line, and
    // text wider than the frame of 100. A negative step runs too.
    struct Case {
        std::string attributes;
        std::string text;
        bool runs;
    } cases[] = {
        {R"(marquee="true" scrollAmount="2" scrollDelay="100")", Wide(), true},
        {R"(marquee="true" scrollAmount="-2" scrollDelay="100")", Wide(), true},
        {R"(scrollAmount="2" scrollDelay="100")", Wide(), false},
        {R"(marquee="true" scrollAmount="0" scrollDelay="100")", Wide(), false},
        {R"(marquee="true" scrollAmount="2" scrollDelay="0")", Wide(), false},
        {R"(marquee="true" scrollAmount="2" scrollDelay="100" singleLine="false")", Wide(), false},
        {R"(marquee="true" scrollAmount="2" scrollDelay="100")", "narrow", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes + " " + c.text);
        site.timers.clear();
        CSkinText* text = Build<CSkinText>("<text " + c.attributes + ">" + c.text + "</text>", {100, 20});
        // The first paint starts the timer, so the checks must come after it.
        Paint(text);
        EXPECT_EQ(site.timers.size(), c.runs ? 1u : 0u);
        EXPECT_EQ(text->MarqueeTimer() != 0, c.runs);
        if (c.runs) {
            EXPECT_EQ(site.timers.begin()->second, 100u);
        }
    }
}

TEST_F(LookElements, MarqueeCyclesAlongItsStrip)
{
    CSkinText* text = Build<CSkinText>(
        R"(<text marquee="true" scrollAmount="2" scrollDelay="50">)" + Wide() + "</text>", {100, 20});
    const QImage plain = Paint(text);
    QRect measured(0, 0, 100, 20);
    MeasureTextGdi(QFont(), QString::fromStdString(Wide()), measured, 0x820 | DT_CALCRECT);
    ASSERT_GT(measured.width(), 100);
    // The text's width, the step and a gap of 15.
    EXPECT_EQ(text->StripWidth(), measured.width() + 2 + 15);
    const uint32_t timer = text->MarqueeTimer();
    // Five ticks of 2 make 10. The tick after them has another timer's id and must not move the
    // text.
    for (int i = 0; i < 5; ++i)
        text->OnElementTimer(timer);
    text->OnElementTimer(timer + 99);
    EXPECT_EQ(text->MarqueeOffset(), 10);
    // Ten pixels on, the picture is the plain one moved ten to the left.
    const QImage moved = Paint(text);
    EXPECT_NE(moved, plain);
    EXPECT_LE(Difference(moved.copy(0, 0, 90, 20), plain.copy(10, 0, 90, 20)), 1);

    // Near the end of the cycle the start comes round again on the right.
    const int cycle = text->StripWidth();
    // The loop stops with at most 40 pixels of the cycle left. With a cycle of 1000 the offset
    // would be 960, so the start of the text appears at x = 40 and columns 40 to 99 match the
    // plain picture's first 60.
    while (text->MarqueeOffset() < cycle - 40)
        text->OnElementTimer(timer);
    const int offset = text->MarqueeOffset();
    const QImage wrapped = Paint(text);
    const int first = cycle - offset;
    EXPECT_LE(Difference(wrapped.copy(first, 0, 100 - first, 20), plain.copy(0, 0, 100 - first, 20)), 1);

    // A flag put keeps the marquee where it is; a text put starts it again.
    text->put_endEllipsis(com::VARIANT_TRUE);
    text->put_endEllipsis(com::VARIANT_FALSE);
    EXPECT_EQ(text->MarqueeOffset(), offset);
    EXPECT_EQ(text->MarqueeTimer(), timer);
    text->put_text(BStr(u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"));
    EXPECT_EQ(text->MarqueeOffset(), 0);
    EXPECT_EQ(text->MarqueeTimer(), 0u);
    Paint(text);
    EXPECT_NE(text->MarqueeTimer(), 0u);
    // One timer is left: the old one was given back when the text changed.
    EXPECT_EQ(site.timers.size(), 1u);

    // Removed from the window, it lets its timer go.
    root->DestroyElementWindow();
    EXPECT_TRUE(site.timers.empty());
}

TEST_F(LookElements, MarqueeWithoutAStripDrawsPlainly)
{
    // A step so far back that the strip has no width: no modulo, the text as it stands.
    CSkinText* text = Build<CSkinText>(
        R"(<text marquee="true" scrollAmount="3" scrollDelay="50">)" + Wide() + "</text>", {100, 20});
    const QImage plain = Paint(text);
    // One tick moves the offset to 3, so the later checks show that the text is drawn unshifted
    // although the offset is not 0.
    text->OnElementTimer(text->MarqueeTimer());
    text->put_scrollAmount(INT32_MIN);
    Paint(text);
    EXPECT_LE(text->StripWidth(), 0);
    EXPECT_EQ(text->MarqueeOffset(), 3);
    EXPECT_EQ(Paint(text), plain);
    text->OnElementTimer(text->MarqueeTimer());
    text->OnElementTimer(text->MarqueeTimer());
    EXPECT_EQ(Paint(text), plain);
    // The largest step has no expected picture; painting and ticking just have to get through it.
    text->put_scrollAmount(INT32_MAX);
    Paint(text);
    text->OnElementTimer(text->MarqueeTimer());
    text->OnElementTimer(text->MarqueeTimer());
    Paint(text);
}

}  // namespace
}  // namespace tn::skin
