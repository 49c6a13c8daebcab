#include "ui/TreeList.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <map>
#include <unordered_set>

#include "ui/TreeListDelegate.h"

namespace tn::ui {

// What a page stored in a row; most rows of a refilled list have none.
struct TreeListModel::Stored {
    QStringList texts;                              // a null text: ask the source
    std::map<std::pair<int, int>, QVariant> cells;  // (column, role) -> stored value
};

struct TreeListModel::Node {
    RowId id = 0;
    Node* parent = nullptr;
    std::vector<Node*> children;
    mutable bool positionsStale = false;  // children's `row` need renumbering
    mutable int row = 0;
    std::unique_ptr<Stored> stored;
};

// Nodes come from blocks, so a refill of thousands of rows costs a few allocations, not one
// per row. A removed node is kept for the next row; the blocks go when the model is left empty,
// so memory follows the most rows held since the model was last empty. A list emptied and
// refilled in one update takes its nodes from the same blocks.
class TreeListModel::NodePool {
public:
    // Room for count more nodes in one block, when the spare ones do not do.
    void reserve(size_t count) {
        size_t room = spare_.size();
        for (size_t b = block_; b < blocks_.size() && room < count; ++b)
            room += blocks_[b].size - (b == block_ ? used_ : 0);
        if (room < count) addBlock(count - room);
    }
    Node* take() {
        if (!spare_.empty()) {
            Node* n = spare_.back();
            spare_.pop_back();
            return n;
        }
        while (block_ < blocks_.size() && used_ == blocks_[block_].size) {
            ++block_;
            used_ = 0;
        }
        if (block_ == blocks_.size()) addBlock(std::clamp<size_t>(total_, 64, 8192));
        return &blocks_[block_].nodes[used_++];
    }
    void give(Node* n) {
        clean(*n);
        spare_.push_back(n);
    }
    // Every node taken is gone; the blocks stay for the next rows.
    void recycle() {
        for (size_t b = 0; b < blocks_.size() && b <= block_; ++b)
            for (size_t i = 0, end = b == block_ ? used_ : blocks_[b].size; i < end; ++i) clean(blocks_[b].nodes[i]);
        spare_.clear();
        block_ = used_ = 0;
    }
    // Every node taken is gone, and the memory with them.
    void reset() {
        blocks_.clear();
        spare_.clear();
        block_ = used_ = total_ = 0;
    }

private:
    struct Block {
        std::unique_ptr<Node[]> nodes;
        size_t size;
    };
    static void clean(Node& n) {
        std::vector<Node*>().swap(n.children);
        n.stored.reset();
        n.id = 0;
        n.parent = nullptr;
        n.positionsStale = false;
    }
    // Taken from once the blocks before it are used up.
    void addBlock(size_t size) {
        blocks_.push_back(Block{std::make_unique<Node[]>(size), size});
        total_ += size;
    }
    std::vector<Block> blocks_;
    size_t block_ = 0, used_ = 0, total_ = 0;  // the block nodes are taken from, and how far
    std::vector<Node*> spare_;
};

// Nodes by id. Ids only grow, so a table in pages of consecutive ids finds a row with two
// reads (the views ask for every row when they lay out); a page goes with its last row.
class TreeListModel::RowTable {
public:
    Node* find(RowId id) const {
        const RowId page = id / kPage;
        if (page < first_ || page - first_ >= pages_.size()) return nullptr;
        const Page* p = pages_[size_t(page - first_)].get();
        return p ? p->slots[id % kPage] : nullptr;
    }
    // id is above every id inserted before.
    void insert(RowId id, Node* n) {
        const RowId page = id / kPage;
        if (pages_.empty()) first_ = page;
        const size_t at = size_t(page - first_);
        if (at >= pages_.size()) pages_.resize(at + 1);
        if (!pages_[at]) pages_[at] = std::make_unique<Page>();
        Page& p = *pages_[at];
        Node*& slot = p.slots[id % kPage];
        if (!slot) {
            ++p.live;
            ++size_;
        }
        slot = n;
    }
    void remove(RowId id) {
        const RowId page = id / kPage;
        if (page < first_ || page - first_ >= pages_.size()) return;
        auto& p = pages_[size_t(page - first_)];
        if (!p || !p->slots[id % kPage]) return;
        p->slots[id % kPage] = nullptr;
        --size_;
        if (--p->live > 0) return;
        p.reset();
        while (!pages_.empty() && !pages_.front()) {
            pages_.pop_front();
            ++first_;
        }
        while (!pages_.empty() && !pages_.back()) pages_.pop_back();
    }
    void clear() {
        pages_.clear();
        size_ = 0;
    }
    size_t size() const { return size_; }

private:
    static constexpr RowId kPage = 256;
    struct Page {
        std::array<Node*, kPage> slots{};
        int live = 0;
    };
    std::deque<std::unique_ptr<Page>> pages_;
    RowId first_ = 0;  // the page number of pages_.front()
    size_t size_ = 0;
};

TreeListModel::TreeListModel(QObject* parent)
    : QAbstractItemModel(parent),
      root_(std::make_unique<Node>()),
      pool_(std::make_unique<NodePool>()),
      nodes_(std::make_unique<RowTable>()) {}

TreeListModel::~TreeListModel() = default;

void TreeListModel::setColumns(std::vector<TreeColumn> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

TreeListModel::Node* TreeListModel::node(RowId id) const {
    if (id == 0) return root_.get();
    return nodes_->find(id);
}

TreeListModel::Node* TreeListModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid()) return root_.get();
    return node(static_cast<RowId>(index.internalId()));
}

