// End to end under X: devservice serves a skin folder, tn-regsvr registers TNskin, and tn-host
// --qt plays a page's script: it creates the skin window from the web, reads the screen, closes
// the window the way the window manager does, runs a modal window over its own window, and
// feeds bad skins.

#include "skin/tests/E2eSkinHost.h"

namespace {

// Caption and frame colours, and magenta corners around the caption that are cut away.
constexpr const char* kSkin = R"(<?xml version="1.0" encoding="euc-kr"?>
<tnskin>
  <window name="main" title="skin" ncArea="false" autoRegion="true" width="320" height="200">
    <frame bgcolor="255,0,255">
      <frame height="24" leftMargin="8" rightMargin="8">
        <frame name="caption" bgcolor="40,60,120" simulateNC="HTCAPTION"/>
      </frame>
      <frame name="body" bgcolor="120,180,90"/>
    </frame>
  </window>
</tnskin>
)";

// A caption with a close button, a body and a size grip in the bottom-right corner.
constexpr const char* kInputSkin = R"(<tnskin>
  <window name="input" ncArea="false" width="320" height="200" minWidth="200" minHeight="120" contextMenu="edit">
    <head><menu name="edit"><menuitem name="copy" text="&amp;Copy"/><menuitem name="paste" text="&amp;Paste\tCtrl+V"/></menu></head>
    <frame bgcolor="40,40,40">
      <frame height="20" orientation="horizontal">
        <frame name="caption" bgcolor="40,60,120" simulateNC="HTCAPTION"/>
        <frame name="close" width="20" bgcolor="200,0,0" simulateNC="HTCLOSE"/>
      </frame>
      <frame name="body" bgcolor="120,180,90"/>
      <frame height="10" orientation="horizontal"><frame/><frame name="grip" width="10" simulateNC="HTBOTTOMRIGHT"/></frame>
    </frame>
  </window>
</tnskin>
)";

// Rows of controls: buttons (one removes itself when clicked), a radio run, an edit, a password
// edit and a combo box, 30 px each.
constexpr const char* kControlsSkin = R"(<tnskin>
  <window name="controls" ncArea="false" width="320" height="240" keyPreview="true">
    <frame bgcolor="40,40,40">
      <frame name="row1" height="30" orientation="horizontal">
        <button name="push" text="OK" width="80"/><button name="img" image="red.bmp" width="80"/>
        <button name="chk" type="checkbox" text="check" width="80"/><button name="gone" text="bye" width="80"/>
      </frame>
      <frame height="30" orientation="horizontal">
        <button name="r1" type="radio" text="1" group="true" checked="true"/>
        <button name="r2" type="radio" text="2"/><button name="r3" type="radio" text="3"/>
      </frame>
      <edit name="e" height="30"/>
      <edit name="p" height="30" passwordChar="*"/>
      <combobox name="c" height="30"/>
      <frame/>
    </frame>
  </window>
</tnskin>
)";

// A 2 x 2 picture of one colour, 24 bits, bottom-up.
std::string SolidBmp(uint8_t r, uint8_t g, uint8_t b)
{
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string row;
    for (int x = 0; x < 2; ++x)
        row += std::string{char(b), char(g), char(r)};
    row += std::string(2, '\0');  // rows are padded to four bytes
    return "BM" + le(54 + 16, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) + le(2, 4) + le(1, 2) + le(24, 2) +
           le(0, 4) + le(16, 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) + row + row;
}

class E2eSkinWindow : public tn::skin::testing::E2eSkinHost {
protected:
    void SetUp() override
    {
        E2eSkinHost::SetUp();
        Serve("skin.xml", kSkin);
        Serve("input.xml", kInputSkin);
        Serve("controls.xml", kControlsSkin);
        Serve("red.bmp", SolidBmp(200, 0, 0));
        // The host's window mode comes with the host; without it there is nothing to play.
        std::vector<std::string> usage;
        if (tn::testing::RunToEnd({TN_HOST_EXE, "--qt", "/dev/null"}, Env(), &usage) != 0)
            GTEST_SKIP() << "tn-host has no --qt";
    }
};

