/*
 * Holds the rows, columns, selection and focus of a list control apart from any window, and tells
 * listeners about changes. A structural change has two halves: under a hold on busy_ the listeners
 * are warned and the data moves, then the hold ends and they hear that it is done, when they may
 * change the list themselves. Code that goes on after such a call finds its item again by id.
 * focusedIndex_ and selected_ mirror the items' state bits and must be updated with them. Sorts
 * build a permutation for Reorder; hit tests and rectangles work from the geometry passed in.
 */
#include "skin/elements/ListViewModel.h"

#include "platform/Text.h"

#include <algorithm>

namespace tn::skin {

// Held by pointer in items_, so an item keeps its address while rows shift around it; the id names
// it across such shifts.
struct ListViewModel::Item {
    ListItemId id = 0;
    // Grown only as far as the highest sub-item set, so it may be shorter than the number of
    // columns.
    std::vector<std::string> texts;  // by sub-item
    int image = 0;
    uint32_t state = 0;
    std::intptr_t param = 0;
};

namespace {

// Text returns a reference, so the empty answer needs an object that outlives the call.
const std::string kNoText;

// Holds structural changes off while listeners are told of one, or a comparator runs: a
// script answering an event must not pull a row out from under the change in progress.
class Hold {
public:
    // A count rather than a flag, so nested holds end in turn. The same guard counts the nesting
    // of state changes in stateDepth_.
    explicit Hold(int& depth) : depth_(depth) { ++depth_; }
    ~Hold() { --depth_; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    int& depth_;
};

// Stable bottom-up merge sort of a permutation; any comparator, consistent or not, stays in
// bounds (the library sorts may not with a comparator that is not a strict order).
template <typename Less>
void MergeSort(std::vector<int>& a, Less less)
{
    const std::size_t n = a.size();
    std::vector<int> tmp(n);
    // Each pass merges neighbouring sorted runs of this width: five entries take passes of width
    // 1, 2 and 4.
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            // Both ends are clipped to the length, so a last run without a partner is simply
            // copied over.
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            // The right entry goes first only when it is strictly less, which keeps equal entries
            // in order. Each step uses up one entry whatever the comparator says, so the indexes
            // stay within their runs.
            while (i < mid && j < hi)
                tmp[k++] = less(a[j], a[i]) ? a[j++] : a[i++];
            while (i < mid)
                tmp[k++] = a[i++];
            while (j < hi)
                tmp[k++] = a[j++];
        }
        a.swap(tmp);
    }
}

}  // namespace

ListViewModel::ListViewModel() = default;
ListViewModel::~ListViewModel() = default;

template <typename Call>
void ListViewModel::Notify(Call&& call) const
{
    // By index: a listener may add or remove listeners while it is told.
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        call(listeners_[i]);
}

void ListViewModel::AddListener(ListViewListener* listener)
{
    // A listener added twice is kept once, so it is not told twice of the same change.
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void ListViewModel::RemoveListener(ListViewListener* listener)
{
    std::erase(listeners_, listener);
}

void ListViewModel::SetStyle(uint32_t style)
{
    if (style == style_)
        return;
    const uint32_t old = style_;
    style_ = style;
    Notify([&](ListViewListener* l) { l->StyleChanged(old, exStyle_); });
}

void ListViewModel::SetExStyle(uint32_t exStyle)
{
    if (exStyle == exStyle_)
        return;
    const uint32_t old = exStyle_;
    exStyle_ = exStyle;
    // Switching check boxes on gives state image 1 to items that have none; images already set
    // stay. The bits are written directly, so listeners get the one style notice and no state
    // notice per item.
    if ((exStyle & lv::kExCheckBoxes) && !(old & lv::kExCheckBoxes)) {
        for (auto& item : items_)
            if (lv::StateImageOf(item->state) == 0)
                item->state |= lv::StateImage(1);
    }
    Notify([&](ListViewListener* l) { l->StyleChanged(style_, old); });
}

ListViewModel::Item* ListViewModel::ItemAt(int index) const
{
    return Valid(index) ? items_[static_cast<std::size_t>(index)].get() : nullptr;
}

ListItemId ListViewModel::IdAt(int index) const
{
    const Item* item = ItemAt(index);
    return item ? item->id : 0;
}

int ListViewModel::SubItemCount(int index) const
{
    const Item* item = ItemAt(index);
    return item ? static_cast<int>(item->texts.size()) : 0;
}

int ListViewModel::RowOfId(ListItemId id) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->id == id)
            return static_cast<int>(i);
    return -1;
}