int TreeListModel::rowOf(const Node* n) const {
    const Node* p = n->parent;
    if (p->positionsStale) {
        for (size_t i = 0; i < p->children.size(); ++i) p->children[i]->row = static_cast<int>(i);
        p->positionsStale = false;
    }
    return n->row;
}

QModelIndex TreeListModel::indexOfNode(const Node* n, int column) const {
    if (!n || n == root_.get() || column < 0 || column >= columnCount()) return {};
    return createIndex(rowOf(n), column, static_cast<quintptr>(n->id));
}

bool TreeListModel::contains(RowId id) const { return id != 0 && nodes_->find(id) != nullptr; }

int TreeListModel::rowCountTotal() const { return static_cast<int>(nodes_->size()); }

RowId TreeListModel::idOf(const QModelIndex& index) const {
    return index.isValid() && index.model() == this ? static_cast<RowId>(index.internalId()) : 0;
}

QModelIndex TreeListModel::indexOf(RowId id, int column) const { return id ? indexOfNode(node(id), column) : QModelIndex(); }

RowId TreeListModel::parentOf(RowId id) const {
    const Node* n = id ? node(id) : nullptr;
    return n && n->parent ? n->parent->id : 0;
}

int TreeListModel::childCount(RowId parent) const {
    const Node* n = node(parent);
    return n ? static_cast<int>(n->children.size()) : 0;
}

RowId TreeListModel::childAt(RowId parent, int position) const {
    const Node* n = node(parent);
    if (!n || position < 0 || position >= static_cast<int>(n->children.size())) return 0;
    return n->children[size_t(position)]->id;
}

int TreeListModel::positionOf(RowId id) const {
    const Node* n = id ? node(id) : nullptr;
    return n ? rowOf(n) : -1;
}

// ---- batching ------------------------------------------------------------------------------

void TreeListModel::beginUpdate() { ++updateDepth_; }

void TreeListModel::structureChanging(bool append) {
    if (layoutPending_) {
        batchOnlyAppends_ = batchOnlyAppends_ && append;
        return;
    }
    layoutPending_ = true;
    // Cells changed earlier in the batch are left to the layout's redraw.
    batchOnlyAppends_ = append && dirty_.empty();
    firstAppended_ = static_cast<int>(root_->children.size());
    dirty_.clear();  // the layout change redraws everything
    // Only rows change here (columns change by a reset): the hint lets the column headers keep
    // their sections and pixels.
    Q_EMIT layoutAboutToBeChanged({}, VerticalSortHint);
    anchors_.clear();
    for (const QModelIndex& index : persistentIndexList()) anchors_.push_back({idOf(index), index.column()});
}