TEST_F(E2eSkinWindow, AWebSkinOpensShowsItsColoursAndClosesAsAsked)
{
    int status = -1;
    const auto lines = Play(R"(hostwindow h 50 50 400 300
create w TavenoraSkin.SkinWindow
advise w
on w.OnCreate call w.FindElements "body" -> found
call w.Create "skin.xml" "$BASE" "" 0 false true 100 100
get found.Count
get w.hWnd -> hw
pixel $hw 20 10
pixel $hw 100 100
pixel $hw 0 0
on w.OnQueryClose call $arg1.CancelClose
sysclose $hw
state $hw
create v TavenoraSkin.SkinWindow
advise v
call v.Create "$BASEskin.xml" "" "" 0
get v.hWnd -> hv
sysclose $hv
wait v.OnClose 10
create m TavenoraSkin.SkinWindow
advise m
after 300 state $h
after 400 call m.Close
call m.Create "skin.xml" "$BASE" "" $h true
state $h
)", &status);
    const std::string all = All(lines);
    EXPECT_EQ(status, 0) << all;
    EXPECT_TRUE(Has(lines, "event w.OnCreate")) << all;
    EXPECT_TRUE(Has(lines, "ok w.Create hr=0x00000000")) << all;
    EXPECT_TRUE(Has(lines, "ok found.Count hr=0x00000000 ret=1")) << all;
    EXPECT_TRUE(Has(lines, "ok pixel $hw 20 10 #283C78")) << all;
    EXPECT_TRUE(Has(lines, "ok pixel $hw 100 100 #78B45A")) << all;
    // The cut corner shows the host's window below, never the outside colour.
    EXPECT_FALSE(Has(lines, "ok pixel $hw 0 0 #FF00FF")) << all;
    EXPECT_NE(all.find("ok pixel $hw 0 0 #"), std::string::npos) << all;
    // The handler cancelled: the window stays, and no OnClose came.
    EXPECT_TRUE(Has(lines, "event w.OnQueryClose object")) << all;
    EXPECT_FALSE(Has(lines, "event w.OnClose")) << all;
    EXPECT_NE(all.find("ok state $hw visible=1"), std::string::npos) << all;
    EXPECT_TRUE(Has(lines, "event v.OnQueryClose object")) << all;
    EXPECT_TRUE(Has(lines, "ok wait v.OnClose")) << all;
    // The modal window disabled the host's window while it ran, and gave it back.
    EXPECT_NE(all.find("ok state $h visible=1 enabled=0"), std::string::npos) << all;
    EXPECT_TRUE(Has(lines, "ok m.Create hr=0x00000000")) << all;
    EXPECT_NE(all.find("event m.OnClose\nok m.Create"), std::string::npos) << all;
    EXPECT_NE(all.find("ok m.Create hr=0x00000000\nok state $h visible=1 enabled=1"), std::string::npos) << all;
}

TEST_F(E2eSkinWindow, BadSkinsFailWithTheirTextsAndHandlersMayClose)
{
    int status = -1;
    const auto lines = Play(R"(create x TavenoraSkin.SkinWindow
advise x
call x.Create "<tnskin><window>" "$BASE" "" 0
call x.Create "<TNSKIN><window><frame/></window></TNSKIN>" "$BASE" "" 0
call x.Create "skin.xml" "$BASE" "nowhere" 0
call x.Create "missing.xml" "$BASE" "" 0
on x.OnCreate call x.Close
call x.Create "skin.xml" "$BASE" "" 0
wait x.OnClose 10
create y TavenoraSkin.SkinWindow
failsink y.OnClose 0x80004005 "boom"
call y.Create "skin.xml" "$BASE" "" 0
call y.Close
after 500 get y.closed
create q TavenoraSkin.SkinWindow
after 800 call q.Close
call q.Create "skin.xml" "$BASE" "" 0 true
)", &status);
    const std::string all = All(lines);
    EXPECT_EQ(status, 0) << all;
    EXPECT_NE(all.find("fail x.Create hr=0x80800001 error=\"스킨파일 에러(1번째 줄) : "), std::string::npos) << all;
    EXPECT_TRUE(Has(lines, "fail x.Create hr=0x80800001 error=\"스킨파일이 아닙니다.\"")) << all;
    EXPECT_TRUE(Has(lines, "fail x.Create hr=0x80800003 error=\"스킨파일에 nowhere 스킨창 설정내용이 없습니다.\"")) << all;
    EXPECT_NE(all.find("fail x.Create hr=0x80800001 error=\"스킨파일 에러(0번째 줄) : "), std::string::npos) << all;
    // Close inside OnCreate: the window is made, then closes from the loop.
    EXPECT_TRUE(Has(lines, "ok x.Create hr=0x00000000")) << all;
    EXPECT_TRUE(Has(lines, "ok wait x.OnClose")) << all;
    // A sink failing OnClose does not keep the window.
    EXPECT_TRUE(Has(lines, "failed y.OnClose hr=0x80004005")) << all;
    EXPECT_TRUE(Has(lines, "ok y.closed hr=0x00000000 ret=-1")) << all;
}