std::vector<int> ListViewModel::RowsOf(const std::vector<ListItemId>& ids) const
{
    // Sorting the ids once and searching them avoids a scan of all rows for each id asked. The
    // answer has one entry per id in the order given, -1 for an id that is gone.
    std::vector<std::pair<ListItemId, int>> byId;
    byId.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i)
        byId.emplace_back(items_[i]->id, static_cast<int>(i));
    std::sort(byId.begin(), byId.end());
    std::vector<int> rows;
    rows.reserve(ids.size());
    for (ListItemId id : ids) {
        // Paired with -1, the key sorts before the real pair of the same id, so the search stops
        // exactly on it.
        auto it = std::lower_bound(byId.begin(), byId.end(), std::make_pair(id, -1));
        rows.push_back(it != byId.end() && it->first == id ? it->second : -1);
    }
    return rows;
}

int ListViewModel::SortedPlace(std::string_view text) const
{
    // With both sort bits set, ascending wins.
    const bool descending = (style_ & lv::kSortDescending) && !(style_ & lv::kSortAscending);
    // After the equal ones, so rows of one text keep the order they came in.
    auto before = [&](const std::unique_ptr<Item>& item) {
        const std::string& other = item->texts.empty() ? kNoText : item->texts[0];
        const int c = platform::icompare(other, text);
        return descending ? c >= 0 : c <= 0;
    };
    // A binary search, which relies on the rows already being in this order by their first text.
    // Ascending, a new "b" among "a", "b", "b", "c" goes to place 3.
    auto it = std::partition_point(items_.begin(), items_.end(), before);
    return static_cast<int>(it - items_.begin());
}

int ListViewModel::InsertItem(int index, std::string_view text, int image)
{
    ListItemInit init;
    init.mask = lv::kItemText | lv::kItemImage;
    init.text = std::string(text);
    init.image = image;
    return InsertItem(index, init);
}

