// The progress bar and slider, and the scroll bar: positions, pointer mapping, events,
// geometry and painting, on a recording window with pictures from a temporary folder.

#include "platform/com/Module.h"
#include "skin/elements/CSkinFrame.h"
#include "skin/elements/CSkinProgressBar.h"
#include "skin/elements/CSkinVScroll.h"
#include "skin/elements/tests/RecordingSite.h"
#include "skin/resources/tests/SkinFixtures.h"
#include "tools/testkit/TestKit.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <climits>

namespace tn::skin {
namespace {

using com::ComPtr;
using com::Variant;
using testing::RecordingSite;

com::ComModule& SinkModule()
{
    // One module serves each `EventLog`. Being a function-local static, it is built on first use
    // and lives until the process exits, longer than the sinks made by the tests.
    static com::ComModule module("skin-controls-tests");
    return module;
}

// Records events as "Name arg arg".
class EventLog final : public com::ComObject<EventLog, IDispatch> {
public:
    EventLog() : ComObject(SinkModule()) {}
    std::vector<std::string> lines;
    HRESULT GetTypeInfoCount(unsigned* count) override { return *count = 0, com::S_OK; }
    HRESULT GetTypeInfo(unsigned, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    HRESULT GetIDsOfNames(const com::IID&, const char16_t* const*, unsigned, com::LCID, DISPID*) override
    {
        return com::E_NOTIMPL;
    }
    HRESULT Invoke(DISPID id, const com::IID&, com::LCID, uint16_t, com::DISPPARAMS* params, Variant*, com::EXCEPINFO*,
                   unsigned*) override
    {
        // Known events get short names so that expected lists read easily; an unexpected event
        // still shows up, under its numeric id.
        std::string line = id == DISPID_SKIN_ONCHANGEPOS        ? "pos"
                           : id == DISPID_SKIN_ONCHANGELASTPOS ? "last"
                           : id == DISPID_SKIN_ONMOVESCROLLPOSITION ? "move"
                                                                    : std::to_string(id);
        // COM passes arguments in reverse, so the last array entry is the first argument. Walking
        // down restores the declared order: a move from 0 to 90 arrives as {90, 0} and is logged
        // as "move 0 90". Testing before the decrement also keeps the unsigned index from wrapping
        // when there are no arguments.
        for (unsigned i = params->cArgs; i-- > 0;)
            line += " " + std::to_string(params->rgvarg[i].i4Val());
        lines.push_back(line);
        return com::S_OK;
    }
    // Empties the log as it reads it, so each expectation covers just the events since the
    // previous `Take`.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }

protected:
    void* queryExtra(const com::IID& iid) override
    {
        // Answers for both event interfaces with the plain dispatch pointer, because the events
        // arrive through `Invoke`. One sink class can therefore listen to either control.
        return iid == IID__ISkinProgressBarEvents || iid == IID__ISkinVScrollEvents ? static_cast<IDispatch*>(this)
                                                                                     : nullptr;
    }
};

using Lines = std::vector<std::string>;

class Controls : public ::testing::Test {
protected:
    // The pictures are solid and differ in colour, so a single pixel tells which one was drawn.
    // Their sizes matter to the expected numbers: the 10 x 10 box makes the scroll bar's end boxes
    // 10 high, and the 6 x 6 red cap decides which pixels of a fill it covers.
    void SetUp() override
    {
        testing::EnsureGuiApp();
        using testing::Bmp;
        tn::testkit::writeFile(dir.path() / "red.bmp", Bmp(6, 6, [](int, int) { return testing::kRed; }));
        tn::testkit::writeFile(dir.path() / "green.bmp", Bmp(10, 4, [](int, int) { return testing::kGreen; }));
        tn::testkit::writeFile(dir.path() / "blue.bmp", Bmp(4, 4, [](int, int) { return testing::kBlue; }));
        tn::testkit::writeFile(dir.path() / "box.bmp", Bmp(10, 10, [](int, int) { return testing::kYellow; }));
        ASSERT_TRUE(resources->SetBase(dir.path().string() + "/"));
    }
    void TearDown() override
    {
        // The element tree is shut down while `site` still exists, and every reference the fixture
        // holds is dropped before the counts are read. A reference left here would look like a
        // leaked object and fail each test.
        if (root)
            root->DestroyElementWindow();
        root = nullptr;
        element = nullptr;
        resources = nullptr;
        log = nullptr;
        const com::ModuleCounts counts = com::processModuleCounts();
        EXPECT_EQ(counts.objects, 0) << counts.busy;
    }
    // One element in a root frame of `size`, its events logged.
    template <class T>
    T* Build(const std::string& elementXml, QSize size, const com::IID& events)
    {
        // Because this function returns a value it cannot use the ASSERT macros, so a failure is
        // reported and the steps still run on. The order is parse, init, attach to the site, then
        // size. `T` must be the class that the tag in `elementXml` creates. The result is a
        // borrowed pointer that the root frame owns.
        platform::xml::Document doc;
        EXPECT_TRUE(doc.loadText("<frame>" + elementXml + "</frame>")) << doc.error().reason;
        root = com::makeObject<CSkinFrame>();
        EXPECT_TRUE(root->Init(doc.root(), resources.get(), nullptr));
        EXPECT_TRUE(root->CreateElementWindow(&site));
        root->MoveElement(QRect(QPoint(0, 0), size), true);
        EXPECT_EQ(root->Children().size(), 1u);
        element = root->Children().at(0);
        ComPtr<com::IConnectionPoint> point;
        auto* t = dynamic_cast<T*>(element);
        EXPECT_EQ(t->FindConnectionPoint(events, point.put()), com::S_OK);
        com::DWORD cookie = 0;
        // The cookie is dropped because nothing disconnects the sink explicitly. `log` is shared
        // by all the elements built in one test, so their events land in one list.
        EXPECT_EQ(point->Advise(static_cast<IDispatch*>(log.get()), &cookie), com::S_OK);
        return t;
    }
    QImage Paint(QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        // Pixels that nothing draws on stay black, which is how the tests recognise an unpainted
        // area.
        image.fill(Qt::black);
        QPainter p(&image);
        root->PaintBackground(p);
        root->PaintElement(p, nullptr);
        return image;
    }