void TreeListModel::endUpdate() {
    if (updateDepth_ == 0 || --updateDepth_ > 0) return;
    if (nodes_->size() == 0) pool_->reset();
    if (layoutPending_) {
        layoutPending_ = false;
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        // persistentIndexList() keeps its order while nothing else touches it.
        for (size_t i = 0; i < size_t(from.size()); ++i)
            to.push_back(i < anchors_.size() ? indexOf(anchors_[i].id, anchors_[i].column) : QModelIndex());
        changePersistentIndexList(from, to);
        anchors_.clear();
        layoutOnlyAppended_ = batchOnlyAppends_;
        Q_EMIT layoutChanged({}, VerticalSortHint);
        layoutOnlyAppended_ = false;
        return;
    }
    auto dirty = std::move(dirty_);
    dirty_.clear();
    for (const auto& [parent, range] : dirty) {
        const QModelIndex p = indexOfNode(parent, 0);
        Q_EMIT dataChanged(index(range.firstRow, range.firstColumn, p), index(range.lastRow, range.lastColumn, p));
    }
}

void TreeListModel::markChanged(Node* n, int column) {
    const int columns = columnCount();
    if (columns == 0) return;
    const int row = rowOf(n);
    // Only the changed cell is redrawn; a column the model does not show is no cell.
    const int first = column < 0 || column >= columns ? 0 : column;
    const int last = column < 0 || column >= columns ? columns - 1 : column;
    if (updateDepth_ > 0) {
        if (layoutPending_) {
            // The layout's redraw shows the change, unless the batch only adds rows: then it
            // draws none but rows the batch added.
            if (n->parent != root_.get() || row < firstAppended_) batchOnlyAppends_ = false;
            return;
        }
        auto [it, added] = dirty_.emplace(n->parent, Range{row, row, first, last});
        if (!added) {
            Range& r = it->second;
            r.firstRow = std::min(r.firstRow, row);
            r.lastRow = std::max(r.lastRow, row);
            r.firstColumn = std::min(r.firstColumn, first);
            r.lastColumn = std::max(r.lastColumn, last);
        }
        return;
    }
    Q_EMIT dataChanged(indexOfNode(n, first), indexOfNode(n, last));
}

// ---- rows ----------------------------------------------------------------------------------

RowId TreeListModel::appendRow(RowId parent, const QStringList& texts) {
    const Node* p = node(parent);
    return insertRow(parent, p ? static_cast<int>(p->children.size()) : 0, texts);
}

TreeListModel::Node* TreeListModel::newNode(Node* parent) {
    Node* n = pool_->take();
    n->id = nextId_++;
    n->parent = parent;
    nodes_->insert(n->id, n);
    return n;
}

RowId TreeListModel::insertRow(RowId parent, int position, const QStringList& texts) {
    Node* p = node(parent);
    if (!p || (flat_ && parent != 0)) return 0;
    position = std::clamp(position, 0, static_cast<int>(p->children.size()));
    if (updateDepth_ > 0) {
        structureChanging(p == root_.get() && position == static_cast<int>(p->children.size()));
    } else {
        beginInsertRows(indexOfNode(p, 0), position, position);
    }
    Node* n = newNode(p);
    if (!texts.isEmpty()) n->stored = std::make_unique<Stored>(Stored{texts, {}});
    p->children.insert(p->children.begin() + position, n);
    p->positionsStale = true;
    if (updateDepth_ == 0) endInsertRows();
    return n->id;
}

RowId TreeListModel::appendRows(RowId parent, int count) {
    Node* p = node(parent);
    if (!p || count < 1 || (flat_ && parent != 0)) return 0;
    const int first = static_cast<int>(p->children.size());
    if (count > std::numeric_limits<int>::max() - first) return 0;
    if (updateDepth_ > 0) {
        structureChanging(p == root_.get());
    } else {
        beginInsertRows(indexOfNode(p, 0), first, first + count - 1);
    }
    const RowId firstId = nextId_;
    pool_->reserve(size_t(count));
    p->children.reserve(p->children.size() + size_t(count));
    for (int i = 0; i < count; ++i) {
        Node* n = newNode(p);
        n->row = first + i;
        p->children.push_back(n);
    }
    if (updateDepth_ == 0) endInsertRows();
    return firstId;
}

void TreeListModel::forget(Node* n) {
    for (Node* c : n->children) forget(c);
    nodes_->remove(n->id);
    pool_->give(n);
}

void TreeListModel::detach(Node* n) {
    Node* p = n->parent;
    p->children.erase(p->children.begin() + rowOf(n));
    p->positionsStale = true;
    forget(n);
    if (nodes_->size() == 0 && updateDepth_ == 0) pool_->reset();
}