int ListViewModel::InsertItem(int index, const ListItemInit& init)
{
    // Refused during a hold as well, which is how a listener's insert in the middle of another
    // change is kept out.
    if (index < 0 || busy_ > 0)
        return -1;
    auto item = std::make_unique<Item>();
    item->id = nextId_++;
    const ListItemId id = item->id;
    if (init.mask & lv::kItemText)
        item->texts.emplace_back(init.text);
    if (init.mask & lv::kItemImage)
        item->image = init.image;
    if (init.mask & lv::kItemParam)
        item->param = init.param;
    // State bits outside the mask given are dropped.
    if (init.mask & lv::kItemState)
        item->state = init.state & init.stateMask;
    if (CheckBoxes() && lv::StateImageOf(item->state) == 0)
        item->state |= lv::StateImage(1);

    // An index past the end appends. A sort style overrides the index and places the row by its
    // text.
    int at = std::min(index, Count());
    if (style_ & (lv::kSortAscending | lv::kSortDescending))
        at = SortedPlace(item->texts.empty() ? std::string_view{} : item->texts[0]);

    // Focus belongs to one item: a newcomer asking for it takes it quietly, as it was never
    // the old item's to lose through a change of its own.
    const bool focus = (item->state & lv::kFocused) != 0;
    {
        // The hold ends before ItemsInserted, so listeners can change rows in answer to that
        // notice but not to the one before the insert.
        Hold hold(busy_);
        Notify([&](ListViewListener* l) { l->ItemsInserting(at, 1); });
        // Counted before the insert, because the pointer is moved from there.
        if (item->state & lv::kSelected)
            ++selected_;
        items_.insert(items_.begin() + at, std::move(item));
        // The focused row moves down when the newcomer lands on or above it: focus 2 with an
        // insert at 2 becomes 3. No focus, -1, stays as it is.
        if (focusedIndex_ >= at)
            ++focusedIndex_;
    }
    Notify([&](ListViewListener* l) { l->ItemsInserted(at, 1); });
    // Listeners may have inserted or deleted rows: the newcomer is found by its id.
    if (const int row = RowOfId(id); focus && row >= 0 && focusedIndex_ != row) {
        // The newcomer already carries the focus bit but focusedIndex_ still names the old item,
        // which loses its bit here with the usual notices.
        if (Item* old = ItemAt(focusedIndex_))
            ChangeState(focusedIndex_, *old, old->state & ~lv::kFocused);
        // Those notices may have moved or deleted the newcomer or cleared its bit, so both are
        // checked again before focusedIndex_ takes its row.
        const int now = RowOfId(id);
        if (const Item* mine = ItemAt(now); mine && (mine->state & lv::kFocused))
            focusedIndex_ = now;
    }
    // The place it was inserted at; listeners may have moved it since.
    return at;
}

bool ListViewModel::DeleteItem(int index)
{
    if (!Valid(index) || busy_ > 0)
        return false;
    {
        Hold hold(busy_);
        // Told while the row is still there, so listeners can read the item that is about to go.
        Notify([&](ListViewListener* l) { l->ItemsRemoving(index, 1); });
        Item* item = ItemAt(index);
        if (item->state & lv::kSelected)
            --selected_;
        // Deleting the focused item leaves the list without focus; it does not pass to a
        // neighbour. A focused row below the deleted one moves up by one.
        if (focusedIndex_ == index)
            focusedIndex_ = -1;
        else if (focusedIndex_ > index)
            --focusedIndex_;
        items_.erase(items_.begin() + index);
    }
    Notify([&](ListViewListener* l) { l->ItemsRemoved(index, 1); });
    return true;
}

void ListViewModel::DeleteAllItems()
{
    const int n = Count();
    if (n == 0 || busy_ > 0)
        return;
    {
        // One pair of notices covers all the rows, and the selection count and focus are reset
        // together with them.
        Hold hold(busy_);
        Notify([&](ListViewListener* l) { l->ItemsRemoving(0, n); });
        items_.clear();
        selected_ = 0;
        focusedIndex_ = -1;
    }
    Notify([&](ListViewListener* l) { l->ItemsRemoved(0, n); });
}

const std::string& ListViewModel::Text(int index, int subItem) const
{
    const Item* item = ItemAt(index);
    if (!item || subItem < 0 || static_cast<std::size_t>(subItem) >= item->texts.size())
        return kNoText;
    // The reference points into the item and holds only until that text changes or the item goes.
    return item->texts[static_cast<std::size_t>(subItem)];
}

bool ListViewModel::SetText(int index, int subItem, std::string_view text)
{
    Item* item = ItemAt(index);
    if (!item || subItem < 0 || subItem >= lv::kMaxSubItems)
        return false;
    const auto sub = static_cast<std::size_t>(subItem);
    // Sub-items skipped over become empty texts: setting sub-item 3 on an item with one text
    // leaves four. The limit above bounds this growth.
    if (item->texts.size() <= sub)
        item->texts.resize(sub + 1);
    item->texts[sub].assign(text);
    Notify([&](ListViewListener* l) { l->CellChanged(index, subItem); });
    return true;
}

int ListViewModel::Image(int index) const
{
    const Item* item = ItemAt(index);
    return item ? item->image : 0;
}