    tn::testkit::TempDir dir{"skin-controls"};
    // Declared before `root`, and so destroyed after it, since the frame is given this object's
    // address.
    RecordingSite site;
    ComPtr<CSkinResources> resources = com::makeObject<CSkinResources>();
    ComPtr<CSkinFrame> root;
    CSkinElementBase* element = nullptr;
    ComPtr<EventLog> log = com::makeObject<EventLog>();
};

// ---- progress bar ---------------------------------------------------------------------------

TEST_F(Controls, PositionClampsAndReportsOnlyChanges)
{
    // No range is given, so the expected values rest on the default one, whose upper end is 100:
    // setting 150 stores 100 and fires one event.
    auto* bar = Build<CSkinProgressBar>(R"(<progressbar name="S"/>)", {108, 20}, IID__ISkinProgressBarEvents);
    uint32_t pos = 7;
    ASSERT_EQ(bar->put_pos(150), com::S_OK);
    bar->get_pos(&pos);
    EXPECT_EQ(pos, 100u);
    bar->put_pos(100);
    bar->put_pos(150);  // clamps to where it is: no news
    EXPECT_EQ(log->Take(), (Lines{"pos 100"}));

    // The range moves nothing; the next set clamps into it. OffsetPos counts a sum below the
    // lower bound as the lower bound.
    bar->SetRange(20, 40);
    bar->get_pos(&pos);
    EXPECT_EQ(pos, 100u);
    EXPECT_TRUE(log->Take().empty());
    // The position is still 100, outside the new range 20 to 40. 100 - 1000 is below the lower
    // bound and becomes 20; adding 5 then gives 25. Both steps are real changes, so both are
    // reported.
    bar->OffsetPos(-1000);
    bar->OffsetPos(5);
    EXPECT_EQ(log->Take(), (Lines{"pos 20", "pos 25"}));
    VARIANT_BOOL flag = com::VARIANT_FALSE;
    EXPECT_EQ(bar->get_image(&flag), com::E_NOTIMPL);
}

// The pointer stands for the middle of the thumb, so half a thumb is lost at each end.
// Horizontally the travel is 108 - 8 = 100 pixels and the position is x - 4: 54 gives 50, and 104
// gives 100. Vertically the travel is 106 - 6 = 100 and the axis runs upwards, so the position is
// 103 - y: 102 gives 1, and 3 gives 100. Points beyond either end clamp.
TEST_F(Controls, PointerMapsOnBothAxesPastEitherEnd)
{
    struct Case {
        bool vertical;
        int at;
        uint32_t pos;
    };
    // barWidth 8 and barHeight 6 by default; the track is the whole element.
    const Case cases[] = {
        {false, -500, 0}, {false, 4, 0},    {false, 5, 1},      {false, 54, 50},
        {false, 103, 99}, {false, 104, 100}, {false, 9000, 100},
        {true, 9000, 0},  {true, 103, 0},   {true, 102, 1},     {true, 53, 50},
        {true, 3, 100},   {true, -40, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vertical) + " " + std::to_string(c.at));
        auto* bar = Build<CSkinProgressBar>(c.vertical ? R"(<progressbar vertical="true"/>)" : "<progressbar/>",
                                            c.vertical ? QSize(20, 106) : QSize(108, 20), IID__ISkinProgressBarEvents);
        EXPECT_EQ(bar->PointerToPos(c.vertical ? QPoint(10, c.at) : QPoint(c.at, 10)), c.pos);
        // Each case builds a new root, so the old one is detached from the site before it is
        // replaced.
        root->DestroyElementWindow();
    }
}

TEST_F(Controls, DragFiresChangesAndOneLastPositionOnRelease)
{
    auto* bar = Build<CSkinProgressBar>(R"(<progressbar name="S" pos="50"/>)", {108, 20}, IID__ISkinProgressBarEvents);
    // 54 - 4 = 50 is the current position, so the press starts a drag without firing a change.
    bar->OnMouseDown({54, 10});  // where it is already
    EXPECT_EQ(site.captured, bar);
    bar->OnMouseMove({-300, 10});
    bar->put_pos(70);  // a script's set is ignored while dragging
    // Still past the left end, so the position stays 0 and no second "pos 0" appears. Had the
    // script's 70 been accepted, this move would have fired again.
    bar->OnMouseMove({-200, 10});
    bar->OnMouseUp({-200, 10});
    // The site's `EndCapture` calls back into `OnCaptureLost`, so a release passes through both
    // ways of ending a drag. The single "last 0" shows that the end is reported once all the same.
    EXPECT_EQ(log->Take(), (Lines{"pos 0", "last 0"}));
    EXPECT_EQ(site.captured, nullptr);
    // A release that still moves reports the move first; a lost capture ends a drag with one
    // last position.
    bar->OnMouseDown({30, 10});
    bar->OnMouseUp({60, 10});
    bar->OnMouseDown({80, 10});
    bar->OnCaptureLost();
    EXPECT_EQ(log->Take(), (Lines{"pos 26", "pos 56", "last 56", "pos 76", "last 76"}));
    // Without user control the bar is only clicked.
    bar->put_userControl(VARIANT_BOOL(0));
    bar->OnMouseDown({10, 10});
    bar->OnMouseUp({10, 10});
    EXPECT_TRUE(log->Take().empty());
    // The press and release reach the site as an ordinary click, even though the position stays
    // put and no event fires.
    EXPECT_EQ(site.calls.back(), "click S");
}

TEST_F(Controls, FillAndThumbFollowTheFractionAndEmptyRangesSitAtTheLowerEnd)
{
    auto* bar = Build<CSkinProgressBar>(R"(<progressbar lower="50" upper="150" pos="100"/>)", {108, 20},
                                        IID__ISkinProgressBarEvents);
    // 100 lies halfway between 50 and 150, so the fill ends at 108 / 2 = 54. The thumb is 8 wide
    // and 6 high, which puts its top at (20 - 6) / 2 = 7.
    EXPECT_EQ(bar->PosPoint().x, 54);
    EXPECT_EQ(bar->Thumb().left, 50);  // (108 - 8) / 2: centred on its travel
    EXPECT_EQ(bar->Thumb().right, 58);
    EXPECT_EQ(bar->Thumb().top, 7);

    // Empty, inverted and extreme ranges: nothing divides by zero or overflows.
    const std::pair<uint32_t, uint32_t> ranges[] = {{40, 40}, {90, 10}, {0, UINT32_MAX}, {UINT32_MAX, 0}};
    for (auto [lower, upper] : ranges) {
        SCOPED_TRACE(std::to_string(lower) + "-" + std::to_string(upper));
        bar->SetRange(lower, upper);
        bar->OffsetPos(1);
        bar->MoveElement(QRect(0, 0, 108, 20), true);
        // With no usable span the fraction counts as 0: the thumb rests at the left edge and any
        // pointer gives `lower`, even for an inverted range, so 90 to 10 answers 90.
        if (upper <= lower) {
            EXPECT_EQ(bar->PosPoint().x, 0);
            EXPECT_EQ(bar->Thumb().left, 0);
            EXPECT_EQ(bar->PointerToPos({54, 10}), lower);
        } else {
            // 50 of the 100 travel pixels over the full unsigned range gives 2147483647. The
            // product 4294967295 * 50 needs 64 bits, hence the wide type in the expectation.
            EXPECT_EQ(bar->PointerToPos({54, 10}), uint32_t(int64_t(UINT32_MAX) * 50 / 100));
        }
        bar->OnMouseDown({54, 10});
        bar->OnMouseUp({54, 10});
        Paint({108, 20});
    }
    // A script's huge thumb and line sizes draw clipped, without overflow.
    bar->put_barWidth(UINT32_MAX);
    bar->put_barHeight(UINT32_MAX);
    bar->put_sliderLineWidth(UINT32_MAX);
    bar->SetRange(0, 100);
    bar->put_pos(40);
    bar->MoveElement(QRect(0, 0, 108, 20), true);
    // A thumb wider than the track leaves no travel, so the pointer maps to the lower bound
    // instead of being divided by zero or by a negative length.
    EXPECT_EQ(bar->PointerToPos({54, 10}), 0u);
    Paint({108, 20});
}

TEST_F(Controls, SliderPaintsItsLineFillAndThumbFromColours)
{
    Build<CSkinProgressBar>(R"(<progressbar pos="50" fgcolor="0,255,0" bgcolor="0,0,255" barColor="255,0,0"
        sliderLineWidth="3" barWidth="10" barHeight="14"/>)",
                            {110, 20}, IID__ISkinProgressBarEvents);
    // The thumb's travel is 110 - 10 = 100, so at position 50 it covers x 50 to 59, and its 14
    // rows start at y 3. The sample at (52, 5) lies above the 3-pixel line, so only the thumb can
    // have coloured it. The samples at x 20 and 90 are well clear of the thumb on either side.
    const QImage image = Paint({110, 20});
    EXPECT_EQ(image.pixel(20, 10), testing::kGreen);  // filled, left of the position
    EXPECT_EQ(image.pixel(90, 10), testing::kBlue);   // the rest
    EXPECT_EQ(image.pixel(52, 5), testing::kRed);     // the thumb over the middle
    EXPECT_EQ(image.pixel(20, 2), testing::kBlack);   // outside the line
}

TEST_F(Controls, CaptionSplitsItsColoursAtThePositionAndVerticalBarsHaveNone)
{
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical);
        // The long run of wide letters is there to put ink on both halves of the 200-pixel bar.
        // Position 50 puts the colour change at x = 100.
        const std::string xml = std::string(R"(<progressbar slider="false" pos="50" text="MMMMMMMMMMMMMMMMMMMM"
            fontSize="20" fontBold="true" textColor="255,0,0" bgTextColor="0,0,255" vertical=")") +
                                (vertical ? "true" : "false") + R"("/>)";
        Build<CSkinProgressBar>(xml, {200, 40}, IID__ISkinProgressBarEvents);
        const QImage image = Paint({200, 40});
        // Counts strongly red and strongly blue pixels on each side of the split. The thresholds
        // skip dim pixels, such as smoothed glyph edges, so the exact shape of the font does not
        // matter.
        int leftRed = 0, leftBlue = 0, rightRed = 0, rightBlue = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 200; ++x) {
                const QRgb p = image.pixel(x, y);
                (x < 100 ? leftRed : rightRed) += qRed(p) > 128 && qBlue(p) < 64;
                (x < 100 ? leftBlue : rightBlue) += qBlue(p) > 128 && qRed(p) < 64;
            }
        }
        if (vertical) {
            EXPECT_EQ(leftRed + leftBlue + rightRed + rightBlue, 0);
        } else {
            // More than 20 pixels must match, so stray dots do not pass for text, while the wrong
            // colour on either side must be absent altogether.
            EXPECT_GT(leftRed, 20);
            EXPECT_GT(rightBlue, 20);
            EXPECT_EQ(leftBlue, 0);
            EXPECT_EQ(rightRed, 0);
        }
        root->DestroyElementWindow();
    }
}

