// End to end under X: devservice serves a skin with an owner-drawn report list control (text,
// image and check columns, stripes, item drag, tooltips, file drops) and a skin scroll bar;
// tn-host --qt fills it from the script, drags the thumb, clicks a check cell, drags an item
// onto another row (the script moves it), drops files on it and reads its pixels.

#include "skin/resources/tests/SkinFixtures.h"
#include "skin/tests/E2eSkinHost.h"

#include <cstdio>

namespace {

constexpr const char* kList = R"(<tnskin>
  <window name="list" ncArea="false" width="320" height="240">
    <head><imagelist name="cells" src="cells.bmp" width="16" height="16"/></head>
    <frame orientation="horizontal" bgcolor="40,40,40">
      <listctrl name="L" listStyle="report" noColunmnHeader="true" ownerDraw="true" repeatDraw="true"
                dragDrop="true" tooltip="true" acceptFiles="true" imageList="cells" itemHeight="16"
                bgcolor="200,0,0" bgcolor2="0,0,200" selectItemColor="0,200,0" textColor="255,255,255">
        <column text="name" type="text" width="120" align="left"/>
        <column text="pic" type="image" width="40"/>
        <column text="on" type="check" width="40"/>
      </listctrl>
      <scroll name="V" width="16" upBox="box.bmp" downBox="box.bmp"/>
    </frame>
  </window>
</tnskin>
)";

class E2eSkinListCtrl : public tn::skin::testing::E2eSkinHost {
protected:
    void SetUp() override
    {
        E2eSkinHost::SetUp();
        if (HasFatalFailure())
            return;
        Serve("list.xml", kList);
        Serve("box.bmp", tn::skin::testing::Bmp(16, 16, [](int, int) { return 0xFFFFFF00u; }));
        Serve("cells.bmp", tn::skin::testing::Bmp(64, 16, [](int x, int) {
                  static const QRgb cells[] = {0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu, 0xFF000000u};
                  return cells[x / 16];
              }));
    }
};

TEST_F(E2eSkinListCtrl, FillScrollCheckDragAndDrop)
{
    std::string script = R"(create w TavenoraSkin.SkinWindow
call w.Create "list.xml" "$BASE" "" 0 false true 100 100
get w.hWnd -> hw
call w.FindElement "L" -> l
advise l
call w.FindElement "V" -> v
advise v
call l.SetVScroll $v
call l.InsertItem 0 "row 0" 0
call l.InsertItem 1 "row 1" 1
call l.InsertItem 2 "row 2" 2
pixel $hw 60 8
pixel $hw 60 24
pixel $hw 60 56
pixel $hw 60 72
pixel $hw 130 24
)";
    for (int i = 3; i < 200; ++i)
        script += "call l.InsertItem " + std::to_string(i) + " \"row " + std::to_string(i) + "\" " +
                  std::to_string(i % 4) + "\n";
    script += R"(call l.GetItemCount
call l.HitTest 10 8 0
mouse down $hw 312 26
mouse move $hw 312 70
mouse move $hw 312 120
mouse up $hw 312 120
pixel $hw 60 8
call l.HitTest 10 8 0
mouse click $hw 180 40
call v.SetSkinScrollPos 0
pixel $hw 60 8
call l.HitTest 10 8 0
on l.OnDropItem call l.MoveListItem 5 $arg1
mouse down $hw 60 88
mouse move $hw 60 60
mouse move $hw 60 28
mouse up $hw 60 28
call l.GetItemText 1 0
drop $hw 60 40 "$HOME/one.mp3" "$HOME/two.mp3"
)";
    int status = -1;
    const auto lines = Play(script, &status);
    const std::string all = All(lines);
    ASSERT_EQ(status, 0) << all;
    // Owner-drawn rows in stripes (row 0 is the hot item), the image column's cells, and
    // stripes on below the rows.
    EXPECT_TRUE(Has(lines, "ok pixel $hw 60 8 #646464")) << all;
    EXPECT_TRUE(Has(lines, "ok pixel $hw 60 24 #0000C8")) << all;
    EXPECT_TRUE(Has(lines, "ok pixel $hw 60 56 #0000C8")) << all;
    EXPECT_TRUE(Has(lines, "ok pixel $hw 60 72 #C80000")) << all;
    EXPECT_TRUE(Has(lines, "ok pixel $hw 130 24 #00FFFF")) << all;
    EXPECT_TRUE(Has(lines, "ok l.GetItemCount hr=0x00000000 ret=200")) << all;
    EXPECT_TRUE(Has(lines, "event l.OnInsertItem 199")) << all;
    // The thumb dragged to the middle: the list's top item follows the bar.
    const size_t thumb = IndexOf(lines, "ok mouse up $hw 312 120");
    ASSERT_LT(thumb, lines.size()) << all;
    int top = -1;
    for (size_t i = thumb; i < lines.size() && top < 0; ++i)
        std::sscanf(lines[i].c_str(), "ok l.HitTest hr=0x00000000 ret=%d", &top);
    EXPECT_GT(top, 60) << all;
    EXPECT_LT(top, 140) << all;
    // The check cell of the third row shown toggles that row's selection.
    const std::string checked = std::to_string(top + 2);
    EXPECT_NE(all.find("event l.OnItemChanged " + checked + " 0 2"), std::string::npos) << all;
    EXPECT_NE(all.find("event l.OnLButtonDown 180 40"), std::string::npos) << all;
    // Back at the top, item 5 dragged onto row 1 is moved there by the script.
    const size_t drop = IndexOf(lines, "event l.OnDropItem 1");
    ASSERT_LT(drop, lines.size()) << all;
    EXPECT_LT(IndexOf(lines, "ok mouse down $hw 60 88"), drop) << all;
    EXPECT_TRUE(Has(lines, "ok l.MoveListItem hr=0x00000000")) << all;
    EXPECT_TRUE(Has(lines, "ok l.GetItemText hr=0x00000000 ret=\"row 5\"")) << all;
    // Two files, in order, each with its index and the count.
    const size_t one = all.find("event l.OnDropFiles \"" + home.path().string() + "/one.mp3\" 0 2");
    const size_t two = all.find("event l.OnDropFiles \"" + home.path().string() + "/two.mp3\" 1 2");
    EXPECT_NE(one, std::string::npos) << all;
    EXPECT_NE(two, std::string::npos) << all;
    EXPECT_LT(one, two) << all;
}

}  // namespace