bool ListViewModel::SetImage(int index, int image)
{
    Item* item = ItemAt(index);
    if (!item)
        return false;
    item->image = image;
    // Sub-item -1 tells listeners that the item as a whole changed, not one text.
    Notify([&](ListViewListener* l) { l->CellChanged(index, -1); });
    return true;
}

std::intptr_t ListViewModel::Data(int index) const
{
    const Item* item = ItemAt(index);
    return item ? item->param : 0;
}

bool ListViewModel::SetData(int index, std::intptr_t data)
{
    Item* item = ItemAt(index);
    if (!item)
        return false;
    item->param = data;
    Notify([&](ListViewListener* l) { l->CellChanged(index, -1); });
    return true;
}

uint32_t ListViewModel::State(int index, uint32_t mask) const
{
    const Item* item = ItemAt(index);
    return item ? item->state & mask : 0;
}

int ListViewModel::FocusedItem() const
{
    return focusedIndex_;
}

// Every change of the selected or focused bit on an item already in the list goes through here, so
// that selected_ and focusedIndex_ stay in step. The caller passes the row the item is in at that
// moment.
void ListViewModel::ChangeState(int index, Item& item, uint32_t newState)
{
    const uint32_t oldState = item.state;
    if (newState == oldState)
        return;
    const ListItemId id = item.id;
    {
        // While ItemChanging is told no row can come, go or move, so the index and the item
        // reference stay good to the end of the block.
        Hold hold(busy_);
        Notify([&](ListViewListener* l) { l->ItemChanging(index, oldState, newState); });
        // A listener may have changed the item meanwhile: count from what it holds now.
        const uint32_t now = item.state;
        if ((now & lv::kSelected) && !(newState & lv::kSelected))
            --selected_;
        else if (!(now & lv::kSelected) && (newState & lv::kSelected))
            ++selected_;
        // The new state replaces the whole word, including bits a listener set on this item while
        // it was being told.
        item.state = newState;
        if (newState & lv::kFocused)
            focusedIndex_ = index;
        else if (focusedIndex_ == index)
            focusedIndex_ = -1;
    }
    // Told after the hold ends, so a listener may delete or insert rows in its answer.
    if (IdAt(index) == id)
        Notify([&](ListViewListener* l) { l->ItemChanged(index, oldState, newState); });
}

bool ListViewModel::SetState(int index, uint32_t state, uint32_t mask)
{
    // Index -1 means every item. The count is read anew on each pass because listeners may remove
    // rows on the way, and the result is true even for an empty list.
    if (index == -1) {
        for (int i = 0; i < Count(); ++i)
            SetState(i, state, mask);
        return true;
    }
    Item* item = ItemAt(index);
    // Listeners answering a change with another change of state: bounded, so a handler that
    // sets the item it is told about does not recurse without end.
    if (!item || stateDepth_ >= kMaxStateDepth)
        return false;
    Hold depth(stateDepth_);
    // Bits in the mask come from the argument, the rest from the item: state 0x5 with argument 0x2
    // and mask 0x3 becomes 0x6.
    const uint32_t newState = (item->state & ~mask) | (state & mask);
    // The old item gives up the focus first and its listeners hear of it, so two items do not hold
    // the bit at once.
    if ((newState & lv::kFocused) && !(item->state & lv::kFocused) && focusedIndex_ != index) {
        const ListItemId id = item->id;
        if (Item* old = ItemAt(focusedIndex_))
            ChangeState(focusedIndex_, *old, old->state & ~lv::kFocused);
        // The old item's listeners ran and may have moved this one.
        index = RowOfId(id);
        item = ItemAt(index);
        if (!item)
            return false;
    }
    // Worked out again from the item, whose state the old item's listeners may have changed since
    // the first calculation.
    ChangeState(index, *item, (item->state & ~mask) | (state & mask));
    return true;
}

// ---- columns