TEST_F(Controls, ProgressPicturesTileTheFillAndVerticalCapsMirror)
{
    // Vertical, 20 x 100, half full: the fill is the bottom half; its end cap sits at the fill's
    // top, the start picture at the bottom.
    Build<CSkinProgressBar>(R"(<progressbar slider="false" vertical="true" pos="50" fgImage="green.bmp"
        progressendImage="red.bmp" startfgImage="blue.bmp"/>)",
                            {20, 100}, IID__ISkinProgressBarEvents);
    // The fill covers y 50 to 99. The 6-pixel red cap takes its first rows, 50 to 55, the 4-pixel
    // blue start picture its last, 96 to 99, and the green picture is repeated between them.
    const QImage image = Paint({20, 100});
    EXPECT_EQ(image.pixel(10, 20), testing::kBlack);  // above the fill
    EXPECT_EQ(image.pixel(10, 52), testing::kRed);    // the cap at the fill's top end
    EXPECT_EQ(image.pixel(10, 70), testing::kGreen);
    EXPECT_EQ(image.pixel(10, 98), testing::kBlue);  // the start picture at the lower end
    root->DestroyElementWindow();

    // Horizontal: the cap ends the fill.
    Build<CSkinProgressBar>(R"(<progressbar slider="false" pos="50" fgImage="green.bmp" progressendImage="red.bmp"/>)",
                            {100, 20}, IID__ISkinProgressBarEvents);
    // The fill covers x 0 to 49 and the cap its last six columns, 44 to 49, so 47 is red. Past the
    // fill nothing is drawn, since no background is given.
    const QImage across = Paint({100, 20});
    EXPECT_EQ(across.pixel(20, 10), testing::kGreen);
    EXPECT_EQ(across.pixel(47, 10), testing::kRed);
    EXPECT_EQ(across.pixel(60, 10), testing::kBlack);
}