// Input: the mouse, keys, timers and menus on the input skin (a CTest of their own).
class E2eSkinInput : public E2eSkinWindow {};

TEST_F(E2eSkinInput, TheMouseMovesAndSizesTheWindowAndKeysAndTimersReachTheHost)
{
    int status = -1;
    const auto lines = Play(R"(create w TavenoraSkin.SkinWindow
advise w
on w.OnMoving call $arg2.OffsetRect 0 10
call w.Create "input.xml" "$BASE" "" 0 false true 100 100
get w.hWnd -> hw
get w.top
mouse down $hw 50 10
mouse move $hw 90 10
mouse up $hw 90 10
get w.top
mouse down $hw 315 195
mouse move $hw 100 50
mouse up $hw 100 50
get w.width
get w.height
key press $hw 65
timer $hw 7 50
wait w.OnTimer 5
timer $hw 7 0
mouse click $hw 190 10
wait w.OnClose 10
)", &status);
    const std::string all = All(lines);
    EXPECT_EQ(status, 0) << all;
    // The caption dragged 40 px right lands 10 px lower, as the handler moved it.
    EXPECT_TRUE(Has(lines, "ok w.top hr=0x00000000 ret=100")) << all;
    EXPECT_TRUE(Has(lines, "ok w.top hr=0x00000000 ret=110")) << all;
    // The corner dragged far up and left stops at the minimum size.
    EXPECT_TRUE(Has(lines, "ok w.width hr=0x00000000 ret=200")) << all;
    EXPECT_TRUE(Has(lines, "ok w.height hr=0x00000000 ret=120")) << all;
    // A with its scan code; the key up has the previous-state and transition bits.
    EXPECT_TRUE(Has(lines, "event w.OnKeyDown 65 1966081")) << all;
    EXPECT_TRUE(Has(lines, "event w.OnKeyUp 65 -1071775743")) << all;
    EXPECT_TRUE(Has(lines, "event w.OnTimer 7")) << all;
    // The close frame: its click, then the close path.
    const size_t click = all.find("ok mouse click");
    const size_t element = all.rfind("event w.OnElementClick object", click);
    const size_t release = all.rfind("ok mouse up", click);
    const size_t query = all.find("event w.OnQueryClose object");
    const size_t closed = all.find("event w.OnClose");
    ASSERT_NE(click, std::string::npos) << all;
    EXPECT_GT(element + 1, release + 1) << all;  // the close frame's own, after the last drag
    EXPECT_LT(element, query) << all;
    EXPECT_LT(query, closed) << all;
    EXPECT_NE(closed, std::string::npos) << all;
}

TEST_F(E2eSkinInput, HandlersMayRemoveTheClickedFrameOrCloseTheWindow)
{
    int status = -1;
    const auto lines = Play(R"(create w TavenoraSkin.SkinWindow
advise w
call w.Create "input.xml" "$BASE" "" 0 false true 100 100
get w.hWnd -> hw
get w.windowFrame -> root
call w.FindElement "body" -> body
advise body
on body.OnClick call root.RemoveChild 1
mouse click $hw 100 80
call w.FindElement "body"
on w.OnElementClick call w.Close
mouse click $hw 100 10
wait w.OnClose 10
get w.closed
)", &status);
    const std::string all = All(lines);
    EXPECT_EQ(status, 0) << all;
    EXPECT_TRUE(Has(lines, "event body.OnClick")) << all;
    EXPECT_TRUE(Has(lines, "ok root.RemoveChild hr=0x00000000")) << all;
    EXPECT_TRUE(Has(lines, "ok w.FindElement hr=0x00000000 ret=nothing")) << all;
    EXPECT_TRUE(Has(lines, "ok wait w.OnClose")) << all;
    EXPECT_TRUE(Has(lines, "ok w.closed hr=0x00000000 ret=-1")) << all;
}