void TreeListModel::removeRow(RowId id) {
    Node* n = id ? node(id) : nullptr;
    if (!n) return;
    if (updateDepth_ > 0) {
        structureChanging();
        detach(n);
        return;
    }
    const int row = rowOf(n);
    beginRemoveRows(indexOfNode(n->parent, 0), row, row);
    detach(n);
    endRemoveRows();
}

void TreeListModel::setOrder(RowId parent, const std::vector<RowId>& order) {
    Node* p = node(parent);
    if (!p || order.size() != p->children.size()) return;
    std::vector<Node*> children;
    children.reserve(order.size());
    std::unordered_set<const Node*> seen;
    for (RowId id : order) {
        Node* n = id ? node(id) : nullptr;
        if (!n || n->parent != p || !seen.insert(n).second) return;
        children.push_back(n);
    }
    beginUpdate();
    structureChanging();
    p->children = std::move(children);
    p->positionsStale = true;
    endUpdate();
}

void TreeListModel::removeRows(const std::vector<RowId>& ids) {
    std::unordered_set<const Node*> gone;
    for (RowId id : ids)
        if (const Node* n = id ? node(id) : nullptr) gone.insert(n);
    if (gone.empty()) return;
    beginUpdate();
    structureChanging();
    // One pass per parent that loses children; children of removed rows go with them.
    std::unordered_set<Node*> parents;
    for (const Node* n : gone) parents.insert(n->parent);
    for (Node* p : parents) {
        if (p != root_.get() && !contains(p->id)) continue;  // removed with an ancestor
        std::vector<Node*> kept;
        kept.reserve(p->children.size());
        for (Node* c : p->children) {
            if (gone.count(c))
                forget(c);
            else
                kept.push_back(c);
        }
        p->children = std::move(kept);
        p->positionsStale = true;
    }
    endUpdate();
}

void TreeListModel::clear() {
    // An empty list stays as it is: a reset would lay out and redraw its views for nothing (a
    // new search clears its list once for the tab and again for the sub-search).
    if (root_->children.empty()) return;
    if (updateDepth_ > 0) {
        structureChanging();
        root_->children.clear();
        nodes_->clear();
        pool_->recycle();  // a refill in the same update takes the same blocks
        return;
    }
    beginResetModel();
    root_->children.clear();
    nodes_->clear();
    pool_->reset();
    endResetModel();
}

void TreeListModel::setText(RowId id, int column, const QString& text) {
    Node* n = id ? node(id) : nullptr;
    if (!n || column < 0) return;
    if (!n->stored) n->stored = std::make_unique<Stored>();
    QStringList& texts = n->stored->texts;
    while (texts.size() <= column) texts.push_back(QString());
    texts[column] = text;
    markChanged(n, column);
}

QString TreeListModel::text(RowId id, int column) const { return data(indexOf(id, column), Qt::DisplayRole).toString(); }

void TreeListModel::setCellData(RowId id, int column, int role, const QVariant& value) {
    Node* n = id ? node(id) : nullptr;
    if (!n) return;
    if (value.isValid()) {
        if (!n->stored) n->stored = std::make_unique<Stored>();
        n->stored->cells[{column, role}] = value;
    } else if (n->stored) {
        n->stored->cells.erase({column, role});
    }
    markChanged(n, column);
}

void TreeListModel::rowChanged(RowId id) {
    if (Node* n = id ? node(id) : nullptr) markChanged(n);
}

void TreeListModel::allRowsChanged() {
    if (updateDepth_ > 0) {
        structureChanging();
        return;
    }
    Q_EMIT layoutAboutToBeChanged({}, VerticalSortHint);
    Q_EMIT layoutChanged({}, VerticalSortHint);
}

// ---- QAbstractItemModel --------------------------------------------------------------------

QModelIndex TreeListModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* p = nodeOf(parent);
    if (!p || parent.column() > 0 || row < 0 || column < 0 || column >= columnCount() ||
        row >= static_cast<int>(p->children.size()))
        return {};
    return createIndex(row, column, static_cast<quintptr>(p->children[size_t(row)]->id));
}

QModelIndex TreeListModel::parent(const QModelIndex& child) const {
    const Node* n = child.isValid() ? nodeOf(child) : nullptr;
    if (!n || !n->parent || n->parent == root_.get()) return {};
    return indexOfNode(n->parent, 0);
}

int TreeListModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    const Node* p = nodeOf(parent);
    return p ? static_cast<int>(p->children.size()) : 0;
}

bool TreeListModel::hasChildren(const QModelIndex& parent) const {
    if (parent.column() > 0) return false;
    const Node* p = nodeOf(parent);
    return p && !p->children.empty();
}

int TreeListModel::columnCount(const QModelIndex&) const { return static_cast<int>(columns_.size()); }

QVariant TreeListModel::data(const QModelIndex& index, int role) const {
    const Node* n = index.isValid() ? nodeOf(index) : nullptr;
    if (!n) return {};
    const int column = index.column();
    if (const Stored* stored = n->stored.get()) {
        if (auto it = stored->cells.find({column, role}); it != stored->cells.end()) return it->second;
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && column < stored->texts.size() &&
            !stored->texts[column].isNull())
            return stored->texts[column];
    }
    if (role == Qt::TextAlignmentRole && size_t(column) < columns_.size())
        return QVariant::fromValue(columns_[size_t(column)].alignment);
    return source_ ? source_->cell(n->id, column, role) : QVariant();
}

QVariant TreeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= columns_.size()) return {};
    if (role == Qt::DisplayRole) return columns_[size_t(section)].caption;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columns_[size_t(section)].alignment);
    return {};
}

Qt::ItemFlags TreeListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return flat_ ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                 : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---- the view ------------------------------------------------------------------------------

namespace {

// The view lays its rows out again whenever rows come, go or move, and has its header do the
// same, which redraws every section. The sections are the columns: while the view lays out only
// its rows and the columns stay as they are, the header keeps its layout and its pixels.
class TreeHeader : public QHeaderView {
public:
    explicit TreeHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);  // as a tree view's own header
    }
    bool rowsOnly = false;

    void doItemsLayout() override {
        if (rowsOnly && model() && count() == model()->columnCount(rootIndex())) return;
        QHeaderView::doItemsLayout();
    }
};

}  // namespace

TreeList::TreeList(QWidget* parent) : QTreeView(parent), delegate_(new TreeListDelegate(this)) {
    setHeader(new TreeHeader(this));
    setItemDelegate(delegate_);
    heldPaint_.setSingleShot(true);
    heldPaint_.setInterval(16);
    connect(&heldPaint_, &QTimer::timeout, this, &TreeList::paintHeldPaint);
    // Every row is as high as the first: the view measures one row, not each.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    connect(header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        Q_EMIT headerMenuRequested(header()->mapToGlobal(pos), header()->logicalIndexAt(pos));
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        Q_EMIT rowMenuRequested(viewport()->mapToGlobal(pos), model_ ? model_->idOf(indexAt(pos)) : 0);
    });
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (model_) Q_EMIT rowActivated(model_->idOf(index));
    });
    // The view redraws a resized column and everything right of it once the event loop comes
    // back, after any paint already queued: a fit, which sets every column at once, redraws once
    // itself instead, or the list would be drawn twice after each fit.
    [[maybe_unused]] const bool bypassed =
        disconnect(header(), SIGNAL(sectionResized(int,int,int)), this, SLOT(columnResized(int,int,int)));
    Q_ASSERT(bypassed);  // a Qt that connects it otherwise brings the second redraw back
    connect(header(), &QHeaderView::sectionResized, this, [this](int column, int old, int width) {
        if (!refitting_) columnResized(column, old, width);
        // A column hidden passes through width 0 and comes back from it; setColumnVisible fits
        // either way, and its width then is no one's choice.
        if (fitting_ || width <= 0 || old <= 0) return;
        keepWidthsAsBase();
        if (autoWidth_) fitColumns();
    });
    connect(header(), &QHeaderView::sectionClicked, this, &TreeList::headerClicked);
}

