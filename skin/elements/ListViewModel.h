#pragma once
// What the list control keeps of its rows, without a window: items (sub-item texts in the
// Korean code page, image index, state bits, item data), columns (format, width, heading,
// sub-item) with their display order, the view and the style words, and the hot item. The
// numbers are the system list view's own (state bits, search and hit-test flags, views), since
// scripts read and write them as numbers.
//
// Items are kept in display order; each has an id that stays with it while it moves (sorts,
// inserts before it) and is never reused. Listeners hear every change, also those made by
// code: before and after rows come and go, state changes with the old and new state
// (changing, then changed), cell changes and reorders. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tn::skin {

namespace lv {
// Views (the two low style bits).
inline constexpr uint32_t kViewIcon = 0;
inline constexpr uint32_t kViewReport = 1;
inline constexpr uint32_t kViewSmallIcon = 2;
inline constexpr uint32_t kViewList = 3;
inline constexpr uint32_t kViewMask = 3;

// Style bits.
inline constexpr uint32_t kSingleSel = 0x0004;
inline constexpr uint32_t kShowSelAlways = 0x0008;
inline constexpr uint32_t kSortAscending = 0x0010;
inline constexpr uint32_t kSortDescending = 0x0020;
inline constexpr uint32_t kShareImageLists = 0x0040;
inline constexpr uint32_t kNoLabelWrap = 0x0080;
inline constexpr uint32_t kAutoArrange = 0x0100;
inline constexpr uint32_t kEditLabels = 0x0200;
inline constexpr uint32_t kOwnerDrawFixed = 0x0400;
inline constexpr uint32_t kAlignLeft = 0x0800;
inline constexpr uint32_t kNoScroll = 0x2000;
inline constexpr uint32_t kNoColumnHeader = 0x4000;
inline constexpr uint32_t kNoSortHeader = 0x8000;

// Extended style bits.
inline constexpr uint32_t kExGridLines = 0x0001;
inline constexpr uint32_t kExCheckBoxes = 0x0004;
inline constexpr uint32_t kExHeaderDragDrop = 0x0010;
inline constexpr uint32_t kExFullRowSelect = 0x0020;
inline constexpr uint32_t kExFlatScrollBars = 0x0100;

// Item state bits.
inline constexpr uint32_t kFocused = 0x0001;
inline constexpr uint32_t kSelected = 0x0002;
inline constexpr uint32_t kCut = 0x0004;
inline constexpr uint32_t kDropHilited = 0x0008;
inline constexpr uint32_t kOverlayMask = 0x0F00;
inline constexpr uint32_t kStateImageMask = 0xF000;
inline constexpr uint32_t StateImage(uint32_t index) { return (index << 12) & kStateImageMask; }
inline constexpr uint32_t StateImageOf(uint32_t state) { return (state & kStateImageMask) >> 12; }

// Fields of an item description.
inline constexpr uint32_t kItemText = 0x0001;
inline constexpr uint32_t kItemImage = 0x0002;
inline constexpr uint32_t kItemParam = 0x0004;
inline constexpr uint32_t kItemState = 0x0008;

// Column formats.
inline constexpr int kFormatLeft = 0;
inline constexpr int kFormatRight = 1;
inline constexpr int kFormatCenter = 2;
inline constexpr int kFormatJustifyMask = 3;

// Next-item search: state conditions (all must hold) and directions.
inline constexpr uint32_t kNextAll = 0x0000;
inline constexpr uint32_t kNextFocused = 0x0001;
inline constexpr uint32_t kNextSelected = 0x0002;
inline constexpr uint32_t kNextCut = 0x0004;
inline constexpr uint32_t kNextDropHilited = 0x0008;
inline constexpr uint32_t kNextAbove = 0x0100;
inline constexpr uint32_t kNextBelow = 0x0200;
inline constexpr uint32_t kNextToLeft = 0x0400;
inline constexpr uint32_t kNextToRight = 0x0800;

// Hit-test flags.
inline constexpr uint32_t kHtNowhere = 0x0001;
inline constexpr uint32_t kHtOnItemIcon = 0x0002;
inline constexpr uint32_t kHtOnItemLabel = 0x0004;
inline constexpr uint32_t kHtOnItemStateIcon = 0x0008;
inline constexpr uint32_t kHtOnItem = 0x000E;
inline constexpr uint32_t kHtAbove = 0x0008;
inline constexpr uint32_t kHtBelow = 0x0010;
inline constexpr uint32_t kHtToRight = 0x0020;
inline constexpr uint32_t kHtToLeft = 0x0040;

// The most sub-items an item keeps; texts past it are refused (bounded memory per item).
inline constexpr int kMaxSubItems = 256;
// The most columns a list has; more are refused (each insert renumbers the display order).
inline constexpr int kMaxColumns = 256;
// Widths are kept to 0 ... this, so sums of all the columns' widths stay in an int.
inline constexpr int kMaxColumnWidth = 0xFFFF;
// Width of the check box in front of an item with check boxes on.
inline constexpr int kStateIconWidth = 16;
}  // namespace lv