TEST_F(E2eSkinInput, ARightClickShowsTheWindowsMenuAndTheChoiceReachesItemAndMenu)
{
    extraEnv = {"TAVENORA_PROMPT_LOG=" + (home / "prompts").string(), "TAVENORA_PROMPT_ANSWERS=skinmenu=paste"};
    int status = -1;
    const auto lines = Play(R"(create w TavenoraSkin.SkinWindow
call w.Create "input.xml" "$BASE" "" 0 false true 100 100
get w.hWnd -> hw
call w.GetSkinMenu "edit" -> m
advise m
get m.Item "paste" -> p
advise p
get p.text
mouse rclick $hw 100 80
wait m.OnSelect 5
get m.Count
call w.Close
)", &status);
    const std::string all = All(lines);
    EXPECT_EQ(status, 0) << all;
    EXPECT_TRUE(Has(lines, "ok p.text hr=0x00000000 ret=\"&Paste\\\\tCtrl+V\"")) << all;
    // Before it shows, the menu and then each item; the choice on the item, then the menu.
    const size_t before = all.find("event m.OnBeforeShow object");
    const size_t itemBefore = all.find("event p.OnBeforeShow object");
    const size_t onItem = all.find("event p.OnSelect object");
    const size_t onMenu = all.find("event m.OnSelect object");
    ASSERT_NE(onMenu, std::string::npos) << all;
    EXPECT_LT(before, itemBefore) << all;
    EXPECT_LT(itemBefore, onItem) << all;
    EXPECT_LT(onItem, onMenu) << all;
    EXPECT_EQ(tn::testkit::readFile(home / "prompts"), "skinmenu\tpaste\tcopy, paste\n");

    // A real popup, open while a handler closes its window: the menu goes with the window.
    extraEnv.clear();
    const auto closing = Play(R"(create w TavenoraSkin.SkinWindow
advise w
call w.Create "input.xml" "$BASE" "" 0 false true 100 100
call w.GetSkinMenu "edit" -> m
after 100 call m.ShowMenu 150 150
after 600 call w.Close
wait w.OnClose 10
)", &status);
    EXPECT_EQ(status, 0) << All(closing);
    EXPECT_TRUE(Has(closing, "ok m.ShowMenu hr=0x00000000")) << All(closing);
    EXPECT_TRUE(Has(closing, "ok wait w.OnClose")) << All(closing);
}

TEST_F(E2eSkinWindow, ControlsReportClicksKeysAndWheel)
{
    int status = -1;
    const auto lines = Play(R"(create w TavenoraSkin.SkinWindow
advise w
call w.Create "controls.xml" "$BASE" "" 0 false true 100 100
get w.hWnd -> hw
call w.FindElement "row1" -> row1
call w.FindElement "push" -> push
call w.FindElement "gone" -> gone
call w.FindElement "r1" -> r1
call w.FindElement "r2" -> r2
call w.FindElement "r3" -> r3
call w.FindElement "e" -> e
call w.FindElement "p" -> p
call w.FindElement "c" -> c
advise push
advise gone
advise e
advise c
pixel $hw 120 15
mouse click $hw 40 15
mouse click $hw 160 45
get r1.checked
get r2.checked
get r3.checked
mouse click $hw 100 75
call e.SetFocus
key press $hw 65
get e.text
get p.passwordChar
call c.AddString "one"
call c.AddString "two"
put c.cursel 0
mouse wheel $hw 100 135 -120
get c.cursel
on gone.OnClick call row1.RemoveChild "gone"
mouse click $hw 280 15
call w.FindElement "gone"
mouse click $hw 40 15
call w.Close
)", &status);
    const std::string all = All(lines);
    EXPECT_EQ(status, 0) << all;
    EXPECT_TRUE(Has(lines, "ok w.Create hr=0x00000000")) << all;
    EXPECT_TRUE(Has(lines, "ok pixel $hw 120 15 #C80000")) << all;
    // A click: the button's OnClick, then the window's OnElementClick.
    EXPECT_NE(all.find("ok mouse click $hw 40 15"), std::string::npos) << all;
    EXPECT_NE(all.find("event push.OnClick\nevent w.OnElementClick object"), std::string::npos) << all;
    // The radio run stays exclusive.
    EXPECT_TRUE(Has(lines, "ok r1.checked hr=0x00000000 ret=0")) << all;
    EXPECT_TRUE(Has(lines, "ok r2.checked hr=0x00000000 ret=-1")) << all;
    EXPECT_TRUE(Has(lines, "ok r3.checked hr=0x00000000 ret=0")) << all;
    // A key in the edit: the window's preview first, then the edit's change; it types.
    const size_t keyDown = all.find("event w.OnKeyDown 65");
    const size_t change = all.find("event e.OnChange");
    EXPECT_NE(keyDown, std::string::npos) << all;
    EXPECT_LT(keyDown, change) << all;
    EXPECT_TRUE(Has(lines, "ok e.text hr=0x00000000 ret=\"a\"")) << all;
    EXPECT_TRUE(Has(lines, "ok p.passwordChar hr=0x00000000 ret=\"42\"")) << all;
    // Only the wheel's choice raised OnSelChange, not the script's cursel.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "event c.OnSelChange"), 1) << all;
    EXPECT_TRUE(Has(lines, "ok c.cursel hr=0x00000000 ret=1")) << all;
    // A button removing itself from its click ends cleanly.
    EXPECT_TRUE(Has(lines, "event gone.OnClick")) << all;
    EXPECT_TRUE(Has(lines, "ok w.FindElement hr=0x00000000 ret=nothing")) << all;
    EXPECT_TRUE(Has(lines, "ok w.Close hr=0x00000000")) << all;
}