// ---- scroll bar -------------------------------------------------------------------------------

constexpr const char* kScroll = R"(<scroll name="V" upBox="box.bmp" downBox="box.bmp"/>)";

TEST_F(Controls, ScrollRangeKeepsThePageAndClampsThePosition)
{
    auto* bar = Build<CSkinVScroll>(kScroll, {10, 120}, IID__ISkinVScrollEvents);
    // The stored maximum is the highest position, not the end of the content: 100 - 10 = 90. That
    // is the value read back, and the one later positions clamp to.
    bar->SetSkinScrollRange(0, 100, 10);
    int32_t mn = -1, mx = -1, page = -1, pos = -1;
    bar->GetSkinScrollRange(&mn, &mx, &page, &pos);
    EXPECT_EQ(std::vector<int32_t>({mn, mx, page, pos}), std::vector<int32_t>({0, 90, 10, 0}));
    bar->SetSkinScrollPos(95);
    bar->GetSkinScrollPos(&pos);
    EXPECT_EQ(pos, 90);
    // `QRect::bottom` is the last row inside the rectangle. The track spans rows 10 to 109,
    // because each box takes 10 of the 120.
    EXPECT_EQ(bar->ThumbRect().bottom(), 109);  // at the bottom of the track above the down box
    int32_t moved = 0;
    bar->SetSkinScrollPos(3);
    // `moved` reports the distance really covered after clamping, not the one requested: from 3, a
    // step of -5 covers only -3.
    bar->OffsetPos(-5, &moved);
    EXPECT_EQ(moved, -3);
    bar->OffsetPos(500, &moved);
    EXPECT_EQ(moved, 90);
    // Each line carries the old position and then the new one.
    EXPECT_EQ(log->Take(), (Lines{"move 0 90", "move 90 3", "move 3 0", "move 0 90"}));

    // Extreme ranges stay in 32 bits.
    bar->SetSkinScrollRange(INT32_MIN, INT32_MAX, -5);
    bar->GetSkinScrollRange(&mn, &mx, &page, &pos);
    // A negative page takes nothing off the maximum; subtracting it would go past the 32-bit
    // limit.
    EXPECT_EQ(mx, INT32_MAX);
    bar->OnMouseDown({5, 60});
    bar->OnMouseUp({5, 60});
    bar->OffsetPos(INT32_MAX, &moved);
    bar->OffsetPos(INT32_MIN, &moved);
    bar->GetSkinScrollPos(&pos);
    // The first offset stops at INT32_MAX. Adding INT32_MIN to that gives -1, which is in range,
    // so a wrapped or unclamped sum in either step would show here.
    EXPECT_EQ(pos, -1);
}

