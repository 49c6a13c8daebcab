// The embed element inside real skin windows on Qt's offscreen platform: loading from the
// description and by script, the resource base, sizing, visibility, events, and a skin that
// embeds itself.

#include "platform/qt/tests/QtApp.h"
#include "platform/Text.h"
#include "skin/CSkinWindow.h"
#include "skin/elements/CSkinEmbed.h"
#include "skin/tests/SkinTestCalls.h"
#include "tools/testkit/TestKit.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace tn::skin {
namespace {

using com::ComPtr;
using com::Variant;

void EnsureApp() { platform::testing::qtApp(); }

using testing::Settle;

// Child windows made here, counted.
int g_made = 0;
// Stands in for the program's window factory. The count goes up before the window is made, so a
// child whose Create later fails is counted too; the nesting tests rely on that.
HRESULT MakeWindow(ComPtr<ISkinWindow>& out)
{
    ++g_made;
    out = com::makeObject<CSkinWindow>().get();
    return com::S_OK;
}

// Each test gets its own folder of small skins and a window to embed them in. The window factory
// is global, so SetUp installs MakeWindow before a skin is loaded and TearDown takes it out again.
class Embed : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        SetSkinWindowFactory(&MakeWindow);
        g_made = 0;
        tn::testkit::writeFile(dir.path() / "child.xml",
                               R"(<tnskin><window type="child" resizable="false" width="50" height="30"><frame bgcolor="0,255,0"/></window></tnskin>)");
        tn::testkit::writeFile(dir.path() / "other.xml",
                               R"(<tnskin><window type="child"><frame bgcolor="0,0,255"/></window></tnskin>)");
        tn::testkit::writeFile(dir.path() / "self.xml",
                               R"(<tnskin><window type="child"><frame><embed src="self.xml"/></frame></window></tnskin>)");
        // The line is logged before `react` runs, so events raised by a nested load or unload come
        // after the one that caused them. A single argument holding a non-null dispatch pointer
        // counts as the window; an id other than the load event is logged as "unload".
        log->react = [this](DISPID id, com::DISPPARAMS* params) {
            const bool child =
                params->cArgs == 1 && params->rgvarg[0].vt() == com::VT_DISPATCH && params->rgvarg[0].dispatchVal();
            lines.push_back(std::string(id == DISPID_SKIN_EMBED_ONSKINLOAD ? "load" : "unload") + (child ? " window" : ""));
            if (react)
                react(id);
        };
    }
    // The test's own reference to the element goes first, then the window is closed together with
    // the sink, and the factory is cleared last, once no window of this test is left to ask for
    // it.
    void TearDown() override
    {
        embed = nullptr;
        std::vector<ComPtr<testing::EventSink>> sinks{std::move(log)};
        testing::CloseWindow(window, sinks);
        SetSkinWindowFactory(nullptr);
    }
    // A 200 x 100 window holding `frame`; the element named E is `embed`, its events logged.
    HRESULT Create(const std::string& frame)
    {
        // The sink is advised only after Create returns, so the load of a child named in the
        // description is not in `lines`; a later LoadSkin therefore logs "unload window" first.
        // Only direct children of the root frame are searched, and the first one named E wins. A
        // failed Create returns before the search and leaves `embed` null.
        const std::string xml = R"(<tnskin><window width="200" height="100">)" + frame + "</window></tnskin>";
        const HRESULT h = window->Create(Variant(platform::utf8ToUtf16(xml).value()), BStr(base), BStr(), 0,
                                         Variant::missing(), Variant::missing(), Variant::missing(),
                                         Variant::missing(), Variant::missing(), Variant::missing(), Variant::missing());
        if (h != com::S_OK)
            return h;
        int32_t index = 0;
        for (CSkinElementBase* e : window->RootFrame()->Children())
            if (e->NameIs(u"E") && index++ == 0)
                embed = dynamic_cast<CSkinEmbed*>(e);
        if (embed) {
            ComPtr<com::IConnectionPoint> point;
            com::DWORD cookie = 0;
            embed->FindConnectionPoint(IID__ISkinEmbedEvents, point.put());
            point->Advise(static_cast<IDispatch*>(log.get()), &cookie);
        }
        return h;
    }
    // The handle comes as a signed 32-bit number. It goes through uint32_t before it is widened to
    // WId, because a handle with its top bit set would otherwise be sign-extended and find no
    // widget.
    QWidget* ChildWidget() const
    {
        int32_t handle = 0;
        if (!embed || !embed->Child() || embed->Child()->get_hWnd(&handle) != com::S_OK)
            return nullptr;
        return QWidget::find(WId(uint32_t(handle)));
    }

    // Must stay ahead of `base`, which is initialised from this folder's path; members are
    // initialised in the order they are declared.
    tn::testkit::TempDir dir{"skin-embed"};
    std::u16string base = platform::utf8ToUtf16(dir.path().string() + "/").value();
    ComPtr<CSkinWindow> window = com::makeObject<CSkinWindow>();
    ComPtr<CSkinEmbed> embed;
    // The element's events: "load" and "unload" with whether the window came along; `react`
    // runs inside each.
    ComPtr<testing::EventSink> log = com::makeObject<testing::EventSink>(IID__ISkinEmbedEvents);
    std::vector<std::string> lines;
    std::function<void(DISPID)> react;
};

