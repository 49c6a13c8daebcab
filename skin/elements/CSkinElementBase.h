#pragma once
// The base every skin element carries: the common attributes of the skin description, the
// size constraints the frame layout works with, the simulated non-client part (an element that
// acts as a caption, a border, a close button), the default mouse behaviour, the element's
// font and cursor, and its links to the parent frame, the resources and the window (a site).
// The window and the frames talk to elements only through its virtual operations.
//
// SkinElementImpl<Itf> gives an element class the ISkinElement members every element
// interface starts with. Elements belong to the skin window's thread.

#include "platform/xml/Xml.h"
#include "skin/elements/SizeConstraint.h"
#include "skin/elements/SkinSite.h"
#include "skin/include/TavenoraSkin.h"
#include "skin/resources/CSkinNamedResource.h"
#include "skin/resources/CSkinResources.h"

#include <QRect>

#include <optional>
#include <string_view>

class QPainter;

namespace tn::skin {

class CSkinElements;
class CSkinFrame;

// The non-client parts an element may simulate (hit codes), and the restore button.
enum SimulatedCode : int {
    HTNOWHERE = 0,
    HTCAPTION = 2,
    HTSYSMENU = 3,
    HTSIZE = 4,
    HTMENU = 5,
    HTMINBUTTON = 8,
    HTMAXBUTTON = 9,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
    HTCLOSE = 20,
    HTHELP = 21,
    HTRESTOREBUTTON = 10000,
};

// The code of a keyword ("HTCAPTION", any case); nullopt for other text.
std::optional<int> SimulatedCodeOf(std::u16string_view keyword);
// Whether the code moves or sizes the window.
bool IsSizingCode(int code);

class CSkinElementBase {
public:
    explicit CSkinElementBase(ISkinElement* own) : own_(own) {}
    virtual ~CSkinElementBase();
    CSkinElementBase(const CSkinElementBase&) = delete;
    CSkinElementBase& operator=(const CSkinElementBase&) = delete;

    // ---- virtual operations
    virtual void GetSizeConstraints(int32_t* minW, int32_t* maxW, int32_t* minH, int32_t* maxH, bool pinFixed);
    // The type's own attributes and children; false fails the element's creation.
    virtual bool ParseXml(const platform::xml::Node& node);
    virtual void MoveElement(const QRect& rect, bool repaint);
    virtual bool CreateElementWindow(ISkinSite* site);
    virtual void Invalidate();
    // Draws into the window's picture (client coordinates); clip null: everything.
    virtual void PaintElement(QPainter& painter, const QRect* clip);
    virtual void PaintBackground(QPainter& painter);
    // The element at a client point.
    virtual CSkinElementBase* HitTest(QPoint point);
    virtual void EnableByCode(int code, bool enable);
    virtual void ShowByCode(int code, bool show);
    // Mouse points are relative to the element's rectangle.
    virtual void OnLButtonDblClk(QPoint point);
    virtual void OnMouseDown(QPoint point);
    virtual void OnMouseUp(QPoint point);
    virtual void OnRButtonDown(QPoint point);
    virtual void OnRButtonUp(QPoint point);
    virtual void OnClick();
    virtual void OnMouseMove(QPoint point);
    virtual void OnMouseEnter(QPoint point);
    virtual void OnMouseLeave(QPoint point);
    virtual void OnCaptureLost();
    // Detaches from the window, the parent and the resources.
    virtual void DestroyElementWindow();
    virtual void OnElementTimer(uint32_t id);
    // The index-th element of that name below (and including) this one; counts *index down.
    virtual ISkinElement* FindByName(const BStr& name, int32_t& index);
    virtual void CollectByName(const BStr& name, CSkinElements& collection);
    virtual QRect GetElementRect() const { return rect_; }
    virtual void ShowElementWindow(bool show);
    virtual bool IsVisible() const { return visible_; }
    virtual void SetVisible(bool show);
    virtual bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool enable) { enabled_ = enable; }
    virtual bool GetBorder() const { return border_; }
    virtual void SetBorder(bool border) { border_ = border; }
    virtual bool GetClientEdge() const { return clientEdge_; }
    virtual void SetClientEdge(bool edge) { clientEdge_ = edge; }
    virtual void SetCursor(const Variant& value);
    virtual void SetElementFont(CSkinFontResource* font);