void TreeList::setTreeModel(TreeListModel* model) {
    for (const auto& link : modelLinks_) disconnect(link);
    modelLinks_.clear();
    rowChange_ = RowChange::Other;
    model_ = model;
    delegate_->setTreeModel(model);
    setModel(model);
    if (!model) return;
    const auto other = [this] { noteRowChange(RowChange::Other); };
    modelLinks_ = {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex& parent, int, int last) {
                    noteRowChange(!parent.isValid() && last == model_->rowCount() - 1 ? RowChange::Appended
                                                                                       : RowChange::Other);
                }),
        connect(model, &QAbstractItemModel::layoutChanged, this,
                [this] { noteRowChange(model_->layoutOnlyAppended() ? RowChange::Appended : RowChange::Other); }),
        // While a layout is pending the view leaves changed cells to the layout's redraw.
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this] {
                    if (rowChange_ == RowChange::Appended) rowChange_ = RowChange::Other;
                }),
        connect(model, &QAbstractItemModel::rowsRemoved, this, other),
        connect(model, &QAbstractItemModel::rowsMoved, this, other),
        connect(model, &QAbstractItemModel::modelReset, this, other),
    };
    const auto& columns = model->columns();
    // The model's widths are the base; the fit comes once they are all set. As in a fit, the
    // widths are drawn once, by the redraw below.
    fitting_ = refitting_ = true;
    baseWidths_.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
        setColumnWidth(int(i), columns[i].width);
        setColumnHidden(int(i), !columns[i].visible);
        baseWidths_.push_back(columns[i].width);
    }
    fitting_ = refitting_ = false;
    if (autoWidth_) fitWidths();
    updateGeometries();
    viewport()->update();
}

void TreeList::setAutoWidth(bool on) {
    autoWidth_ = on;
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (on) fitColumns();
}

void TreeList::setMultiSelect(bool on) { setSelectionMode(on ? ExtendedSelection : SingleSelection); }

void TreeList::setRowSelect(bool on) { setSelectionBehavior(on ? SelectRows : SelectItems); }

void TreeList::setHeaderShown(bool on) { setHeaderHidden(!on); }

void TreeList::paintEvent(QPaintEvent* event) {
    delegate_->beginFrame();
    QTreeView::paintEvent(event);
}

void TreeList::noteRowChange(RowChange change) {
    if (rowChange_ != RowChange::Other) rowChange_ = change;
}

void TreeList::doItemsLayout() {
    // Rows added after the last row of a full view change nothing it shows but its scroll bar,
    // yet the layout would draw every row again (a search's list at each batch of answers).
    // The rows shown are those of the last layout while nothing but additions came since (to
    // the model itself: a proxy in between may place them anywhere).
    const int bottom = viewport()->height() - 1;
    const bool unseen = std::exchange(rowChange_, RowChange::None) == RowChange::Appended && model() == model_ &&
                        viewport()->updatesEnabled() && bottom >= 0 && indexAt(QPoint(0, bottom)).isValid();
    auto* columns = dynamic_cast<TreeHeader*>(header());
    if (columns) columns->rowsOnly = true;
    // The attribute alone: setUpdatesEnabled(true) would ask for the whole redraw again. A
    // scroll bar that comes narrows the view later (the scroll area lays out on its own turn),
    // and that resize redraws it all.
    if (unseen) viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
    QTreeView::doItemsLayout();
    if (unseen) viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
    if (columns) columns->rowsOnly = false;
}

void TreeList::reset() {
    QTreeView::reset();
    // An emptied list is laid out at once (there is nothing to lay out): its scroll bar goes
    // before the next paint, not in a second paint after it has been drawn scrolled to the top.
    if (model() && model()->rowCount() == 0) doItemsLayout();
}

void TreeList::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    if (autoWidth_) fitColumns();
}

void TreeList::setColumnVisible(int column, bool visible) {
    setColumnHidden(column, !visible);
    if (autoWidth_) fitColumns();
}

void TreeList::keepWidthsAsBase() {
    if (!model_) return;
    const int count = model_->columnCount();
    baseWidths_.resize(size_t(std::max(count, 0)), 0);
    // A hidden column keeps the base it had when it was last shown.
    for (int c = 0; c < count; ++c)
        if (!isColumnHidden(c) && columnWidth(c) > 0) baseWidths_[size_t(c)] = columnWidth(c);
}

void TreeList::fitColumns() {
    if (fitWidths()) {
        updateGeometries();
        viewport()->update();
    }
}