namespace {

// Only the width is brought into range; the other fields pass as given.
ListColumn Bounded(ListColumn column)
{
    column.width = std::clamp(column.width, 0, lv::kMaxColumnWidth);
    return column;
}

}  // namespace

int ListViewModel::InsertColumn(int index, const ListColumn& column)
{
    if (index < 0 || busy_ > 0 || ColumnCount() >= lv::kMaxColumns)
        return -1;
    const int at = std::min(index, ColumnCount());
    {
        Hold hold(busy_);
        Notify([&](ListViewListener* l) { l->ColumnsChanging(); });
        columns_.insert(columns_.begin() + at, Bounded(column));
        // order_ lists column indexes by display position, so indexes at or after the new column
        // rise by one before it is put in. With order {2, 0, 1}, an insert at 1 gives {3, 0, 2}
        // and then {3, 1, 0, 2}.
        for (int& c : order_)
            if (c >= at)
                ++c;
        order_.insert(order_.begin() + std::min<std::size_t>(static_cast<std::size_t>(at), order_.size()),
                      at);
    }
    Notify([&](ListViewListener* l) { l->ColumnsChanged(); });
    return at;
}

bool ListViewModel::DeleteColumn(int index)
{
    if (index < 0 || index >= ColumnCount() || busy_ > 0)
        return false;
    {
        Hold hold(busy_);
        Notify([&](ListViewListener* l) { l->ColumnsChanging(); });
        columns_.erase(columns_.begin() + index);
        // The reverse of the insert: deleting column 1 from {3, 1, 0, 2} leaves {3, 0, 2},
        // renumbered to {2, 0, 1}.
        std::erase(order_, index);
        for (int& c : order_)
            if (c > index)
                --c;
    }
    Notify([&](ListViewListener* l) { l->ColumnsChanged(); });
    return true;
}

const ListColumn* ListViewModel::Column(int index) const
{
    // The pointer goes into columns_ and is good only until a column is inserted or deleted.
    return index >= 0 && index < ColumnCount() ? &columns_[static_cast<std::size_t>(index)] : nullptr;
}

bool ListViewModel::SetColumn(int index, const ListColumn& column)
{
    if (!Column(index))
        return false;
    columns_[static_cast<std::size_t>(index)] = Bounded(column);
    Notify([&](ListViewListener* l) { l->ColumnChanged(index); });
    return true;
}

bool ListViewModel::SetColumnWidth(int index, int width)
{
    if (!Column(index))
        return false;
    columns_[static_cast<std::size_t>(index)].width = std::clamp(width, 0, lv::kMaxColumnWidth);
    Notify([&](ListViewListener* l) { l->ColumnChanged(index); });
    return true;
}

bool ListViewModel::SetColumnOrder(const std::vector<int>& order)
{
    if (order.size() != columns_.size())
        return false;
    // With the size already equal, indexes in range and no repeat prove that every column occurs
    // exactly once, which HitTest needs to index columns_ by order_.
    std::vector<bool> seen(order.size(), false);
    for (int c : order) {
        if (c < 0 || c >= ColumnCount() || seen[static_cast<std::size_t>(c)])
            return false;
        seen[static_cast<std::size_t>(c)] = true;
    }
    // An order already in place counts as success, without a notice.
    if (order == order_)
        return true;
    order_ = order;
    Notify([&](ListViewListener* l) { l->ColumnOrderChanged(); });
    return true;
}

int ListViewModel::TotalColumnWidth() const
{
    int total = 0;
    for (const auto& c : columns_)
        total += std::max(0, c.width);
    return total;
}

// ---- order