    // ---- creation and state
    // Reads the common attributes, the font, then ParseXml. False (uninitialised) when
    // ParseXml fails.
    bool Init(const platform::xml::Node& node, CSkinResources* resources, CSkinFrame* parent);
    bool IsShown() const;
    void RequestParentLayout();
    void ResolveFont();
    void SetDefaultSize(int32_t width, int32_t height, bool relayout);

    ISkinElement* Own() const { return own_; }
    CSkinFrame* Parent() const { return parent_; }
    CSkinResources* Resources() const { return resources_.get(); }
    ISkinSite* Site() const { return site_; }
    CSkinFontResource* FontObject() const { return fontObject_.get(); }
    CSkinCursorResource* CursorObject() const { return cursorObject_.get(); }
    SizeConstraint& Width() { return width_; }
    SizeConstraint& Height() { return height_; }
    const SizeConstraint& Width() const { return width_; }
    const SizeConstraint& Height() const { return height_; }
    int Code() const { return code_; }
    bool Initialised() const { return initialised_; }
    bool Pressed() const { return pressed_; }
    const Variant& NameValue() const { return name_; }
    // Whether the name is a text equal to `name`.
    bool NameIs(const BStr& name) const;
    // The tooltip the window shows while the mouse rests on the element (empty: none). The
    // element types with a `tooltip` attribute set it.
    const BStr& ToolTipText() const { return toolTip_; }
    // The `contextMenu` value: a menu name when it is a text.
    const Variant& ContextMenuValue() const { return contextMenu_; }
    void SetToolTipText(BStr text) { toolTip_ = std::move(text); }

    // ---- the members of ISkinElement
    HRESULT GetParent(IDispatch** out);
    HRESULT GetCopy(const Variant& field, Variant* out);
    HRESULT PutSize(SizeConstraint& axis, const Variant& value);
    HRESULT PutBound(SizeConstraint& axis, const Variant& value, bool isMin);
    HRESULT GetSimulateNC(Variant* out) { return GetCopy(simulateNCValue_, out); }
    HRESULT PutSimulateNC(const Variant& value);
    HRESULT PutFontField(Variant& field, const Variant& value);
    HRESULT GetFontFlag(const Variant& field, Variant* out);
    HRESULT GetElementRectObject(IDispatch** out);

    Variant name_, simulateNCValue_, font_, fontFace_, fontSize_, fontBold_, fontItalic_, fontStrikethru_,
        fontUnderline_, cursor_, contextMenu_;

protected:
    // Calls the window when attached.
    ISkinSite* LiveSite() const { return site_; }

    ISkinElement* own_;
    SizeConstraint width_, height_;
    com::ComPtr<CSkinResources> resources_;
    CSkinFrame* parent_ = nullptr;
    com::ComPtr<ISkinElement> parentRef_;
    com::ComPtr<CSkinFontResource> fontObject_;
    com::ComPtr<CSkinCursorResource> cursorObject_;
    bool enabled_ = true;
    bool visible_ = true;
    bool border_ = false;
    bool clientEdge_ = false;
    int code_ = HTNOWHERE;
    ISkinSite* site_ = nullptr;
    BStr toolTip_;
    bool pressed_ = false;
    bool initialised_ = false;
    QRect rect_;
};

// The ISkinElement members of an element class whose interface is Itf, on the element base
// Base (CSkinElementBase or its windowed variant).
template <class Itf, class Base = CSkinElementBase>
class SkinElementImpl : public com::DispatchImpl<Itf>, public Base {
public:
    using Base::font_, Base::fontFace_, Base::fontSize_, Base::fontBold_, Base::fontItalic_, Base::fontStrikethru_,
        Base::fontUnderline_, Base::cursor_, Base::contextMenu_, Base::name_, Base::width_, Base::height_;
    using Base::GetCopy, Base::PutSize, Base::PutBound, Base::IsEnabled, Base::SetEnabled, Base::IsVisible,
        Base::SetVisible, Base::GetSimulateNC, Base::PutSimulateNC, Base::PutFontField, Base::GetFontFlag,
        Base::GetBorder, Base::SetBorder, Base::GetClientEdge, Base::SetClientEdge, Base::SetCursor,
        Base::GetElementRectObject;
    SkinElementImpl() : Base(static_cast<ISkinElement*>(static_cast<Itf*>(this))) {}