using ListItemId = uint64_t;

struct ListItemInit {
    uint32_t mask = 0;          // lv::kItemText | kItemImage | kItemParam | kItemState
    std::string text;           // sub-item 0, Korean code page
    int image = 0;
    uint32_t state = 0;
    uint32_t stateMask = 0;
    std::intptr_t param = 0;
};

struct ListColumn {
    int format = lv::kFormatLeft;
    int width = 0;
    std::string text;           // the heading, Korean code page
    int subItem = 0;
};

// Where the rows are drawn, for the hit test and the searches that go by direction.
struct ListGeometry {
    int clientWidth = 0;
    int clientHeight = 0;
    int headerHeight = 0;       // report view, 0 without a shown header
    int rowHeight = 16;         // report view
    int topIndex = 0;           // report view: the first visible item
    int scrollX = 0;            // pixels scrolled to the right (report, list)
    int scrollY = 0;            // pixels scrolled down (icon views)
    int cellWidth = 64;         // the grid of the icon, small-icon and list views
    int cellHeight = 16;
};

struct ListHit {
    int item = -1;
    int column = -1;            // the column index (not its display position)
    uint32_t flags = lv::kHtNowhere;
};

class ListViewListener {
public:
    virtual ~ListViewListener() = default;
    // Rows first ... first+count-1 are about to come / have come.
    virtual void ItemsInserting(int /*first*/, int /*count*/) {}
    virtual void ItemsInserted(int /*first*/, int /*count*/) {}
    // Rows first ... first+count-1 are about to go (still readable) / have gone.
    virtual void ItemsRemoving(int /*first*/, int /*count*/) {}
    virtual void ItemsRemoved(int /*first*/, int /*count*/) {}
    // An item's state bits are about to change / have changed.
    virtual void ItemChanging(int /*item*/, uint32_t /*oldState*/, uint32_t /*newState*/) {}
    virtual void ItemChanged(int /*item*/, uint32_t /*oldState*/, uint32_t /*newState*/) {}
    // A cell's text (subItem >= 0) or the item's image or data (subItem -1) changed.
    virtual void CellChanged(int /*item*/, int /*subItem*/) {}
    // The rows are about to be put in a new order / were: newToOld[i] is the old row of row i.
    virtual void OrderChanging() {}
    virtual void OrderChanged(const std::vector<int>& /*newToOld*/) {}
    // Columns: about to come or go, have; a column's fields, or the display order.
    virtual void ColumnsChanging() {}
    virtual void ColumnsChanged() {}
    virtual void ColumnChanged(int /*column*/) {}
    virtual void ColumnOrderChanged() {}
    // The style or extended style words changed (old values given).
    virtual void StyleChanged(uint32_t /*oldStyle*/, uint32_t /*oldExStyle*/) {}
};

class ListViewModel {
public:
    ListViewModel();
    ~ListViewModel();
    ListViewModel(const ListViewModel&) = delete;
    ListViewModel& operator=(const ListViewModel&) = delete;

    void AddListener(ListViewListener* listener);
    void RemoveListener(ListViewListener* listener);

    // ---- style words
    uint32_t Style() const { return style_; }
    void SetStyle(uint32_t style);
    uint32_t View() const { return style_ & lv::kViewMask; }
    void SetView(uint32_t view) { SetStyle((style_ & ~lv::kViewMask) | (view & lv::kViewMask)); }
    uint32_t ExStyle() const { return exStyle_; }
    // Turning check boxes on gives every item without a state image the unticked one.
    void SetExStyle(uint32_t exStyle);
    bool CheckBoxes() const { return (exStyle_ & lv::kExCheckBoxes) != 0; }

    // ---- items
    int Count() const { return static_cast<int>(items_.size()); }
    // Inserts at `index` (past the end appends; with a sort style the text decides the place).
    // Returns the new item's index, -1 for a negative index.
    int InsertItem(int index, const ListItemInit& init);
    int InsertItem(int index, std::string_view text, int image);
    bool DeleteItem(int index);
    void DeleteAllItems();