// The fitted widths derive from the base alone, never from the last fitted widths, so a
// narrower view and back gives the same widths again. Each column edge is rounded on its own,
// which keeps every column within a pixel of its share.
bool TreeList::fitWidths() {
    if (!model_ || fitting_) return false;
    const int count = model_->columnCount();
    if (baseWidths_.size() != size_t(std::max(count, 0))) keepWidthsAsBase();
    const int available = viewport()->width();
    auto base = [this](int c) { return qint64(std::max(baseWidths_[size_t(c)], 1)); };
    qint64 total = 0;
    for (int c = 0; c < count; ++c)
        if (!isColumnHidden(c)) total += base(c);
    if (total == 0 || available <= 0) return false;
    fitting_ = refitting_ = true;
    bool changed = false;
    qint64 before = 0;
    int edge = 0;
    for (int c = 0; c < count; ++c) {
        if (isColumnHidden(c)) continue;
        before += base(c);
        const int next = int(before * available / total);
        const int width = std::max(next - edge, 1);
        if (columnWidth(c) != width) {
            setColumnWidth(c, width);
            changed = true;
        }
        edge = next;
    }
    fitting_ = refitting_ = false;
    return changed;
}

std::vector<RowId> TreeList::selectedRows() const {
    std::vector<RowId> out;
    if (!model_ || !selectionModel()) return out;
    QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty() && selectionBehavior() == SelectItems) {
        QSet<QModelIndex> seen;
        for (const QModelIndex& i : selectionModel()->selectedIndexes()) {
            const QModelIndex first = i.siblingAtColumn(0);
            if (!seen.contains(first)) {
                seen.insert(first);
                rows.push_back(first);
            }
        }
    }
    // Top to bottom as shown; each row's place is asked of the view once.
    std::vector<std::pair<std::pair<int, int>, RowId>> placed;
    placed.reserve(size_t(rows.size()));
    for (const QModelIndex& i : rows) placed.push_back({{visualRect(i).top(), i.row()}, model_->idOf(i)});
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::unordered_set<RowId> taken;
    out.reserve(placed.size());
    for (const auto& p : placed)
        if (taken.insert(p.second).second) out.push_back(p.second);
    return out;
}

std::vector<RowId> TreeList::selectionOrder() const {
    const std::vector<RowId> shown = selectedRows();
    std::unordered_set<RowId> left(shown.begin(), shown.end());
    std::vector<RowId> out;
    out.reserve(shown.size());
    for (RowId id : selectedOrder_)
        if (left.erase(id)) out.push_back(id);
    // Rows selected without the view's signal (a model change): after the others, as shown.
    for (RowId id : shown)
        if (left.count(id)) out.push_back(id);
    return out;
}

void TreeList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    if (!model_) return;
    bool dropped = false;
    for (const QItemSelectionRange& range : deselected)
        for (int row = range.top(); row <= range.bottom(); ++row)
            dropped |= inOrder_.erase(model_->idOf(model_->index(row, 0, range.parent()))) > 0;
    if (dropped) std::erase_if(selectedOrder_, [this](RowId id) { return !inOrder_.count(id); });
    for (const QItemSelectionRange& range : selected)
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const RowId id = model_->idOf(model_->index(row, 0, range.parent()));
            if (id && inOrder_.insert(id).second) selectedOrder_.push_back(id);
        }
    // Rows removed while selected leave no signal: drop them once they pile up.
    if (selectedOrder_.size() > 64 && selectedOrder_.size() > 2 * size_t(selectionModel()->selectedRows().size())) {
        selectedOrder_ = selectionOrder();
        inOrder_ = std::unordered_set<RowId>(selectedOrder_.begin(), selectedOrder_.end());
    }
}

RowId TreeList::currentRow() const { return model_ ? model_->idOf(currentIndex()) : 0; }

void TreeList::selectRow(RowId id, bool clearOthers) {
    if (!model_ || !selectionModel()) return;
    const QModelIndex index = model_->indexOf(id);
    if (!index.isValid()) return;
    auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    if (clearOthers) flags |= QItemSelectionModel::Clear;
    selectionModel()->setCurrentIndex(index, flags);
}

RowId TreeList::topRow() const { return model_ ? model_->idOf(indexAt(QPoint(1, 1))) : 0; }

void TreeList::setTopRow(RowId id) {
    if (!model_) return;
    const QModelIndex index = model_->indexOf(id);
    if (index.isValid()) scrollTo(index, PositionAtTop);
}

void TreeList::setHeaderSort(bool on) {
    headerSort_ = on;
    header()->setSectionsClickable(on);
    header()->setSortIndicatorShown(false);
}

