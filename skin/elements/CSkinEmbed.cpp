/*
 * Hosts a complete child skin window in the rectangle of one element. The source, resource path
 * and window name come from the skin's attributes or from a LoadSkin call and are kept as
 * variants; Load turns them into a window made by the current factory, and Unload closes it again.
 * The other overrides pass place, visibility and enabled state on to the child while there is one.
 * Loading and unloading both fire events whose handlers may call straight back in, so the order in
 * which child_ and unloading_ change matters.
 */
#include "skin/elements/CSkinEmbed.h"

#include "platform/com/Activation.h"
#include "skin/elements/CSkinFrame.h"
#include "skin/resources/SkinModule.h"

namespace tn::skin {

using com::ComPtr;

const com::CoClassInfo& SkinEmbedClass()
{
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinEmbed,
        .name = "CSkinEmbed",
        .description = "SkinEmbed Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinEmbed::table(),
        .sourceInterface = &ISkinEmbed::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

namespace {

HRESULT RegisteredSkinWindow(ComPtr<ISkinWindow>& out)
{
    return com::CoCreateInstance(CLSID_SkinWindow, com::CLSCTX_ALL, out);
}

// Never null, because SetSkinWindowFactory swaps null for the default; Load calls it without a
// test.
SkinWindowFactory g_factory = &RegisteredSkinWindow;

constexpr int kMaxLoadDepth = 16;
// Counts the loads nested on this thread over all embeds, not per element: with sixteen still
// running, the next one fails.
thread_local int loadDepth = 0;

bool IsNull(const Variant& v) { return v.vt() == com::VT_EMPTY || v.vt() == com::VT_NULL; }

}  // namespace

void SetSkinWindowFactory(SkinWindowFactory factory) { g_factory = factory ? factory : &RegisteredSkinWindow; }

CSkinEmbed::CSkinEmbed() : ComObject(SkinModule()), events_(*this, ISkinEmbed::events()) {}

CSkinEmbed::~CSkinEmbed()
{
    Unload();
    events_.disconnectAll();
}

bool CSkinEmbed::ParseXml(const platform::xml::Node& node)
{
    src_ = AttributeValue(node, "src");
    resourcePath_ = AttributeValue(node, "resourcePath");
    windowName_ = AttributeValue(node, "windowName");
    return true;
}

void CSkinEmbed::MoveElement(const QRect& rect, bool repaint)
{
    const bool changed = rect != rect_;
    rect_ = rect;
    // A layout without repaint that still moved the element moves the child too: it would
    // otherwise stay where the element was.
    if (child_ && (repaint || changed))
        child_->Move(rect.left(), rect.top(), Variant(int32_t(rect.width())), Variant(int32_t(rect.height())));
}

bool CSkinEmbed::CreateElementWindow(ISkinSite* site)
{
    if (!CSkinElementBase::CreateElementWindow(site))
        return false;
    // Without a text source the embed simply stays empty, which counts as success. A source that
    // is given but fails to load fails the creation of the element.
    if (src_.vt() != com::VT_BSTR)
        return true;
    if (com::FAILED(Load()))
        return false;
    // Passing true places the child even though rect_ is unchanged; with false MoveElement would
    // skip the window.
    MoveElement(rect_, true);
    return true;
}

void CSkinEmbed::Invalidate()
{
    if (!child_) {
        CSkinElementBase::Invalidate();
        return;
    }
    // The child paints itself: its whole client area.
    int32_t handle = 0;
    if (site_ && child_->get_hWnd(&handle) == com::S_OK)
        site_->InvalidateWindow(handle);
}

void CSkinEmbed::DestroyElementWindow()
{
    Unload();
    CSkinElementBase::DestroyElementWindow();
}

void CSkinEmbed::ShowElementWindow(bool show)
{
    if (child_)
        child_->put_visible(show && (!parent_ || parent_->IsShown()) && IsVisible() ? com::VARIANT_TRUE : com::VARIANT_FALSE);
}

void CSkinEmbed::SetVisible(bool show)
{
    // visible_ must be compared before the base call below takes over the new state. Under a
    // hidden parent the window is left alone; ShowElementWindow applies the flag once the parent
    // is shown.
    if (child_ && show != visible_ && (!parent_ || parent_->IsShown()))
        child_->put_visible(show ? com::VARIANT_TRUE : com::VARIANT_FALSE);
    CSkinElementBase::SetVisible(show);
}

bool CSkinEmbed::IsEnabled() const
{
    VARIANT_BOOL enabled = com::VARIANT_FALSE;
    // The child window's own answer wins, since its scripts may have changed it; the base state
    // counts only without a child or when the call fails.
    if (child_ && child_->get_enabled(&enabled) == com::S_OK)
        return enabled != 0;
    return CSkinElementBase::IsEnabled();
}

void CSkinEmbed::SetEnabled(bool enable)
{
    if (child_)
        child_->put_enabled(enable ? com::VARIANT_TRUE : com::VARIANT_FALSE);
    CSkinElementBase::SetEnabled(enable);
}

HRESULT CSkinEmbed::Load()
{
    Unload();
    if (IsNull(src_))
        return com::S_FALSE;
    // A load handler that loads again, on and on, ends here instead of on the stack's end.
    if (loadDepth >= kMaxLoadDepth)
        return SKIN_E_CREATEFAILED;
    ++loadDepth;
    // Lowers the count on each way out, the early error returns included.
    struct Leave {
        ~Leave() { --loadDepth; }
    } leave;
    BStr path;
    // A path given as text wins, even an empty one; only an absent path falls back to the base of
    // the skin that holds this embed.
    if (resourcePath_.vt() == com::VT_BSTR)
        path = resourcePath_.bstrVal();
    else if (IsNull(resourcePath_) && resources_)
        path = platform::utf8ToUtf16(resources_->Base()).value_or(BStr());
    const BStr name = windowName_.vt() == com::VT_BSTR ? windowName_.bstrVal() : BStr();

    ComPtr<ISkinWindow> child;
    HRESULT h = g_factory(child);
    if (com::FAILED(h))
        return h;
    if (!child)
        return com::E_NOINTERFACE;
    // Loading runs the child's scripts and may reach back here: hold on.
    ComPtr<ISkinElement> hold(own_);
    const int32_t parent = site_ ? site_->WindowHandle() : 0;
    h = child->Create(src_, path, name, parent, Variant::missing(), Variant::i2(IsVisible() ? -1 : 0),
                      Variant(int32_t(rect_.left())), Variant(int32_t(rect_.top())), Variant(int32_t(rect_.width())),
                      Variant(int32_t(rect_.height())), Variant::missing());
    if (com::FAILED(h))
        return h;
    VARIANT_BOOL resizable = com::VARIANT_TRUE;
    if (child->get_resizable(&resizable) == com::S_OK && !resizable) {
        int32_t width = 0, height = 0;
        child->get_width(&width);
        child->get_height(&height);
        SetDefaultSize(width, height, true);
    }
    // Stored only after Create has succeeded, so a failed load leaves no child, and before the
    // event, so that a handler can already reach the window through get_SkinWindow.
    child_ = child;
    Fire(DISPID_SKIN_EMBED_ONSKINLOAD, child.get());
    return h;
}

void CSkinEmbed::Unload()
{
    // The local reference keeps the window alive through Close and the event, even if a handler
    // replaces child_ meanwhile.
    ComPtr<ISkinWindow> child = child_;
    // An unload handler that unloads or loads again must not unload this child twice.
    if (!child || unloading_)
        return;
    unloading_ = true;
    VARIANT_BOOL closed = com::VARIANT_TRUE;
    if (child->get_closed(&closed) == com::S_OK && !closed)
        child->Close();
    Fire(DISPID_SKIN_EMBED_ONSKINUNLOAD, child.get());
    unloading_ = false;
    // A handler may have loaded another child already; let go of this one only.
    if (child_.get() == child.get())
        child_ = nullptr;
}

void CSkinEmbed::Fire(DISPID id, ISkinWindow* window)
{
    ComPtr<ISkinElement> hold(own_);
    events_.fire(id, {Variant(static_cast<IDispatch*>(window))});
}

HRESULT CSkinEmbed::get_SkinWindow(IDispatch** out)
{
    if (!out)
        return com::E_POINTER;
    *out = child_.get();
    if (*out)
        (*out)->AddRef();
    return com::S_OK;
}

HRESULT CSkinEmbed::LoadSkin(const Variant& xmlSource, const BStrArg& resourcePath, const BStrArg& windowName)
{
    // Unloading before the new values are stored lets an unload handler still read the source of
    // the skin that is going away.
    Unload();
    src_ = xmlSource;
    resourcePath_ = Variant(resourcePath.value_or(BStr()));
    windowName_ = Variant(windowName.value_or(BStr()));
    return Load();
}

HRESULT CSkinEmbed::UnloadSkin()
{
    Unload();
    return com::S_OK;
}

}  // namespace tn::skin