    bool Valid(int index) const { return index >= 0 && index < Count(); }
    // Listeners are being told of a change (rows may be half gone or half come).
    bool Busy() const { return busy_ > 0; }
    ListItemId IdAt(int index) const;            // 0 for an invalid index
    // The id the last inserted item got (0 before any).
    ListItemId LastId() const { return nextId_ - 1; }
    // How many sub-item texts the item holds (unset ones between count as held).
    int SubItemCount(int index) const;
    // Rows of ids (-1 where an id is gone), looked up together.
    std::vector<int> RowsOf(const std::vector<ListItemId>& ids) const;
    // The row of one item (-1: none).
    int RowOfId(ListItemId id) const;

    // Empty for an invalid item or an unset cell.
    const std::string& Text(int index, int subItem) const;
    // Refused (false) for an invalid item or a sub-item outside 0 ... kMaxSubItems-1.
    bool SetText(int index, int subItem, std::string_view text);
    int Image(int index) const;
    bool SetImage(int index, int image);
    std::intptr_t Data(int index) const;
    bool SetData(int index, std::intptr_t data);

    uint32_t State(int index, uint32_t mask = 0xFFFFFFFFu) const;
    // New state = (old & ~mask) | (state & mask); index -1 changes every item. One item has the
    // focus: focusing another takes it from the first. False for an invalid index.
    bool SetState(int index, uint32_t state, uint32_t mask);
    int SelectedCount() const { return selected_; }
    int FocusedItem() const;

    // The hot item is a plain number: the element moves it with deletes and moves.
    int HotItem() const { return hotItem_; }
    void SetHotItem(int item) { hotItem_ = item; }

    // ---- columns
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    // Past the end appends; returns the column's index, -1 for a negative one or past
    // lv::kMaxColumns. Widths are clamped to 0 ... lv::kMaxColumnWidth. Structural
    // changes (rows, columns, order) are refused while listeners hear of another one.
    int InsertColumn(int index, const ListColumn& column);
    bool DeleteColumn(int index);
    const ListColumn* Column(int index) const;
    bool SetColumn(int index, const ListColumn& column);
    bool SetColumnWidth(int index, int width);
    // Display position -> column index.
    const std::vector<int>& ColumnOrder() const { return order_; }
    // Refused unless it is a permutation of 0 ... columns-1.
    bool SetColumnOrder(const std::vector<int>& order);

    // ---- sorting (stable; the comparators see the rows as they were before the sort)
    // By item data, as the list view's own sort: cmp(data1, data2) < 0 puts the first before.
    bool SortByData(const std::function<int(std::intptr_t, std::intptr_t)>& cmp);
    // By index: cmp(index1, index2), indices of the rows before the sort.
    bool SortByIndex(const std::function<int(int, int)>& cmp);
    // Puts the rows in this order (newToOld: a permutation); refused otherwise.
    bool Reorder(const std::vector<int>& newToOld);

    // ---- searches
    // The next item from `start` with every state of flags' low nibble, in the direction its
    // bits name (none: by index after start; start -1 begins at 0). -1 when there is none.
    int GetNextItem(int start, uint32_t flags, const ListGeometry& geometry = {}) const;
    ListHit HitTest(int x, int y, const ListGeometry& geometry) const;
    // Where a visible row of the report view lies (client coordinates), false when it has none.
    bool ItemRect(int index, const ListGeometry& geometry, int& left, int& top, int& right,
                  int& bottom) const;

    // The hot item after MoveItem-style moves: from `from` to `to` with the hot item at `hot`.
    static int HotAfterMove(int hot, int from, int to);

private:
    struct Item;
    Item* ItemAt(int index) const;
    template <typename Call>
    void Notify(Call&& call) const;
    void ChangeState(int index, Item& item, uint32_t newState);
    int SortedPlace(std::string_view text) const;
    int TotalColumnWidth() const;

    std::vector<std::unique_ptr<Item>> items_;
    std::vector<ListColumn> columns_;
    std::vector<int> order_;
    std::vector<ListViewListener*> listeners_;
    uint32_t style_ = 0;
    uint32_t exStyle_ = 0;
    int hotItem_ = -1;
    int selected_ = 0;
    int focusedIndex_ = -1;
    int busy_ = 0;  // listeners being told of a change, or a comparator running
    int stateDepth_ = 0;
    static constexpr int kMaxStateDepth = 8;
    ListItemId nextId_ = 1;
};

}  // namespace tn::skin