TEST_F(Controls, APageAsLongAsTheRangeHidesTheThumbAndDragsNothing)
{
    auto* bar = Build<CSkinVScroll>(R"(<scroll thumbImage="box.bmp"/>)", {10, 120}, IID__ISkinVScrollEvents);
    bar->SetSkinScrollRange(0, 10, 10);
    int32_t mx = -1;
    // Outputs the caller does not want may be null.
    bar->GetSkinScrollRange(nullptr, &mx, nullptr, nullptr);
    // 10 - 10 leaves 0 as the only position, so there is nowhere to drag to.
    EXPECT_EQ(mx, 0);
    bar->OnMouseDown({5, 60});
    bar->OnMouseMove({5, 100});
    bar->OnMouseUp({5, 100});
    EXPECT_TRUE(log->Take().empty());
    const QImage image = Paint({10, 120});
    EXPECT_EQ(image.pixel(5, 5), testing::kBlack);  // no thumb drawn
    bar->SetSkinScrollRange(0, 20, 10);
    // A maximum of 20 - 10 = 10 leaves room to scroll, so the thumb is back. With no box pictures
    // the track starts at y 0, and at position 0 the thumb covers the sampled pixel.
    EXPECT_EQ(Paint({10, 120}).pixel(5, 5), testing::kYellow);
}

