/*
 * Implements the behaviour elements share: reading attributes, showing and hiding, mouse handling,
 * font choice and the property helpers behind ISkinElement. Init links the element to its
 * resources and parent, loads the attributes and sets initialised_ last; CreateElementWindow then
 * attaches the site, and DestroyElementWindow cuts all these links. Methods test initialised_,
 * site_ and parent_ before using them, so an element that is half built or detached stays quiet.
 * Changes to size or visibility go up to the parent frame's Layout, while mouse actions on
 * simulated window parts go to the site.
 */
#include "skin/elements/CSkinElementBase.h"

#include "platform/Text.h"
#include "skin/elements/CSkinElements.h"
#include "skin/elements/CSkinFrame.h"
#include "skin/elements/CSkinRect.h"
#include "skin/resources/CSkinMenu.h"
#include "skin/resources/SkinValues.h"

#include <array>

namespace tn::skin {

using com::ComPtr;

namespace {

struct CodeName {
    std::string_view name;
    int code;
};
// The count is written out by hand. More rows than 17 won't compile; a count above the number of
// rows would leave entries with an empty name and code 0, which an empty keyword would match.
constexpr std::array<CodeName, 17> kCodes{{
    {"HTCAPTION", HTCAPTION},        {"HTSYSMENU", HTSYSMENU},     {"HTSIZE", HTSIZE},
    {"HTMENU", HTMENU},              {"HTMINBUTTON", HTMINBUTTON}, {"HTMAXBUTTON", HTMAXBUTTON},
    {"HTLEFT", HTLEFT},              {"HTRIGHT", HTRIGHT},         {"HTTOP", HTTOP},
    {"HTTOPLEFT", HTTOPLEFT},        {"HTTOPRIGHT", HTTOPRIGHT},   {"HTBOTTOM", HTBOTTOM},
    {"HTBOTTOMLEFT", HTBOTTOMLEFT},  {"HTBOTTOMRIGHT", HTBOTTOMRIGHT}, {"HTCLOSE", HTCLOSE},
    {"HTHELP", HTHELP},              {"HTRESTOREBUTTON", HTRESTOREBUTTON},
}};

// A boolean attribute into `flag`, kept when it does not convert.
void ReadFlag(const platform::xml::Node& node, std::string_view name, bool& flag)
{
    if (std::optional<bool> v = ValueBool(AttributeValue(node, name)))
        flag = *v;
}

// Opposite edges and opposite corners share a cursor. HTCAPTION falls to the default arrow
// although IsSizingCode counts it as a sizing code.
Qt::CursorShape SizingCursor(int code)
{
    switch (code) {
    case HTSIZE: return Qt::SizeAllCursor;
    case HTLEFT:
    case HTRIGHT: return Qt::SizeHorCursor;
    case HTTOP:
    case HTBOTTOM: return Qt::SizeVerCursor;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return Qt::SizeFDiagCursor;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

}  // namespace

// Compares without regard to case for a to z only: "htLeft" is raised to "HTLEFT" letter by letter
// and gives 10. Blanks are not skipped, so callers trim the text first.
std::optional<int> SimulatedCodeOf(std::u16string_view keyword)
{
    for (const CodeName& c : kCodes) {
        // Equal lengths also keep c.name[i] in range in the loop below.
        if (keyword.size() != c.name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < keyword.size() && same; ++i) {
            char16_t k = keyword[i];
            if (k >= u'a' && k <= u'z')
                k = char16_t(k - u'a' + u'A');
            same = k == char16_t(c.name[i]);
        }
        if (same)
            return c.code;
    }
    return std::nullopt;
}

// Relies on the enum values from HTLEFT (10) to HTBOTTOMRIGHT (17) being consecutive. HTMAXBUTTON
// (9) and HTCLOSE (20) fall outside.
bool IsSizingCode(int code) { return code == HTCAPTION || code == HTSIZE || (code >= HTLEFT && code <= HTBOTTOMRIGHT); }

CSkinElementBase::~CSkinElementBase() = default;

// ---- virtual operations -------------------------------------------------------------------

void CSkinElementBase::GetSizeConstraints(int32_t* minW, int32_t* maxW, int32_t* minH, int32_t* maxH, bool pinFixed)
{
    width_.GetConstraints(minW, maxW, pinFixed);
    height_.GetConstraints(minH, maxH, pinFixed);
}

// The base has no attributes of its own beyond those Init reads, so it accepts every node.
bool CSkinElementBase::ParseXml(const platform::xml::Node&) { return true; }

// Only records the rectangle; the repaint flag is ignored here.
void CSkinElementBase::MoveElement(const QRect& rect, bool) { rect_ = rect; }

bool CSkinElementBase::CreateElementWindow(ISkinSite* site)
{
    // A plain pointer without a reference. DestroyElementWindow must clear it before the site goes
    // away.
    site_ = site;
    return true;
}

void CSkinElementBase::Invalidate()
{
    // Hidden elements are skipped, including those inside a hidden frame, because IsShown checks
    // the whole parent chain.
    if (initialised_ && site_ && IsShown())
        site_->InvalidateRect(GetElementRect());
}

void CSkinElementBase::PaintElement(QPainter&, const QRect*) {}
void CSkinElementBase::PaintBackground(QPainter&) {}

CSkinElementBase* CSkinElementBase::HitTest(QPoint point)
{
    // A disabled element is not hit at all, so it doesn't become the target of the mouse.
    return IsEnabled() && IsVisible() && GetElementRect().contains(point) ? this : nullptr;
}

void CSkinElementBase::EnableByCode(int code, bool enable)
{
    // HTNOWHERE is the code of elements that simulate nothing, so passing it would match all of
    // those.
    if (code_ == code)
        SetEnabled(enable);
}

void CSkinElementBase::ShowByCode(int code, bool show)
{
    if (code_ == code)
        SetVisible(show);
}

void CSkinElementBase::OnLButtonDblClk(QPoint point)
{
    if (IsEnabled()) {
        // A caption toggles between maximised and restored when the window has a maximise button.
        // Otherwise the second press of a double click counts as an ordinary press.
        if (site_ && site_->HasMaxButton() && code_ == HTCAPTION) {
            site_->IsMaximized() ? site_->Restore() : site_->Maximize();
        } else {
            OnMouseDown(point);
        }
    }
    // Set in every case, so the release that follows can count as a click; OnMouseUp checks again
    // whether the element is enabled and visible.
    pressed_ = true;
}

void CSkinElementBase::OnMouseDown(QPoint point)
{
    // The point is relative to the element and the site wants client coordinates: an element at
    // (100, 20) pressed at (5, 3) reports (105, 23). A maximised window is not moved or sized this
    // way.
    if (IsEnabled() && IsSizingCode(code_) && site_ && !site_->IsMaximized())
        site_->NcButton(NcMouse::LeftDown, code_, GetElementRect().topLeft() + point);
    pressed_ = true;
}

void CSkinElementBase::OnMouseUp(QPoint)
{
    // The press is read and cleared before OnClick runs. The click may destroy this element, so no
    // member may be touched after that call.
    const bool click = pressed_ && IsEnabled() && IsVisible();
    pressed_ = false;
    if (click)
        OnClick();
}

void CSkinElementBase::OnClick()
{
    if (!IsEnabled() || !site_)
        return;
    // The click event may close the window or drop this element: hold it.
    ComPtr<ISkinElement> hold(own_);
    // A local copy for the window commands below, since any of them may lead to
    // DestroyElementWindow, which clears site_.
    ISkinSite* site = site_;
    switch (code_) {
    case HTMINBUTTON: site->Minimize(); break;
    // This code only maximises. Going back is the job of HTRESTOREBUTTON, so one button doesn't
    // toggle.
    case HTMAXBUTTON:
        if (!site->IsMaximized())
            site->Maximize();
        break;
    case HTCLOSE: site->PostClose(); break;
    case HTRESTOREBUTTON:
        if (site->IsMaximized())
            site->Restore();
        break;
    default: break;
    }
    // Read again from the member: if the command above detached the element, the click is not
    // reported.
    if (site_)
        site_->ElementClick(this);
}

void CSkinElementBase::OnRButtonDown(QPoint point)
{
    if (IsEnabled() && IsSizingCode(code_) && site_ && !site_->IsMaximized())
        site_->NcButton(NcMouse::RightDown, code_, GetElementRect().topLeft() + point);
}

void CSkinElementBase::OnRButtonUp(QPoint point)
{
    if (!IsEnabled())
        return;
    // Sizing parts pass the button to the window and return even when it is maximised, so their
    // contextMenu value is not used here.
    if (IsSizingCode(code_)) {
        if (site_ && !site_->IsMaximized())
            site_->NcButton(NcMouse::RightUp, code_, GetElementRect().topLeft() + point);
        return;
    }
    // The element's own menu, at the cursor.
    ComPtr<CSkinMenu> menu;
    // Only a text value names a menu. The name is looked up as UTF-8, and text that can't be
    // converted is looked up as an empty name.
    if (site_ && resources_ && contextMenu_.vt() == com::VT_BSTR &&
        resources_->FindMenu(platform::utf16ToUtf8(contextMenu_.bstrVal()).value_or(std::string()), menu))
        menu->ShowMenu(Variant::missing(), Variant::missing());
}

void CSkinElementBase::OnMouseMove(QPoint) {}

void CSkinElementBase::OnMouseEnter(QPoint)
{
    // A press doesn't survive leaving and coming back, so dragging out and in again before the
    // release is no click.
    pressed_ = false;
    if (!IsEnabled() || !site_)
        return;
    // The element's own cursor wins, then the sizing shape for its code. In a maximised window,
    // where sizing is off, the arrow stays.
    QCursor cursor(Qt::ArrowCursor);
    if (cursorObject_)
        cursor = cursorObject_->Cursor();
    else if (!site_->IsMaximized())
        cursor = QCursor(SizingCursor(code_));
    site_->SetSkinCursor(cursor);
}

void CSkinElementBase::OnMouseLeave(QPoint)
{
    pressed_ = false;
    // Outside the client area the cursor is left alone.
    if (site_ && site_->CursorInClient())
        site_->SetSkinCursor(QCursor(Qt::ArrowCursor));
}

void CSkinElementBase::OnCaptureLost() {}

void CSkinElementBase::DestroyElementWindow()
{
    // The raw pointer is valid only while parentRef_ holds the frame, so both go together. Once
    // the links are null, Invalidate and RequestParentLayout do nothing.
    parent_ = nullptr;
    // The parent may hold the last reference to nothing but us: drop it last.
    ComPtr<ISkinElement> parent = std::move(parentRef_);
    resources_ = nullptr;
    site_ = nullptr;
}

void CSkinElementBase::OnElementTimer(uint32_t) {}

// The index counts matches across the whole search. With index 2, the first match lowers it to 1,
// the second to 0, and the third is returned. The returned pointer carries no added reference.
ISkinElement* CSkinElementBase::FindByName(const BStr& name, int32_t& index)
{
    if (!NameIs(name))
        return nullptr;
    if (index == 0)
        return own_;
    --index;
    return nullptr;
}

void CSkinElementBase::CollectByName(const BStr& name, CSkinElements& collection)
{
    if (NameIs(name))
        collection.Append(own_);
}

void CSkinElementBase::ShowElementWindow(bool) {}

void CSkinElementBase::SetVisible(bool show)
{
    bool invalidated = false;
    // Tests the parent's state and not IsShown(), because visible_ still has the old value here.
    // Inside a hidden frame nothing on screen changes, so no area is marked.
    if (show != visible_ && (!parent_ || parent_->IsShown())) {
        // Its old area: what was drawn there, or what it will cover.
        if (initialised_ && site_)
            site_->InvalidateRect(GetElementRect());
        invalidated = true;
    }
    visible_ = show;
    // Layout runs even when the flag didn't change. The parent is held so that it outlives the
    // calls made on it.
    if (initialised_ && parent_) {
        ComPtr<ISkinElement> hold(parent_->Own());
        if (parent_->Layout(true))
            parent_->Invalidate();
    }
    // Something else may now lie under a mouse that hasn't moved. The site is tested again because
    // the layout ran in between.
    if (invalidated && site_)
        site_->RecheckHover();
}

void CSkinElementBase::SetCursor(const Variant& value)
{
    // The old object goes first, so a value that is not a text, or has no resources to look in,
    // leaves none and OnMouseEnter uses the default shapes. The site's cursor is not updated here
    // but on the next enter.
    cursorObject_ = nullptr;
    cursor_ = value;
    if (value.vt() == com::VT_BSTR && resources_)
        resources_->GetCursor(value, cursorObject_);
}

void CSkinElementBase::SetElementFont(CSkinFontResource*) { Invalidate(); }

// ---- creation and state --------------------------------------------------------------------

bool CSkinElementBase::Init(const platform::xml::Node& node, CSkinResources* resources, CSkinFrame* parent)
{
    // These links come first because SetCursor and ResolveFont below need the resources, and the
    // font may come from the parent.
    resources_ = resources;
    parent_ = parent;
    parentRef_ = parent ? parent->Own() : nullptr;

    name_ = AttributeValue(node, "name");
    // The result is ignored, so a bad size in the description doesn't fail creation, whereas
    // PutSize reports E_INVALIDARG.
    width_.ParseSizeValue(AttributeValue(node, "width"), false);
    width_.SetMinSize(AttributeValue(node, "minWidth"));
    width_.SetMaxSize(AttributeValue(node, "maxWidth"));
    height_.ParseSizeValue(AttributeValue(node, "height"), false);
    height_.SetMinSize(AttributeValue(node, "minHeight"));
    height_.SetMaxSize(AttributeValue(node, "maxHeight"));
    const Variant nc = AttributeValue(node, "simulateNC");
    // An unknown keyword loads as HTNOWHERE, while PutSimulateNC refuses it. The raw value is kept
    // either way for reading back.
    code_ = nc.vt() == com::VT_BSTR ? SimulatedCodeOf(TrimBlanks(nc.bstrVal())).value_or(HTNOWHERE) : HTNOWHERE;
    simulateNCValue_ = nc;
    ReadFlag(node, "enabled", enabled_);
    ReadFlag(node, "visible", visible_);
    ReadFlag(node, "border", border_);
    ReadFlag(node, "clientEdge", clientEdge_);
    SetCursor(AttributeValue(node, "cursor"));
    contextMenu_ = AttributeValue(node, "contextMenu");
    fontFace_ = AttributeValue(node, "fontFace");
    fontSize_ = AttributeValue(node, "fontSize");
    fontBold_ = AttributeValue(node, "fontBold");
    fontItalic_ = AttributeValue(node, "fontItalic");
    fontStrikethru_ = AttributeValue(node, "fontStrikethru");
    fontUnderline_ = AttributeValue(node, "fontUnderline");
    font_ = AttributeValue(node, "font");
    // Called once, after all the font fields are in place, and before ParseXml so the element type
    // can already use the font.
    ResolveFont();
    if (!ParseXml(node))
        return false;
    // Set last: until now the setters and helpers used during loading ask for no layout or redraw.
    initialised_ = true;
    return true;
}

// Walks up to the top frame; one hidden ancestor is enough to hide the element.
bool CSkinElementBase::IsShown() const
{
    for (const CSkinElementBase* e = this; e; e = e->parent_) {
        if (!e->IsVisible())
            return false;
    }
    return true;
}

void CSkinElementBase::RequestParentLayout()
{
    if (initialised_ && parent_) {
        ComPtr<ISkinElement> hold(parent_->Own());
        // Layout's result decides whether the frame is redrawn.
        if (parent_->Layout(true))
            parent_->Invalidate();
    }
}

void CSkinElementBase::ResolveFont()
{
    // Moving the font out leaves fontObject_ empty, so without resources the element ends up with
    // no font.
    ComPtr<CSkinFontResource> previous = std::move(fontObject_);
    if (!resources_)
        return;
    ComPtr<CSkinFontResource> base;
    // A named font is the starting point; without one the parent's font is inherited, and the
    // single attributes are applied on top.
    if (font_.vt() == com::VT_BSTR)
        resources_->GetFont(font_, base);
    else if (parent_)
        base = parent_->FontObject();
    const FontAttributes attributes{fontFace_, fontSize_, fontBold_, fontItalic_, fontStrikethru_, fontUnderline_};
    // BuildFont gets the previous font in the result slot. If it fails, the unmodified base font
    // is used, which may be null.
    ComPtr<CSkinFontResource> result = previous;
    if (com::FAILED(resources_->BuildFont(base.get(), attributes, result)))
        result = base;
    fontObject_ = result;
    // Compares identity, not content. `previous` still holds its reference, so a new font can't
    // reuse its address and look unchanged.
    if (fontObject_.get() != previous.get())
        SetElementFont(fontObject_.get());
}

// A negative length means a share of the free space: (-1, 20) gives width weight 1 and height
// fixed at 20.
void CSkinElementBase::SetDefaultSize(int32_t width, int32_t height, bool relayout)
{
    for (auto [axis, length] : {std::pair{&width_, width}, std::pair{&height_, height}}) {
        axis->defaultMode = length < 0 ? SizeMode::Weight : SizeMode::Fixed;
        axis->defaultValue = length < 0 ? 1 : length;
    }
    // When both axes have a size of their own the defaults have no effect, so no layout is needed.
    if (relayout && initialised_ && !(width_.mode != SizeMode::Unset && height_.mode != SizeMode::Unset))
        RequestParentLayout();
}

// The comparison is exact, and an element whose name is not a text matches nothing.
bool CSkinElementBase::NameIs(const BStr& name) const
{
    return name_.vt() == com::VT_BSTR && name_.bstrVal() == name;
}

// ---- ISkinElement ----------------------------------------------------------------------------

HRESULT CSkinElementBase::GetParent(IDispatch** out)
{
    if (!out)
        return com::E_POINTER;
    *out = parent_ ? static_cast<IDispatch*>(parent_->Own()) : nullptr;
    // The caller receives its own reference and must release it; an element without a parent gives
    // null with S_OK.
    if (*out)
        (*out)->AddRef();
    return com::S_OK;
}

HRESULT CSkinElementBase::GetCopy(const Variant& field, Variant* out)
{
    if (!out)
        return com::E_POINTER;
    *out = field;
    return com::S_OK;
}

HRESULT CSkinElementBase::PutSize(SizeConstraint& axis, const Variant& value)
{
    // Remembered so that setting the same size again causes no layout.
    const SizeMode oldMode = axis.mode;
    const int32_t oldValue = axis.value;
    if (!axis.ParseSizeValue(value, true))
        return com::E_INVALIDARG;
    if (axis.mode != oldMode || axis.value != oldValue)
        RequestParentLayout();
    return com::S_OK;
}

HRESULT CSkinElementBase::PutBound(SizeConstraint& axis, const Variant& value, bool isMin)
{
    const bool changed = isMin ? axis.SetMinSize(value) : axis.SetMaxSize(value);
    if (changed) {
        RequestParentLayout();
        return com::S_OK;
    }
    // The size stayed: lay out only when the rectangle now breaks a bound.
    const QRect r = GetElementRect();
    // With a maximum of 100, a width of 120 breaks the bound and asks for a layout, while 80
    // doesn't. A length equal to the bound is allowed.
    auto breaks = [](const SizeConstraint& a, int length) {
        return (a.HasMin() && length < a.min.i4Val()) || (a.HasMax() && length > a.max.i4Val());
    };
    if (breaks(width_, r.width()) || breaks(height_, r.height()))
        RequestParentLayout();
    return com::S_OK;
}

HRESULT CSkinElementBase::PutSimulateNC(const Variant& value)
{
    // Any value that is not a text switches the simulated part off.
    if (value.vt() != com::VT_BSTR) {
        code_ = HTNOWHERE;
        simulateNCValue_ = value;
        return com::S_OK;
    }
    std::optional<int> code = SimulatedCodeOf(TrimBlanks(value.bstrVal()));
    // Returns before anything is stored, so a bad keyword leaves the old code and value in force.
    if (!code)
        return com::E_INVALIDARG;
    code_ = *code;
    // Read back as given, so a script sees what it set.
    simulateNCValue_ = value;
    return com::S_OK;
}

HRESULT CSkinElementBase::PutFontField(Variant& field, const Variant& value)
{
    // Stored first, because ResolveFont reads the fields. A font that can't be built is not
    // reported; the fallback there applies.
    field = value;
    ResolveFont();
    return com::S_OK;
}

// Unlike the other font getters, this gives a plain boolean: a value that doesn't convert reads as
// false.
HRESULT CSkinElementBase::GetFontFlag(const Variant& field, Variant* out)
{
    if (!out)
        return com::E_POINTER;
    *out = Variant::boolean(ValueBool(field).value_or(false));
    return com::S_OK;
}

HRESULT CSkinElementBase::GetElementRectObject(IDispatch** out)
{
    // The rectangle object is made from the current position, and detach hands its reference to
    // the caller.
    if (!out)
        return com::E_POINTER;
    *out = CSkinRect::Make(GetElementRect()).detach();
    return com::S_OK;
}

}  // namespace tn::skin