void TreeList::headerClicked(int column) {
    if (!headerSort_ || column < 0) return;
    const Qt::SortOrder order = column == lastSortColumn_ && lastSortOrder_ == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    sortRows(column, order);
}

void TreeList::sortRows(int column, Qt::SortOrder order) {
    if (!model_ || column < 0 || column >= model_->columnCount()) return;
    lastSortColumn_ = column;
    lastSortOrder_ = order;
    // Parents first, so each parent's children are sorted once.
    std::vector<RowId> parents{0};
    for (size_t p = 0; p < parents.size(); ++p) {
        const RowId parent = parents[p];
        const int count = model_->childCount(parent);
        if (count < 2) continue;
        std::vector<std::pair<QString, RowId>> rows;
        rows.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const RowId id = model_->childAt(parent, i);
            rows.emplace_back(model_->text(id, column), id);
            if (model_->childCount(id) > 0) parents.push_back(id);
        }
        std::stable_sort(rows.begin(), rows.end(), [order](const auto& a, const auto& b) {
            const int c = CompareCellTexts(a.first, b.first);
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        std::vector<RowId> sorted;
        sorted.reserve(rows.size());
        for (const auto& row : rows) sorted.push_back(row.second);
        model_->setOrder(parent, sorted);
    }
    // Done once: no mark says the list stays sorted.
    header()->setSortIndicatorShown(false);
    Q_EMIT rowsSorted();
}

int CompareCellTexts(const QString& a, const QString& b) {
    auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // A run of digits from i, "," between digit groups included: where its value's digits begin
    // (past leading zeros, one digit kept) and how many there are. Nothing is copied.
    struct Run {
        qsizetype first, digits;
    };
    auto run = [&](const QString& s, qsizetype& i) {
        const qsizetype start = i;
        qsizetype count = 0;
        for (; i < s.size(); ++i) {
            if (isDigit(s[i]))
                ++count;
            else if (s[i] != QLatin1Char(',') || i + 1 >= s.size() || !isDigit(s[i + 1]) || count == 0)
                break;
        }
        Run r{start, count};
        while (r.digits > 1 && (s[r.first] == QLatin1Char('0') || s[r.first] == QLatin1Char(','))) {
            if (s[r.first] == QLatin1Char('0')) --r.digits;
            ++r.first;
        }
        while (s[r.first] == QLatin1Char(',')) ++r.first;
        return r;
    };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const Run x = run(a, i), y = run(b, j);
            if (x.digits != y.digits) return x.digits < y.digits ? -1 : 1;
            for (qsizetype p = x.first, q = y.first, left = x.digits; left > 0; ++p, ++q, --left) {
                while (a[p] == QLatin1Char(',')) ++p;
                while (b[q] == QLatin1Char(',')) ++q;
                if (a[p] != b[q]) return a[p] < b[q] ? -1 : 1;
            }
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    return (i < a.size()) - (j < b.size());
}

// The batch's signals redraw what changed; turning updates off and on again would redraw the
// whole list with its header and scroll bars after every batch.
void TreeList::beginUpdate() {
    if (updateDepth_++ == 0) keptTop_ = topRow();
    if (model_) model_->beginUpdate();
}

void TreeList::endUpdate() {
    if (updateDepth_ == 0) return;
    if (model_) model_->endUpdate();
    if (--updateDepth_ == 0) {
        if (keptTop_ && model_ && model_->contains(keptTop_)) setTopRow(keptTop_);
        keptTop_ = 0;
        if (heldPaint_.isActive() && model_ && !model_->updating()) {
            heldPaint_.stop();
            viewport()->update();
        }
    }
}

bool TreeList::viewportEvent(QEvent* event) {
    // Not while the model is halfway through a batch (a prompt's event loop may paint): its rows
    // may have moved without a word yet. The paint comes once the batch is over.
    if (event->type() == QEvent::Paint && model_ && model_->updating()) {
        if (!heldPaint_.isActive()) heldPaint_.start();
        return true;
    }
    return QTreeView::viewportEvent(event);
}

void TreeList::paintHeldPaint() {
    if (model_ && model_->updating())
        heldPaint_.start();  // look again a little later, without spinning meanwhile
    else
        viewport()->update();
}

}  // namespace tn::ui