bool ListViewModel::Reorder(const std::vector<int>& newToOld)
{
    // Entry i of newToOld is the old row that comes to row i.
    if (busy_ > 0 || newToOld.size() != items_.size())
        return false;
    // Checked in full before anything moves: a row named twice would be moved from twice and leave
    // an empty pointer in the list.
    std::vector<bool> seen(items_.size(), false);
    for (int r : newToOld) {
        if (!Valid(r) || seen[static_cast<std::size_t>(r)])
            return false;
        seen[static_cast<std::size_t>(r)] = true;
    }
    {
        Hold hold(busy_);
        Notify([&](ListViewListener* l) { l->OrderChanging(); });
        std::vector<std::unique_ptr<Item>> sorted;
        sorted.reserve(items_.size());
        int focus = -1;
        for (std::size_t i = 0; i < newToOld.size(); ++i) {
            // Focus stays with its item, not with its row number. The selection count needs no
            // change, as the same items remain.
            if (newToOld[i] == focusedIndex_)
                focus = static_cast<int>(i);
            sorted.push_back(std::move(items_[static_cast<std::size_t>(newToOld[i])]));
        }
        items_.swap(sorted);
        focusedIndex_ = focus;
    }
    Notify([&](ListViewListener* l) { l->OrderChanged(newToOld); });
    return true;
}

bool ListViewModel::SortByData(const std::function<int(std::intptr_t, std::intptr_t)>& cmp)
{
    if (!cmp || busy_ > 0)
        return false;
    // The data values are copied first, so a comparator that calls SetData does not change the
    // keys during the sort.
    std::vector<std::intptr_t> data;
    data.reserve(items_.size());
    for (const auto& item : items_)
        data.push_back(item->param);
    std::vector<int> perm(items_.size());
    for (std::size_t i = 0; i < perm.size(); ++i)
        perm[i] = static_cast<int>(i);
    {
        // The comparator cannot add, delete or move rows. The hold must end before Reorder, which
        // refuses to work during one.
        Hold hold(busy_);
        MergeSort(perm, [&](int a, int b) {
            return cmp(data[static_cast<std::size_t>(a)], data[static_cast<std::size_t>(b)]) < 0;
        });
    }
    return Reorder(perm);
}

bool ListViewModel::SortByIndex(const std::function<int(int, int)>& cmp)
{
    if (!cmp || busy_ > 0)
        return false;
    std::vector<int> perm(items_.size());
    for (std::size_t i = 0; i < perm.size(); ++i)
        perm[i] = static_cast<int>(i);
    {
        Hold hold(busy_);
        // The comparator gets row numbers from before the sort; they stay valid for reading items
        // throughout, because only the permutation moves until Reorder runs.
        MergeSort(perm, [&](int a, int b) { return cmp(a, b) < 0; });
    }
    return Reorder(perm);
}

// ---- searches

namespace {

// A view's grid: how far one step goes down (vertical) and to the right (horizontal); 0 where
// that direction leaves the line of items.
struct Grid {
    int perLine = 1;       // items in one column (list view) or one row (icon views)
    bool columnMajor = true;
};

// Counts whole cells only, 3 for a client height of 100 and cells of 30, and at least 1, since
// callers divide by it.
Grid GridOf(uint32_t view, const ListGeometry& g)
{
    Grid grid;
    if (view == lv::kViewList) {
        grid.perLine = g.cellHeight > 0 ? std::max(1, g.clientHeight / g.cellHeight) : 1;
        grid.columnMajor = true;
    } else if (view == lv::kViewIcon || view == lv::kViewSmallIcon) {
        grid.perLine = g.cellWidth > 0 ? std::max(1, g.clientWidth / g.cellWidth) : 1;
        grid.columnMajor = false;
    }
    return grid;
}

}  // namespace

