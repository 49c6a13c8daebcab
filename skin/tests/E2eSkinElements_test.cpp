// End to end under X: image and text elements of a served skin, as a page's script sees them.

#include "skin/resources/tests/SkinFixtures.h"
#include "skin/tests/E2eSkinHost.h"

#include <QImage>

namespace tn::skin::testing {
namespace {

// An image of grid cells (normal 0, hover 4, down 6) and a marquee wider than its element.
constexpr const char* kElementsSkin = R"(<tnskin>
  <window name="elements" ncArea="false" width="240" height="120">
    <head><imagelist name="grid" src="grid.bmp" width="16" height="16"/></head>
    <frame bgcolor="30,30,60">
      <frame height="32" orientation="horizontal">
        <image name="img" src="grid" hoverImageIndex="4" downImageIndex="6" width="32" height="32"/>
        <frame/>
      </frame>
      <frame height="20" orientation="horizontal">
        <text name="marq" width="150" color="255,255,255" marquee="true" scrollAmount="4" scrollDelay="50">Tavenora plays this line far wider than the element it scrolls in</text>
        <frame/>
      </frame>
      <frame/>
    </frame>
  </window>
</tnskin>
)";

class E2eSkinElements : public E2eSkinHost {
protected:
    void SetUp() override
    {
        E2eSkinHost::SetUp();
        Serve("elements.xml", kElementsSkin);
        Serve("grid.bmp", Bmp(64, 32, GridPixel));
    }
};

std::string Hex(QRgb c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", qRed(c), qGreen(c), qBlue(c));
    return text;
}

TEST_F(E2eSkinElements, AnImageShowsItsCellsAndFiresItsEventsAndAMarqueeMoves)
{
    int status = -1;
    const auto lines = Play(R"(create w TavenoraSkin.SkinWindow
advise w
call w.Create "elements.xml" "$BASE" "" 0 false true 100 100
get w.hWnd -> hw
call w.FindElement "img" -> img
advise img
get img.srcImageCount
pixel $hw 16 16
mouse move $hw 16 16
pixel $hw 16 16
mouse down $hw 16 16
pixel $hw 16 16
mouse up $hw 16 16
mouse move $hw 200 100
pixel $hw 16 16
screenshot $hw "$HOME/first.png"
timer $hw 9 300
wait w.OnTimer 5
timer $hw 9 0
screenshot $hw "$HOME/second.png"
call w.Close
)", &status);
    const std::string all = All(lines);
    EXPECT_EQ(status, 0) << all;
    EXPECT_TRUE(Has(lines, "ok img.srcImageCount hr=0x00000000 ret=8")) << all;
    // Normal, hover, down, and normal again once the mouse left.
    const std::string normal = "ok pixel $hw 16 16 " + Hex(GridColour(0));
    EXPECT_TRUE(Has(lines, normal)) << all;
    EXPECT_TRUE(Has(lines, "ok pixel $hw 16 16 " + Hex(GridColour(4)))) << all;
    EXPECT_TRUE(Has(lines, "ok pixel $hw 16 16 " + Hex(GridColour(6)))) << all;
    // Hover, then the element's click before the window's, then leave.
    const size_t hover = IndexOf(lines, "event img.OnMouseHover");
    const size_t click = IndexOf(lines, "event img.OnClick");
    const size_t windowClick = IndexOf(lines, "event w.OnElementClick object");
    const size_t leave = IndexOf(lines, "event img.OnMouseLeave");
    EXPECT_LT(hover, click) << all;
    EXPECT_LT(click, windowClick) << all;
    EXPECT_LT(windowClick, leave) << all;
    EXPECT_LT(leave, lines.size()) << all;

    // The marquee's pixels moved between the two pictures; the image's did not.
    const QImage first(QString::fromStdString((home / "first.png").string()));
    const QImage second(QString::fromStdString((home / "second.png").string()));
    ASSERT_FALSE(first.isNull()) << all;
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(first.copy(0, 32, 150, 20), second.copy(0, 32, 150, 20));
    EXPECT_EQ(first.copy(0, 0, 32, 32), second.copy(0, 0, 32, 32));
}

}  // namespace
}  // namespace tn::skin::testing