TEST_F(Embed, WithoutASourceNothingLoads)
{
    ASSERT_EQ(Create(R"(<frame><embed name="E"/></frame>)"), com::S_OK);
    ComPtr<IDispatch> child;
    EXPECT_EQ(embed->get_SkinWindow(child.put()), com::S_OK);
    EXPECT_EQ(child.get(), nullptr);
    EXPECT_EQ(g_made, 0);
    // A null source is not an error: the call answers S_FALSE, asks the factory for nothing and
    // raises no event.
    EXPECT_EQ(embed->LoadSkin(Variant::null(), BStr(), BStr()), com::S_FALSE);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(embed->get_SkinWindow(nullptr), com::E_POINTER);
}

TEST_F(Embed, AChildTakesTheParentsBaseAndAFixedChildSizesTheElement)
{
    ASSERT_EQ(Create(R"(<frame orientation="horizontal"><embed name="E" src="child.xml"/><frame/></frame>)"), com::S_OK);
    QWidget* child = ChildWidget();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parentWidget(), window->Widget());
    Settle();
    // child.xml is 50 x 30 and not resizable, so in the horizontal frame the embed takes just that
    // size and leaves the rest of the 200 x 100 window to the empty frame beside it.
    EXPECT_EQ(embed->GetElementRect(), QRect(0, 0, 50, 30));
    EXPECT_EQ(child->geometry(), QRect(0, 0, 50, 30));
    // A script's empty path is a path of its own: the working folder, which has no child.xml.
    EXPECT_EQ(embed->LoadSkin(Variant(u"child.xml"), BStr(), BStr()), SKIN_E_LOADFAILED);
    EXPECT_EQ(embed->Child(), nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"unload window"}));
}

