#pragma once
// The list control element ("listctrl"): the system list view's rows, columns, state bits and
// views kept in a ListViewModel, shown by a QTreeView (report view) or a QListView (icon,
// small-icon and list views) inside the element's control, with a movable header whose
// visual order is the model's column order. Scripts and hosts drive it through
// ISkinListCtrl; the model's changes, by code or by the user, raise the insert, delete and
// item-change events.
//
// Texts cross into the model through the Korean code page, as the system's ANSI list view
// kept them.

#include "platform/com/Events.h"
#include "skin/elements/CSkinWindowedElement.h"
#include "skin/elements/ListItemModel.h"
#include "skin/elements/ListViewModel.h"
#include "skin/elements/ScrollBarLink.h"
#include "skin/resources/SkinValues.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QListView;
class QTreeView;

namespace tn::skin {

const com::CoClassInfo& SkinListCtrlClass();

class ListCtrlInput;

// One `column` child of the skin description.
struct ListColumnDef {
    enum Kind : int32_t { None = 0, Text = 1, Image = 2, Check = 3 };
    enum Align : int32_t { Left = 0, Right = 1, Centre = 2 };
    std::string text = " ";  // Korean code page, kept whole
    int32_t width = 100;
    int32_t kind = None;
    int32_t align = Centre;
    int32_t subItem = 0;
};

// A colour property: the value set (returned by the getter) and the colour it stands for.
struct ListColour {
    Variant value;
    COLORREF colour = 0;
};

// The element's control: a frame holding the current view.
class SkinListWidget final : public QFrame {
public:
    explicit SkinListWidget(QWidget* parent);
    QAbstractItemView* View() const { return view_; }
    // Replaces the view (the old one goes).
    void SetView(QAbstractItemView* view);

private:
    QPointer<QAbstractItemView> view_;
};

class CSkinListCtrl final
    : public com::ComObject<CSkinListCtrl, SkinElementImpl<ISkinListCtrl, CSkinWindowedBase>,
                            com::ConnectionPointContainerImpl, com::ProvideClassInfo2Impl<&SkinListCtrlClass>,
                            com::SupportErrorInfoImpl<ISkinListCtrl>> {
public:
    // The colours, in the order of the Colours() array.
    enum Colour {
        Bg, Text, HotText, Bg2, SelectItem, HotItem, SelectItemText, DisableItemText, ColourCount
    };

    CSkinListCtrl();
    ~CSkinListCtrl() override;
    using CSkinWindowedBase::HitTest;

    // ---- operations of the element base
    bool ParseXml(const platform::xml::Node& node) override;
    bool GetCreateParams(BStr& text, uint32_t& style, uint32_t& exStyle) override;
    QWidget* MakeControl(QWidget* parent, const QString& text, uint32_t style) override;
    void ControlCreated() override;
    void ControlGoing() override;
    void OnCaptureLost() override;
    const com::ConnectionPoint& EventPoint() const override { return events_; }

    // ---- what the drawing, scrolling and drag side reads
    ListViewModel& Model() { return model_; }
    const ListViewModel& Model() const { return model_; }
    ListItemModel* ItemModel() const { return itemModel_.get(); }
    const std::vector<ListColumnDef>& ColumnDefs() const { return columnDefs_; }
    // The definition of a column position, null past the definitions.
    const ListColumnDef* ColumnDefAt(int position) const;
    const ListColour* Colours() const { return colours_; }
    COLORREF ColourOf(Colour which) const { return colours_[which].colour; }
    int32_t ItemHeight() const { return itemHeight_; }
    bool RepeatDraw() const { return repeatDraw_; }
    bool DragDropOn() const { return dragDrop_; }
    bool ToolTipOn() const { return tooltip_; }
    const BStr& ListToolTip() const { return toolTipText_; }
    int32_t ResizeColumn() const { return resizeColumn_; }
    CSkinImageResource* ImageListResource() const { return imageList_.get(); }
    CSkinImageResource* BgImageResource() const { return bgImage_.get(); }
    ISkinVScroll* ScrollBar() const { return scrollLink_.Bar(); }
    // The live style words (the kept ones without a control).
    uint32_t LiveStyle() const;
    // The control and its current view (null without a control).
    SkinListWidget* Widget() const;
    QAbstractItemView* View() const;
    QTreeView* ReportView() const;
    // The geometry the model's hit test and searches work on, read from the view.
    ListGeometry Geometry() const;

    // ---- ISkinListCtrl
    HRESULT InsertItem(int32_t item, const BStrArg& text, int32_t image, int32_t* index) override;
    HRESULT DeleteItem(int32_t item) override;
    HRESULT InsertColumn(int32_t column, const BStrArg& heading, int32_t format, int32_t width,
                         int32_t subItem) override;
    HRESULT DeleteColumn(int32_t column) override;
    HRESULT get_alignLeft(VARIANT_BOOL* out) override { return GetStyleBit(lv::kAlignLeft, out); }
    HRESULT put_alignLeft(VARIANT_BOOL v) override { return PutStyleBit(lv::kAlignLeft, v); }
    HRESULT get_alignTop(VARIANT_BOOL* out) override;
    HRESULT put_alignTop(VARIANT_BOOL) override { return com::S_OK; }
    HRESULT get_autoArrange(VARIANT_BOOL* out) override { return GetStyleBit(lv::kAutoArrange, out); }
    HRESULT put_autoArrange(VARIANT_BOOL v) override { return PutStyleBit(lv::kAutoArrange, v); }
    HRESULT get_editLabels(VARIANT_BOOL* out) override { return GetStyleBit(lv::kEditLabels, out); }
    HRESULT put_editLabels(VARIANT_BOOL v) override { return PutStyleBit(lv::kEditLabels, v); }
    HRESULT get_listStyle(Variant* out) override;
    HRESULT put_listStyle(const Variant& value) override;
    HRESULT get_noColumnHeader(VARIANT_BOOL* out) override { return GetStyleBit(lv::kNoColumnHeader, out); }
    HRESULT put_noColumnHeader(VARIANT_BOOL v) override { return PutStyleBit(lv::kNoColumnHeader, v); }
    HRESULT get_noLabelWrap(VARIANT_BOOL* out) override { return GetStyleBit(lv::kNoLabelWrap, out); }
    HRESULT put_noLabelWrap(VARIANT_BOOL v) override { return PutStyleBit(lv::kNoLabelWrap, v); }
    HRESULT get_noScroll(VARIANT_BOOL* out) override { return GetStyleBit(lv::kNoScroll, out); }
    HRESULT put_noScroll(VARIANT_BOOL v) override { return PutStyleBit(lv::kNoScroll, v); }
    HRESULT get_noSortHeader(VARIANT_BOOL* out) override { return GetStyleBit(lv::kNoSortHeader, out); }
    HRESULT put_noSortHeader(VARIANT_BOOL v) override { return PutStyleBit(lv::kNoSortHeader, v); }
    HRESULT get_shareImageList(VARIANT_BOOL* out) override { return GetStyleBit(lv::kShareImageLists, out); }
    HRESULT put_shareImageList(VARIANT_BOOL v) override { return PutStyleBit(lv::kShareImageLists, v); }
    HRESULT get_showSelAlways(VARIANT_BOOL* out) override { return GetStyleBit(lv::kShowSelAlways, out); }
    HRESULT put_showSelAlways(VARIANT_BOOL v) override { return PutStyleBit(lv::kShowSelAlways, v); }
    HRESULT get_singleSel(VARIANT_BOOL* out) override { return GetStyleBit(lv::kSingleSel, out); }
    HRESULT put_singleSel(VARIANT_BOOL v) override { return PutStyleBit(lv::kSingleSel, v); }
    HRESULT get_sortAscending(VARIANT_BOOL* out) override { return GetStyleBit(lv::kSortAscending, out); }
    HRESULT put_sortAscending(VARIANT_BOOL v) override { return PutStyleBit(lv::kSortAscending, v); }
    HRESULT get_sortDescending(VARIANT_BOOL* out) override { return GetStyleBit(lv::kSortDescending, out); }
    HRESULT put_sortDescending(VARIANT_BOOL v) override { return PutStyleBit(lv::kSortDescending, v); }
    HRESULT get_exBorderSelect(VARIANT_BOOL*) override { return com::E_NOTIMPL; }
    HRESULT put_exBorderSelect(VARIANT_BOOL) override { return com::E_NOTIMPL; }
    HRESULT get_exCheckBoxes(VARIANT_BOOL* out) override { return GetExBit(lv::kExCheckBoxes, out); }
    HRESULT put_exCheckBoxes(VARIANT_BOOL v) override { return PutExBit(lv::kExCheckBoxes, v); }
    HRESULT get_exFlatsb(VARIANT_BOOL* out) override { return GetExBit(lv::kExFlatScrollBars, out); }
    HRESULT put_exFlatsb(VARIANT_BOOL v) override { return PutExBit(lv::kExFlatScrollBars, v); }
    HRESULT get_exFullRowSelect(VARIANT_BOOL* out) override { return GetExBit(lv::kExFullRowSelect, out); }
    HRESULT put_exFullRowSelect(VARIANT_BOOL v) override { return PutExBit(lv::kExFullRowSelect, v); }
    HRESULT get_exGridLines(VARIANT_BOOL* out) override { return GetExBit(lv::kExGridLines, out); }
    HRESULT put_exGridLines(VARIANT_BOOL v) override { return PutExBit(lv::kExGridLines, v); }
    HRESULT get_exHeaderDragDrop(VARIANT_BOOL* out) override { return GetExBit(lv::kExHeaderDragDrop, out); }
    HRESULT put_exHeaderDragDrop(VARIANT_BOOL v) override { return PutExBit(lv::kExHeaderDragDrop, v); }
    HRESULT get_bgcolor(Variant* out) override { return GetCopy(colours_[Bg].value, out); }
    HRESULT put_bgcolor(const Variant& v) override { return PutColour(Bg, v); }
    HRESULT get_textColor(Variant* out) override { return GetCopy(colours_[Text].value, out); }
    HRESULT put_textColor(const Variant& v) override { return PutColour(Text, v); }
    HRESULT get_bgImage(Variant* out) override { return GetCopy(bgImageValue_, out); }
    HRESULT put_bgImage(const Variant& value) override;
    HRESULT SetItemText(int32_t item, int32_t subItem, const BStrArg& text) override;
    HRESULT get_hotItem(int32_t* out) override;
    HRESULT put_hotItem(int32_t value) override;
    HRESULT InsertItem2(uint32_t mask, int32_t item, const BStrArg& text, uint32_t state, uint32_t stateMask,
                        int32_t image, intptr_t param, int32_t* index) override;
    HRESULT GetItemData(int32_t item, intptr_t* out) override;
    HRESULT SetItemData(int32_t item, intptr_t data) override;
    HRESULT GetItemCount(int32_t* out) override;
    HRESULT GetItemText(int32_t item, int32_t subItem, BStr* out) override;
    HRESULT GetSelectedCount(int32_t* out) override;
    HRESULT GetSelectedItem(SkinListItem* item) override;
    HRESULT GetNextItem(int32_t item, int32_t flags, int32_t* out) override;
    HRESULT get_hotTextColor(Variant* out) override { return GetCopy(colours_[HotText].value, out); }
    HRESULT put_hotTextColor(const Variant& v) override { return PutColour(HotText, v); }
    HRESULT HitTest(int32_t x, int32_t y, int32_t* flags, int32_t* out) override;
    HRESULT get_acceptFiles(VARIANT_BOOL* out) override;
    HRESULT put_acceptFiles(VARIANT_BOOL value) override;
    HRESULT get_hideSystemscroll(VARIANT_BOOL* out) override;
    HRESULT put_hideSystemscroll(VARIANT_BOOL value) override;
    HRESULT SetVScroll(IDispatch* scroll) override;
    HRESULT GetItemState(int32_t item, int32_t mask, int32_t* out) override;
    HRESULT SetItemState(int32_t item, int32_t state, int32_t mask) override;
    HRESULT SetResizeColumn(int32_t column) override;
    HRESULT DeleteAllItems() override;
    HRESULT SetSkinRedraw(VARIANT_BOOL redraw) override;
    HRESULT SortItems(SkinListCompare compare, intptr_t context) override;
    HRESULT get_ownerDraw(VARIANT_BOOL* out) override { return GetStyleBit(lv::kOwnerDrawFixed, out); }
    HRESULT put_ownerDraw(VARIANT_BOOL v) override { return PutStyleBit(lv::kOwnerDrawFixed, v); }
    HRESULT get_dragDrop(VARIANT_BOOL* out) override { return Flag(dragDrop_, out); }
    HRESULT put_dragDrop(VARIANT_BOOL v) override { return dragDrop_ = v != 0, com::S_OK; }
    HRESULT MoveListItem(int32_t from, int32_t to) override;
    HRESULT SortItemsEx(SkinListCompareIndex compare, intptr_t context) override;
    HRESULT get_tooltip(VARIANT_BOOL* out) override { return Flag(tooltip_, out); }
    HRESULT put_tooltip(VARIANT_BOOL v) override { return tooltip_ = v != 0, com::S_OK; }
    HRESULT SetToolTip(const BStrArg& text) override;
    HRESULT UpdateListCtrl() override;
    HRESULT get_imageList(Variant* out) override { return GetCopy(imageListValue_, out); }
    HRESULT put_imageList(const Variant& value) override;
    HRESULT get_itemImage(int32_t item, int32_t* out) override;
    HRESULT put_itemImage(int32_t item, int32_t image) override;
    HRESULT get_bgcolor2(Variant* out) override { return GetCopy(colours_[Bg2].value, out); }
    HRESULT put_bgcolor2(const Variant& v) override { return PutColour(Bg2, v); }
    HRESULT get_selectItemColor(Variant* out) override { return GetCopy(colours_[SelectItem].value, out); }
    HRESULT put_selectItemColor(const Variant& v) override { return PutColour(SelectItem, v); }
    HRESULT get_hotItemColor(Variant* out) override { return GetCopy(colours_[HotItem].value, out); }
    HRESULT put_hotItemColor(const Variant& v) override { return PutColour(HotItem, v); }
    HRESULT get_selectItemTextColor(Variant* out) override { return GetCopy(colours_[SelectItemText].value, out); }
    HRESULT put_selectItemTextColor(const Variant& v) override { return PutColour(SelectItemText, v); }
    HRESULT get_disableItemTextColor(Variant* out) override { return GetCopy(colours_[DisableItemText].value, out); }
    HRESULT put_disableItemTextColor(const Variant& v) override { return PutColour(DisableItemText, v); }
    HRESULT get_repeatDraw(VARIANT_BOOL* out) override { return Flag(repeatDraw_, out); }
    HRESULT put_repeatDraw(VARIANT_BOOL value) override;
    HRESULT get_itemHeight(int32_t* out) override;
    HRESULT put_itemHeight(int32_t value) override;
    HRESULT GetFocus(int32_t* out) override;
    HRESULT SetFocus() override;
    HRESULT GetCheckState(int32_t item, int32_t* out) override;
    HRESULT SetCheckState(int32_t item, VARIANT_BOOL checked) override;

private:
    class Relay;
    HRESULT GetStyleBit(uint32_t bit, VARIANT_BOOL* out);
    HRESULT PutStyleBit(uint32_t bit, VARIANT_BOOL value);
    HRESULT GetExBit(uint32_t bit, VARIANT_BOOL* out);
    HRESULT PutExBit(uint32_t bit, VARIANT_BOOL value);
    HRESULT PutColour(Colour which, const Variant& value);
    // Sets the bits under `mask` of the kept style and, with a control, of the live one; the
    // view follows.
    void ChangeStyle(uint32_t mask, uint32_t bits);
    // The live style with a control (kept from then on), else the kept one.
    uint32_t ReadStyle();
    // Builds the view the style asks for (report: a tree view; else a list view).
    void MakeView();
    // The current view's behaviour stops and its rows go: the view waits for the event loop
    // to delete it, and the element may be gone by then.
    void LetGoOfView();
    void ApplyStyleToView();
    void ApplyColumnsToView();
    void ApplyColoursToView();
    // Selection and focus of the view after the model's state bits.
    void PushSelection();
    void PushRow(int item, uint32_t oldState, uint32_t newState);
    void InvalidateItem(int item);
    // Where the drawing, scrolling and drag side takes over a new view (delegate, event
    // filters) and a new scroll bar.
    void InstallViewHooks(QAbstractItemView* view);
    void ScrollBarAttached();

    com::ConnectionPoint events_;
    ListViewModel model_;
    std::unique_ptr<ListItemModel> itemModel_;
    std::unique_ptr<Relay> relay_;
    std::vector<ListColumnDef> columnDefs_;
    bool columnsInserted_ = false;
    ListColour colours_[ColourCount];
    Variant bgImageValue_, imageListValue_;
    com::ComPtr<CSkinImageResource> bgImage_, imageList_;
    int32_t itemHeight_ = 16;
    bool repeatDraw_ = false, tooltip_ = false, dragDrop_ = false, hideSystemScroll_ = true;
    int32_t resizeColumn_ = -1;
    BStr toolTipText_;
    bool syncing_ = false;  // selection passing between the view and the model
    bool redraw_ = true;

    // The drawing, scrolling and drag side (ListCtrlView.h): the scroll bar's link, and the
    // view's behaviour, which goes with the view.
    void ScrollRangeChanged();
    ScrollBarLink scrollLink_{[this](int32_t from, int32_t to) { ScrollBarMoved(from, to); }};
    void ScrollBarMoved(int32_t from, int32_t to);
    QPointer<ListCtrlInput> input_;
    // The element's handlers on the current view's selection and header.
    std::vector<QMetaObject::Connection> viewConnections_;
};

}  // namespace tn::skin