TEST_F(Controls, AHeldDownBoxRepeatsEvenAtTheEnd)
{
    auto* bar = Build<CSkinVScroll>(kScroll, {10, 120}, IID__ISkinVScrollEvents);
    // The highest position is 3 - 1 = 2, so the repeats run into the end after two steps.
    bar->SetSkinScrollRange(0, 3, 1);
    bar->OnMouseDown({5, 115});
    const uint32_t timer = site.lastTimer;
    // The press itself must have asked for a timer. The site never fires it; the ticks below are
    // delivered by hand with this id.
    ASSERT_NE(timer, 0u);
    for (int tick = 0; tick < 3; ++tick)
        bar->OnElementTimer(timer);
    bar->OnMouseUp({5, 115});
    bar->OnElementTimer(timer);  // stopped: nothing more
    // The press gives the first step and each tick one more. At the end the event still fires,
    // with equal old and new positions.
    EXPECT_EQ(log->Take(), (Lines{"move 0 1", "move 1 2", "move 2 2", "move 2 2"}));
    // The up box the same way up.
    bar->OnMouseDown({5, 2});
    bar->OnElementTimer(site.lastTimer);
    bar->OnCaptureLost();  // a lost capture stops it too
    bar->OnElementTimer(site.lastTimer);
    EXPECT_EQ(log->Take(), (Lines{"move 2 1", "move 1 0"}));
}

TEST_F(Controls, ATrackClickCentresTheThumbAndDragsOn)
{
    // Track 10..110 (100 high), thumb 20 high: travel 80 for the range 0..80.
    auto* bar = Build<CSkinVScroll>(kScroll, {10, 120}, IID__ISkinVScrollEvents);
    // The highest position is 90 - 10 = 80, so one pixel of travel is one position. A click at y
    // 70 puts the thumb's top at 70 - 10 = 60, which is 50 below the start of the track and so
    // position 50.
    bar->SetSkinScrollRange(0, 90, 10);
    bar->OnMouseDown({5, 70});
    EXPECT_EQ(bar->ThumbRect().top(), 60);
    EXPECT_TRUE(bar->ThumbDragging());
    // The same press goes on as a drag. The far pointer clamps to 80, and the release at the same
    // point adds no event.
    bar->OnMouseMove({5, 500});
    bar->OnMouseUp({5, 500});
    EXPECT_EQ(log->Take(), (Lines{"move 0 50", "move 50 80"}));
    EXPECT_EQ(bar->ThumbRect().bottom(), 109);
}

}  // namespace
}  // namespace tn::skin