TEST_F(Embed, LoadingAgainUnloadsFirstAndUnloadLetsGo)
{
    ASSERT_EQ(Create(R"(<frame><embed name="E" src="child.xml"/></frame>)"), com::S_OK);
    // Held by the test so that the window can still be asked whether it is closed after the
    // element has dropped it.
    ComPtr<ISkinWindow> first(embed->Child());
    ASSERT_EQ(embed->LoadSkin(Variant(u"other.xml"), BStr(base), BStr()), com::S_OK);
    EXPECT_NE(embed->Child(), first.get());
    Settle();
    VARIANT_BOOL closed = com::VARIANT_FALSE;
    first->get_closed(&closed);
    EXPECT_TRUE(closed);
    // An unload from the load handler is allowed and leaves the element empty.
    react = [this](DISPID id) {
        if (id == DISPID_SKIN_EMBED_ONSKINLOAD)
            embed->UnloadSkin();
    };
    ASSERT_EQ(embed->LoadSkin(Variant(u"other.xml"), BStr(base), BStr()), com::S_OK);
    // The first LoadSkin gives "unload window", "load window"; the second gives the same pair, and
    // the handler's UnloadSkin adds the fifth line.
    EXPECT_EQ(lines, (std::vector<std::string>{"unload window", "load window", "unload window", "load window",
                                                    "unload window"}));
    ComPtr<IDispatch> child;
    embed->get_SkinWindow(child.put());
    EXPECT_EQ(child.get(), nullptr);

    // A load handler that loads again and again ends after sixteen nested loads.
    lines.clear();
    g_made = 0;
    std::vector<HRESULT> results;
    react = [&](DISPID id) {
        if (id == DISPID_SKIN_EMBED_ONSKINLOAD)
            results.push_back(embed->LoadSkin(Variant(u"other.xml"), BStr(base), BStr()));
    };
    EXPECT_EQ(embed->LoadSkin(Variant(u"other.xml"), BStr(base), BStr()), com::S_OK);
    // The outer call is not in `results`. It and fifteen nested calls each make a window, 16 in
    // all; the sixteenth nested call is refused before the factory is asked. That innermost call
    // returns first, so its error is at the front.
    ASSERT_EQ(results.size(), 16u);
    EXPECT_EQ(results.front(), SKIN_E_CREATEFAILED);
    EXPECT_EQ(g_made, 16);
    // The innermost load unloaded the last child before it gave up.
    EXPECT_EQ(embed->Child(), nullptr);
}

// Create looks only at the root frame's own children, so it leaves `embed` null here and no events
// are logged. The child shows only while both F and the embed are visible: hiding and showing F
// again must not bring back a child whose embed was hidden itself.
TEST_F(Embed, TheParentFramesVisibilityReachesTheChild)
{
    ASSERT_EQ(Create(R"(<frame><frame name="F"><embed name="E" src="other.xml"/></frame></frame>)"), com::S_OK);
    // The embed sits inside F: find it there.
    auto* frame = dynamic_cast<CSkinFrame*>(window->RootFrame()->Children().at(0));
    embed = dynamic_cast<CSkinEmbed*>(frame->Children().at(0));
    ASSERT_TRUE(embed);
    QWidget* child = ChildWidget();
    ASSERT_NE(child, nullptr);
    frame->SetVisible(false);
    EXPECT_TRUE(child->isHidden());
    frame->SetVisible(true);
    EXPECT_FALSE(child->isHidden());
    embed->SetVisible(false);
    EXPECT_TRUE(child->isHidden());
    frame->SetVisible(false);
    frame->SetVisible(true);
    EXPECT_TRUE(child->isHidden());
    embed->SetVisible(true);
    EXPECT_FALSE(child->isHidden());
    embed->SetEnabled(false);
    EXPECT_FALSE(child->isEnabled());
    EXPECT_FALSE(embed->IsEnabled());
}

TEST_F(Embed, ASkinEmbeddingItselfFailsAfterSixteenNestedCreates)
{
    const std::string xml = R"(<frame><embed src="self.xml"/></frame>)";
    EXPECT_EQ(Create(xml), SKIN_E_CREATEFAILED);
    // Read straight after the failing Create: the error object belongs to the thread, and a later
    // call could replace it.
    ComPtr<com::IErrorInfo> info;
    com::GetErrorInfo(info.put());
    EXPECT_EQ(com::readErrorInfo(info.get()).description, u"스킨창을 생성할 수 없습니다.");
    // This window's Create and fifteen children nest; the sixteenth child's Create is the 17th.
    EXPECT_EQ(g_made, 16);
    EXPECT_EQ(window->Widget(), nullptr);
    // The thread may nest again afterwards.
    g_made = 0;
    // A fresh window on the same thread: if the failed chain had left its nesting count raised,
    // this ordinary embed would be refused as well.
    window = com::makeObject<CSkinWindow>();
    EXPECT_EQ(Create(R"(<frame><embed name="E" src="other.xml"/></frame>)"), com::S_OK);
    EXPECT_EQ(g_made, 1);
}

}  // namespace
}  // namespace tn::skin