int ListViewModel::GetNextItem(int start, uint32_t flags, const ListGeometry& geometry) const
{
    // The lowest four bits are the state bits an item must all have, so none set matches any item;
    // the next group gives the direction.
    flags &= 0xFFFF;
    const uint32_t need = flags & 0x000F;
    const uint32_t direction = flags & 0x0F00;
    const int n = Count();
    auto matches = [&](int i) { return (items_[static_cast<std::size_t>(i)]->state & need) == need; };

    if (direction == 0) {
        // Without a direction the search runs by index and starts after the given item; a negative
        // start includes the first one.
        for (int i = start < 0 ? 0 : start + 1; i < n; ++i)
            if (matches(i))
                return i;
        return -1;
    }
    // A direction needs a real item to start from.
    if (!Valid(start))
        return -1;

    // One step in the direction asked, or 0 when it leaves the line of items.
    const uint32_t view = View();
    const Grid grid = GridOf(view, geometry);
    // With 4 items per column in the list view, item 5 steps down to 6 and right to 9, while item
    // 7 is the last of its column and has nothing below.
    auto step = [&](int i) -> int {
        if (view == lv::kViewReport) {
            if (direction & lv::kNextAbove)
                return i > 0 ? i - 1 : -1;
            if (direction & lv::kNextBelow)
                return i + 1 < n ? i + 1 : -1;
            return -1;
        }
        const int line = grid.perLine;
        const int along = i % line;  // position inside its column (list) or row (icons)
        int next = -1;
        if (grid.columnMajor) {
            if (direction & lv::kNextAbove)
                next = along > 0 ? i - 1 : -1;
            else if (direction & lv::kNextBelow)
                next = along + 1 < line ? i + 1 : -1;
            else if (direction & lv::kNextToLeft)
                next = i - line;
            else if (direction & lv::kNextToRight)
                next = i + line;
        } else {
            // In the icon views the axes change places: left and right stay within a row, above
            // and below jump a whole row.
            if (direction & lv::kNextToLeft)
                next = along > 0 ? i - 1 : -1;
            else if (direction & lv::kNextToRight)
                next = along + 1 < line ? i + 1 : -1;
            else if (direction & lv::kNextAbove)
                next = i - line;
            else if (direction & lv::kNextBelow)
                next = i + line;
        }
        // Drops a jump past either end, such as one into the missing part of a short last line.
        return next >= 0 && next < n ? next : -1;
    };
    // The starting item itself is not tested.
    for (int i = step(start); i >= 0; i = step(i))
        if (matches(i))
            return i;
    return -1;
}

