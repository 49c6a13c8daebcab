// End to end under X: devservice serves a skin with a slider, a scroll bar and an embedded
// skin; tn-host --qt drags the slider out of the window, holds the scroll bar's down box,
// loads and unloads skins in the embed, and opens a skin that embeds itself.

#include "skin/resources/tests/SkinFixtures.h"
#include "skin/tests/E2eSkinHost.h"

namespace {

constexpr const char* kControls = R"(<tnskin>
  <window name="controls" ncArea="false" width="300" height="140">
    <frame orientation="horizontal" bgcolor="40,40,40">
      <progressbar name="S" width="108" height="20" pos="50"/>
      <scroll name="V" width="10" upBox="box.bmp" downBox="box.bmp"/>
      <embed name="E" src="child.xml"/>
      <frame/>
    </frame>
  </window>
</tnskin>
)";
constexpr const char* kChild = R"(<tnskin><window type="child" resizable="false" width="50" height="30"><frame bgcolor="0,255,0"/></window></tnskin>)";
constexpr const char* kOther = R"(<tnskin><window type="child"><frame bgcolor="0,0,255"/></window></tnskin>)";
constexpr const char* kSelf = R"(<tnskin><window><frame><embed src="self.xml"/></frame></window></tnskin>)";

class E2eSkinControls : public tn::skin::testing::E2eSkinHost {
protected:
    void SetUp() override
    {
        E2eSkinHost::SetUp();
        if (HasFatalFailure())
            return;
        Serve("controls.xml", kControls);
        Serve("child.xml", kChild);
        Serve("other.xml", kOther);
        Serve("self.xml", kSelf);
        Serve("box.bmp", tn::skin::testing::Bmp(10, 10, [](int, int) { return 0xFFFFFF00u; }));
    }
    static size_t Count(const std::string& all, const std::string& line)
    {
        size_t n = 0;
        for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
            ++n;
        return n;
    }
};

TEST_F(E2eSkinControls, SliderScrollBarAndEmbeddedSkins)
{
    int status = -1;
    const std::string all = All(Play(R"(create w TavenoraSkin.SkinWindow
call w.Create "controls.xml" "$BASE" "" 0 false true 100 100
get w.hWnd -> hw
call w.FindElement "S" -> s
advise s
call w.FindElement "V" -> v
advise v
call w.FindElement "E" -> e
advise e
get e.SkinWindow -> c
get c.closed
pixel $hw 140 15
mouse down $hw 54 10
mouse move $hw -50 10
mouse up $hw -50 10
call v.SetSkinScrollRange 0 3 1
mouse down $hw 113 135
wait v.MoveScrollPosition 5
wait v.MoveScrollPosition 5
wait v.MoveScrollPosition 5
wait v.MoveScrollPosition 5
mouse up $hw 113 135
call e.LoadSkin "other.xml" "$BASE" ""
on e.OnSkinLoad call e.UnloadSkin
call e.LoadSkin "other.xml" "$BASE" ""
get e.SkinWindow
create x TavenoraSkin.SkinWindow
call x.Create "self.xml" "$BASE" "" 0
)", &status));
    EXPECT_EQ(status, 0) << all;
    EXPECT_NE(all.find("ok w.Create hr=0x00000000"), std::string::npos) << all;
    // The embed's child window is there from Create on, and shows its own colour.
    EXPECT_NE(all.find("ok c.closed hr=0x00000000 ret=0"), std::string::npos) << all;
    EXPECT_NE(all.find("ok pixel $hw 140 15 #00FF00"), std::string::npos) << all;
    // Dragged past the window's left edge: the lower end, and one last position.
    EXPECT_NE(all.find("event s.OnChangePos 0\nok mouse move"), std::string::npos) << all;
    EXPECT_EQ(Count(all, "event s.OnChangePos"), 1u) << all;
    EXPECT_EQ(Count(all, "event s.OnChangeLastPos 0"), 1u) << all;
    // The held down box steps, then keeps repeating at the end.
    EXPECT_NE(all.find("event v.MoveScrollPosition 0 1"), std::string::npos) << all;
    EXPECT_NE(all.find("event v.MoveScrollPosition 1 2"), std::string::npos) << all;
    EXPECT_GE(Count(all, "event v.MoveScrollPosition 2 2"), 2u) << all;
    // Loading another skin unloads the first; a load handler may unload at once.
    EXPECT_NE(all.find("event e.OnSkinUnload object\nevent e.OnSkinLoad object\nok e.LoadSkin hr=0x00000000"),
              std::string::npos) << all;
    EXPECT_NE(all.find("event e.OnSkinLoad object\nevent e.OnSkinUnload object\nok e.UnloadSkin hr=0x00000000\n"
                       "ok e.LoadSkin hr=0x00000000"),
              std::string::npos) << all;
    EXPECT_NE(all.find("ok e.SkinWindow hr=0x00000000 ret=nothing"), std::string::npos) << all;
    EXPECT_NE(all.find("fail x.Create hr=0x80800004 error=\"스킨창을 생성할 수 없습니다.\""), std::string::npos) << all;
}

// A web browser on a served page: `url` reads the page, and the page, knocking until the host
// hands it the window as `external`, closes the window through it.
TEST_F(E2eSkinControls, WebBrowserPageReachesExternal)
{
    const std::string page = base + "page.html";
    Serve("web.xml", "<tnskin><window name=\"web\" width=\"320\" height=\"200\"><frame>"
                     "<webbrowser name=\"B\" url=\"" + page + "\" scrollbar=\"false\"/></frame></window></tnskin>");
    Serve("page.html", "<html><head><title>page</title><script>"
                       "function knock() { external.Close().then(function () {},"
                       " function () { setTimeout(knock, 100); }); }"
                       "knock();</script></head><body>page</body></html>");
    int status = -1;
    const std::string all = All(Play(R"(create w TavenoraSkin.SkinWindow
advise w
call w.Create "web.xml" "$BASE" "" 0 false true 100 100
call w.FindElement "B" -> b
get b.url
get b.scrollbar
call b.SetExternal $w
wait w.OnClose 30
)", &status));
    EXPECT_EQ(status, 0) << all;
    EXPECT_NE(all.find("ok b.url hr=0x00000000 ret=\"" + page + "\""), std::string::npos) << all;
    EXPECT_NE(all.find("ok b.scrollbar hr=0x00000000 ret=0"), std::string::npos) << all;
    EXPECT_NE(all.find("ok b.SetExternal hr=0x00000000"), std::string::npos) << all;
    EXPECT_NE(all.find("event w.OnClose"), std::string::npos) << all;
}

}  // namespace
