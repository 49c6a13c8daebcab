#pragma once
// The list box element ("listbox"): a list of text items (a QListWidget that scrolls by whole
// items). Owner-drawn, it paints each item in the skin's colours and fonts: a lighter band under
// the mouse, up to three hot items a script marks, the selection on top. A skin scroll bar may
// drive its scrolling instead of the system's bar; the two are kept in step both ways, and the
// bar never holds the list box alive nor reaches it once it is gone.

#include "platform/com/Events.h"
#include "skin/elements/CSkinWindowedElement.h"
#include "skin/resources/SkinValues.h"

class QMouseEvent;
class QListWidget;
class QPainter;
class QStyleOptionViewItem;

namespace tn::skin {

const com::CoClassInfo& SkinListBoxClass();

// List box style bits (the system's values).
inline constexpr uint32_t kLbsNotify = 0x1;
inline constexpr uint32_t kLbsOwnerDrawFixed = 0x10;
inline constexpr uint32_t kLbsOwnerDrawVariable = 0x20;
inline constexpr uint32_t kLbsHasStrings = 0x40;

// Each of red, green and blue moved the share x of the way to 255 (truncated), for
// 0 < x <= 1; any other x leaves the colour as it is.
COLORREF LightenColor(double x, COLORREF c);

class CSkinListBox final
    : public com::ComObject<CSkinListBox, SkinElementImpl<ISkinListBox, CSkinWindowedBase>,
                            com::ConnectionPointContainerImpl, com::ProvideClassInfo2Impl<&SkinListBoxClass>,
                            com::SupportErrorInfoImpl<ISkinListBox>> {
public:
    static constexpr COLORREF kDefaultBack = 0xE3CDA1;
    static constexpr COLORREF kDefaultText = 0;
    static constexpr COLORREF kDefaultSelect = 0xC39235;
    static constexpr COLORREF kDefaultSelectText = 0x009696;
    static constexpr COLORREF kDefaultHot = 0xC39235;
    static constexpr COLORREF kDefaultHotText = 0x009696;

    CSkinListBox();
    ~CSkinListBox() override;

    // ---- operations of the element base
    bool ParseXml(const platform::xml::Node& node) override;
    bool GetCreateParams(BStr& text, uint32_t& style, uint32_t& exStyle) override;
    QWidget* MakeControl(QWidget* parent, const QString& text, uint32_t style) override;
    void ControlGoing() override;
    void DestroyElementWindow() override;
    const com::ConnectionPoint& EventPoint() const override { return events_; }

    // ---- ISkinListBox
    HRESULT InsertString(const BStrArg& item, const Variant& index, int32_t* out) override;
    HRESULT DeleteString(int32_t index) override;
    HRESULT get_selectedIndex(int32_t* out) override;
    HRESULT put_selectedIndex(int32_t value) override;
    HRESULT ResetContent() override;
    HRESULT AddString(const BStrArg& item, int32_t* out) override;
    // 1, not VARIANT_TRUE: the bit itself.
    HRESULT get_ownerDraw(VARIANT_BOOL* out) override { return GetDrawBit(kLbsOwnerDrawFixed, VARIANT_BOOL(1), out); }
    HRESULT put_ownerDraw(VARIANT_BOOL value) override { return PutDrawBit(kLbsOwnerDrawFixed, value); }
    HRESULT get_measureItem(VARIANT_BOOL* out) override
    {
        return GetDrawBit(kLbsOwnerDrawVariable, com::VARIANT_TRUE, out);
    }
    HRESULT put_measureItem(VARIANT_BOOL value) override { return PutDrawBit(kLbsOwnerDrawVariable, value); }
    HRESULT get_bgcolor(Variant* out) override { return GetCopy(bgcolorValue_, out); }
    HRESULT put_bgcolor(const Variant& value) override { return PutColour(bgcolorValue_, back_, kDefaultBack, value); }
    HRESULT get_selectItemColor(Variant* out) override { return GetCopy(selectValue_, out); }
    HRESULT put_selectItemColor(const Variant& value) override
    {
        return PutColour(selectValue_, select_, kDefaultSelect, value);
    }
    HRESULT get_textColor(Variant* out) override { return GetCopy(textValue_, out); }
    HRESULT put_textColor(const Variant& value) override { return PutColour(textValue_, text_, kDefaultText, value); }
    HRESULT get_hotItemTextColor(Variant* out) override { return GetCopy(hotTextValue_, out); }
    HRESULT put_hotItemTextColor(const Variant& value) override
    {
        return PutColour(hotTextValue_, hotText_, kDefaultHotText, value);
    }
    HRESULT get_bgImage(Variant* out) override { return GetCopy(bgImageValue_, out); }
    HRESULT put_bgImage(const Variant& value) override;
    HRESULT get_align(Variant* out) override { return GetCopy(alignValue_, out); }
    HRESULT put_align(const Variant& value) override;
    HRESULT get_itemHeight(int32_t* out) override;
    HRESULT put_itemHeight(int32_t value) override { return itemHeight_ = value, com::S_OK; }
    HRESULT get_selectItemFont(Variant* out) override { return GetCopy(selectFontValue_, out); }
    HRESULT put_selectItemFont(const Variant& value) override { return PutFont(selectFontValue_, selectFont_, value); }
    HRESULT get_hideSystemscroll(VARIANT_BOOL* out) override;
    HRESULT put_hideSystemscroll(VARIANT_BOOL value) override;
    HRESULT SetVScroll(IDispatch* scroll) override;
    HRESULT get_selectItemTextColor(Variant* out) override { return GetCopy(selectTextValue_, out); }
    HRESULT put_selectItemTextColor(const Variant& value) override
    {
        return PutColour(selectTextValue_, selectText_, kDefaultSelectText, value);
    }
    HRESULT get_hotItemFont(Variant* out) override { return GetCopy(hotFontValue_, out); }
    HRESULT put_hotItemFont(const Variant& value) override { return PutFont(hotFontValue_, hotFont_, value); }
    HRESULT get_hotItemColor(Variant* out) override { return GetCopy(hotValue_, out); }
    HRESULT put_hotItemColor(const Variant& value) override { return PutColour(hotValue_, hot_, kDefaultHot, value); }
    HRESULT get_hotItem(int32_t* out) override { return Number(hotItem_[0], out); }
    HRESULT put_hotItem(int32_t value) override { return PutHot(0, value); }
    HRESULT get_moveSelectItemCenter(VARIANT_BOOL* out) override;
    HRESULT put_moveSelectItemCenter(VARIANT_BOOL value) override { return centre_ = value != 0, com::S_OK; }
    HRESULT get_hotItem2(int32_t* out) override { return Number(hotItem_[1], out); }
    HRESULT put_hotItem2(int32_t value) override { return PutHot(1, value); }
    HRESULT get_hotItem3(int32_t* out) override { return Number(hotItem_[2], out); }
    HRESULT put_hotItem3(int32_t value) override { return PutHot(2, value); }

    int MouseOverItem() const { return mouseOverItem_; }
    // The list's first shown item (0 without a control).
    int TopIndex() const;
    // The height of every row: `itemHeight` for an owner-drawn list that has one, else the
    // font's line.
    int RowHeight() const;
    // Whether an attached scroll bar is there (and connected).
    bool HasScrollBar() const { return scroll_ != nullptr; }

private:
    class ListControl;
    class Delegate;
    class ScrollSink;

    static HRESULT Number(int32_t value, int32_t* out);
    HRESULT PutColour(Variant& field, COLORREF& colour, COLORREF fallback, const Variant& value);
    HRESULT PutFont(Variant& field, com::ComPtr<CSkinFontResource>& font, const Variant& value);
    HRESULT PutHot(int which, int32_t value);
    // An owner-draw bit as scripts read it (`on` when set) and set it (with has-strings).
    HRESULT GetDrawBit(uint32_t bit, VARIANT_BOOL on, VARIANT_BOOL* out) const;
    HRESULT PutDrawBit(uint32_t bit, VARIANT_BOOL value);
    QListWidget* List() const;
    bool IsHot(int row) const;
    void InvalidateItem(int row);
    void ApplyScrollBars();

    // ---- what the control and the bar ask
    void PaintItem(QPainter& painter, const QStyleOptionViewItem& option, int row);
    void MouseButton(DISPID event, const QMouseEvent* e);
    void MouseMoved(QPoint point);
    void MouseLeft();
    void WheelStep(int delta);
    void ScrollBarMoved(int32_t to);
    // Scrolls the list to show `top` first (clamped by the list), then the bar follows.
    void ScrollTo(int32_t top);
    // The bar's range and position from the list.
    void Refresh();
    // The bar's position from the list's first shown item.
    void SyncPosition();
    void UserSelectionChanged();
    // Ends the link to the scroll bar: the sink is disconnected and forgets this list box.
    void Detach();

    com::ConnectionPoint events_;
    Variant bgcolorValue_, textValue_, selectValue_, selectTextValue_, hotValue_, hotTextValue_, bgImageValue_,
        selectFontValue_, hotFontValue_, alignValue_;
    COLORREF back_ = kDefaultBack, text_ = kDefaultText, select_ = kDefaultSelect, selectText_ = kDefaultSelectText,
             hot_ = kDefaultHot, hotText_ = kDefaultHotText;
    uint32_t align_ = 0;
    com::ComPtr<CSkinFontResource> selectFont_, hotFont_;
    com::ComPtr<CSkinImageResource> bgImage_;
    int mouseOverItem_ = -1;
    com::ComPtr<ISkinVScroll> scroll_;
    com::ComPtr<ScrollSink> sink_;
    com::DWORD cookie_ = 0;
    bool hideSystemscroll_ = true;
    bool centre_ = false;
    int32_t itemHeight_ = -1;
    int32_t hotItem_[3] = {-1, -1, -1};
    // Owner-drawn as created (the style word's later changes do not reach a live list).
    bool ownerDrawn_ = false;
    // Changes made by the element itself, not by the user (no OnSelChange).
    int scripted_ = 0;
};

}  // namespace tn::skin