ListHit ListViewModel::HitTest(int x, int y, const ListGeometry& g) const
{
    ListHit hit;
    // A point beyond a corner gets two flags, and one outside the client area names no item.
    uint32_t outside = 0;
    if (x < 0)
        outside |= lv::kHtToLeft;
    if (x >= g.clientWidth)
        outside |= lv::kHtToRight;
    if (y < 0)
        outside |= lv::kHtAbove;
    if (y >= g.clientHeight)
        outside |= lv::kHtBelow;
    if (outside) {
        hit.flags = outside;
        return hit;
    }
    const uint32_t view = View();
    const bool checks = CheckBoxes();

    if (view == lv::kViewReport) {
        if (y < g.headerHeight || g.rowHeight <= 0)
            return hit;
        // With top row 10, header 20 and row height 16, y 55 gives 35 / 16 = 2 and so row 12. The
        // wide type keeps the sum from overflowing.
        const long long row = static_cast<long long>(g.topIndex) + (y - g.headerHeight) / g.rowHeight;
        if (row < 0 || row >= Count())
            return hit;
        const long long xx = static_cast<long long>(x) + g.scrollX;
        long long left = 0;
        // Walks the columns as displayed but reports the column's index, not its position. The
        // right edge is excluded, so a column of width 0 cannot be hit.
        for (int c : order_) {
            const int width = std::max(0, columns_[static_cast<std::size_t>(c)].width);
            if (xx >= left && xx < left + width) {
                hit.item = static_cast<int>(row);
                hit.column = c;
                // The check box belongs to column 0 wherever that column is displayed, and takes
                // the first pixels from its left edge.
                hit.flags = (c == 0 && checks && xx < left + lv::kStateIconWidth)
                                ? lv::kHtOnItemStateIcon
                                : lv::kHtOnItemLabel;
                return hit;
            }
            left += width;
        }
        return hit;
    }

    if (g.cellWidth <= 0 || g.cellHeight <= 0)
        return hit;
    const Grid grid = GridOf(view, g);
    long long index = -1;
    int inX = 0, inY = 0;
    if (grid.columnMajor) {
        const long long xx = static_cast<long long>(x) + g.scrollX;
        const long long gx = xx / g.cellWidth;
        const long long gy = y / g.cellHeight;
        // The strip under the last whole cell belongs to no item.
        if (gy >= grid.perLine)
            return hit;
        // With cells of 100 by 20, 5 per column and scrollX 100, the point 130, 45 gives column 2,
        // place 2 and so item 12.
        index = gx * grid.perLine + gy;
        inX = static_cast<int>(xx % g.cellWidth);
        inY = y % g.cellHeight;
    } else {
        const long long yy = static_cast<long long>(y) + g.scrollY;
        const long long gx = x / g.cellWidth;
        if (gx >= grid.perLine)
            return hit;
        index = (yy / g.cellHeight) * grid.perLine + gx;
        inX = x % g.cellWidth;
        inY = static_cast<int>(yy % g.cellHeight);
    }
    if (index < 0 || index >= Count())
        return hit;
    hit.item = static_cast<int>(index);
    hit.column = 0;
    // The large icon view reports no check box: the upper two thirds of its cell are the icon, 40
    // of 60 pixels. In the other views the icon is a square as wide as the cell is high, after the
    // check box if there is one.
    if (checks && inX < lv::kStateIconWidth && view != lv::kViewIcon)
        hit.flags = lv::kHtOnItemStateIcon;
    else if (view == lv::kViewIcon)
        hit.flags = inY < g.cellHeight * 2 / 3 ? lv::kHtOnItemIcon : lv::kHtOnItemLabel;
    else
        hit.flags = inX < g.cellHeight + (checks ? lv::kStateIconWidth : 0) ? lv::kHtOnItemIcon
                                                                            : lv::kHtOnItemLabel;
    return hit;
}

bool ListViewModel::ItemRect(int index, const ListGeometry& g, int& left, int& top, int& right,
                             int& bottom) const
{
    // The four outputs are left untouched when there is no such item.
    if (!Valid(index))
        return false;
    const uint32_t view = View();
    if (view == lv::kViewReport) {
        left = -g.scrollX;
        right = left + TotalColumnWidth();
        // Not clipped to the client area: with header 20, top row 10 and row height 16, row 8 gets
        // top -12.
        top = g.headerHeight + (index - g.topIndex) * g.rowHeight;
        bottom = top + g.rowHeight;
        return true;
    }
    const Grid grid = GridOf(view, g);
    // Undoes the index arithmetic of HitTest: item 12 with 5 per column is place 2 in column 2, so
    // with cells of 100 by 20 and scrollX 100 it starts at 100, 40.
    const int along = index % grid.perLine, across = index / grid.perLine;
    if (grid.columnMajor) {
        left = across * g.cellWidth - g.scrollX;
        top = along * g.cellHeight;
    } else {
        left = along * g.cellWidth;
        top = across * g.cellHeight - g.scrollY;
    }
    right = left + g.cellWidth;
    bottom = top + g.cellHeight;
    return true;
}

// Gives the new row of item `hot` after row `from` is moved in front of row `to`, with `to`
// counted before the move. Hot 3 becomes 2 when row 1 goes to 5, and 4 when row 6 goes to 2.
int ListViewModel::HotAfterMove(int hot, int from, int to)
{
    if (hot < to) {
        if (from < hot)
            return hot - 1;
        // The moved item itself lands one lower than `to`, because its own removal shifts the rows
        // after it: from 3 to 5 ends at 4. Moving up has no such shift.
        if (from == hot)
            return to - 1;
    } else {
        if (from > hot)
            return hot + 1;
        if (from == hot)
            return to;
    }
    return hot;
}

}  // namespace tn::skin