// An owner-drawn list box of 20-px rows beside a skin scroll bar (10-px boxes, a 10 x 20 thumb).
constexpr const char* kListSkin = R"(<tnskin>
  <window name="list" ncArea="false" width="240" height="200">
    <frame orientation="horizontal" bgcolor="40,40,40">
      <listbox name="L" ownerDraw="true" itemHeight="20" hotItemColor="255,0,0"/>
      <scroll name="V" width="10" upBox="box.bmp" downBox="box.bmp" thumbImage="thumb.bmp"/>
    </frame>
  </window>
</tnskin>
)";

// A picture of one colour, 24 bits, bottom-up, rows padded to four bytes.
std::string BoxBmp(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string row;
    for (int x = 0; x < width; ++x)
        row += std::string{char(b), char(g), char(r)};
    row += std::string((4 - row.size() % 4) % 4, '\0');
    std::string pixels;
    for (int y = 0; y < height; ++y)
        pixels += row;
    return "BM" + le(uint32_t(54 + pixels.size()), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(uint32_t(width), 4) +
           le(uint32_t(height), 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(uint32_t(pixels.size()), 4) + le(2835, 4) +
           le(2835, 4) + le(0, 4) + le(0, 4) + pixels;
}

TEST_F(E2eSkinWindow, ControlsListBoxClicksAndItsSkinScrollBarScrollsIt)
{
    Serve("list.xml", kListSkin);
    Serve("box.bmp", BoxBmp(10, 10, 90, 90, 90));
    Serve("thumb.bmp", BoxBmp(10, 20, 200, 200, 200));
    std::string script = R"(create w TavenoraSkin.SkinWindow
call w.Create "list.xml" "$BASE" "" 0 false true 100 100
get w.hWnd -> hw
call w.FindElement "L" -> l
call w.FindElement "V" -> v
advise l
call l.SetVScroll $v
)";
    for (int i = 0; i < 30; ++i)
        script += "call l.AddString \"item " + std::to_string(i) + "\"\n";
    script += R"(put l.hotItem 0
pixel $hw 200 10
mouse click $hw 20 50
get l.selectedIndex
mouse down $hw 235 20
mouse move $hw 235 120
mouse up $hw 235 120
pixel $hw 200 10
call v.GetSkinScrollPos
mouse wheel $hw 100 100 -120
call v.GetSkinScrollPos
call w.Close
)";
    int status = -1;
    const auto lines = Play(script, &status);
    const std::string all = All(lines);
    EXPECT_EQ(status, 0) << all;
    EXPECT_TRUE(Has(lines, "ok l.SetVScroll hr=0x00000000")) << all;
    EXPECT_TRUE(Has(lines, "ok l.AddString hr=0x00000000 ret=29")) << all;
    EXPECT_TRUE(Has(lines, "ok pixel $hw 200 10 #FF0000")) << all;
    // The click: its events in order, each with the item under the mouse.
    EXPECT_NE(all.find("event l.OnSkinLButtonDown 1 20 50 2\nevent l.OnSelChange\nevent l.OnSkinLButtonUp 0 20 50 2\n"
                       "ok mouse click"),
              std::string::npos) << all;
    EXPECT_TRUE(Has(lines, "ok l.selectedIndex hr=0x00000000 ret=2")) << all;
    // The thumb dragged to the middle of the track: the list shows item 12 first, not the red hot item.
    const size_t dragged = IndexOf(lines, "ok mouse up $hw 235 120");
    ASSERT_LT(dragged + 2, lines.size()) << all;
    EXPECT_EQ(lines[dragged + 1], "ok pixel $hw 200 10 #A1CDE3") << all;
    EXPECT_EQ(lines[dragged + 2], "ok v.GetSkinScrollPos hr=0x00000000 ret=12") << all;
    // A wheel step scrolls both by the same rows: one step, then the list's own three.
    EXPECT_TRUE(Has(lines, "ok v.GetSkinScrollPos hr=0x00000000 ret=16")) << all;
}

}  // namespace