    HRESULT get_parent(IDispatch** out) override { return this->GetParent(out); }
    HRESULT get_name(Variant* out) override { return this->GetCopy(name_, out); }
    HRESULT get_width(Variant* out) override { return GetCopy(width_.raw, out); }
    HRESULT put_width(const Variant& v) override { return PutSize(width_, v); }
    HRESULT get_height(Variant* out) override { return GetCopy(height_.raw, out); }
    HRESULT put_height(const Variant& v) override { return PutSize(height_, v); }
    HRESULT get_enabled(VARIANT_BOOL* out) override { return Flag(IsEnabled(), out); }
    HRESULT put_enabled(VARIANT_BOOL v) override { return SetEnabled(v != 0), com::S_OK; }
    HRESULT get_visible(VARIANT_BOOL* out) override { return Flag(IsVisible(), out); }
    HRESULT put_visible(VARIANT_BOOL v) override { return SetVisible(v != 0), com::S_OK; }
    HRESULT get_simulateNC(Variant* out) override { return GetSimulateNC(out); }
    HRESULT put_simulateNC(const Variant& v) override { return PutSimulateNC(v); }
    HRESULT get_font(Variant* out) override { return GetCopy(font_, out); }
    HRESULT put_font(const Variant& v) override { return PutFontField(font_, v); }
    HRESULT get_fontFace(Variant* out) override { return GetCopy(fontFace_, out); }
    HRESULT put_fontFace(const Variant& v) override { return PutFontField(fontFace_, v); }
    HRESULT get_fontSize(Variant* out) override { return GetCopy(fontSize_, out); }
    HRESULT put_fontSize(const Variant& v) override { return PutFontField(fontSize_, v); }
    HRESULT get_fontBold(Variant* out) override { return GetFontFlag(fontBold_, out); }
    HRESULT put_fontBold(const Variant& v) override { return PutFontField(fontBold_, v); }
    HRESULT get_fontItalic(Variant* out) override { return GetFontFlag(fontItalic_, out); }
    HRESULT put_fontItalic(const Variant& v) override { return PutFontField(fontItalic_, v); }
    HRESULT get_fontStrikeThru(Variant* out) override { return GetFontFlag(fontStrikethru_, out); }
    HRESULT put_fontStrikeThru(const Variant& v) override { return PutFontField(fontStrikethru_, v); }
    HRESULT get_fontUnderline(Variant* out) override { return GetFontFlag(fontUnderline_, out); }
    HRESULT put_fontUnderline(const Variant& v) override { return PutFontField(fontUnderline_, v); }
    HRESULT get_border(VARIANT_BOOL* out) override { return Flag(GetBorder(), out); }
    HRESULT put_border(VARIANT_BOOL v) override { return SetBorder(v != 0), com::S_OK; }
    HRESULT get_clientEdge(VARIANT_BOOL* out) override { return Flag(GetClientEdge(), out); }
    HRESULT put_clientEdge(VARIANT_BOOL v) override { return SetClientEdge(v != 0), com::S_OK; }
    HRESULT get_cursor(Variant* out) override { return GetCopy(cursor_, out); }
    HRESULT put_cursor(const Variant& v) override { return SetCursor(v), com::S_OK; }
    HRESULT get_minWidth(Variant* out) override { return GetCopy(width_.min, out); }
    HRESULT put_minWidth(const Variant& v) override { return PutBound(width_, v, true); }
    HRESULT get_minHeight(Variant* out) override { return GetCopy(height_.min, out); }
    HRESULT put_minHeight(const Variant& v) override { return PutBound(height_, v, true); }
    HRESULT get_maxWidth(Variant* out) override { return GetCopy(width_.max, out); }
    HRESULT put_maxWidth(const Variant& v) override { return PutBound(width_, v, false); }
    HRESULT get_maxHeight(Variant* out) override { return GetCopy(height_.max, out); }
    HRESULT put_maxHeight(const Variant& v) override { return PutBound(height_, v, false); }
    HRESULT get_contextMenu(Variant* out) override { return GetCopy(contextMenu_, out); }
    HRESULT put_contextMenu(const Variant& v) override { return contextMenu_ = v, com::S_OK; }
    HRESULT get_elementRect(IDispatch** out) override { return GetElementRectObject(out); }

protected:
    static HRESULT Flag(bool value, VARIANT_BOOL* out)
    {
        if (!out)
            return com::E_POINTER;
        *out = value ? com::VARIANT_TRUE : com::VARIANT_FALSE;
        return com::S_OK;
    }
};

}  // namespace tn::skin
