#pragma once
// The tree list of the pages (search results, transfers, library, folders, playlist): a model
// whose rows have stable ids, and a QTreeView over it.
//
// The model owns only the row structure and what a page chooses to store in it (texts, per-row
// values); the page keeps its records and maps row ids to them. Cells without a stored text ask
// the page's TreeListSource, so texts are made when a row is drawn. Changes made between
// beginUpdate() and endUpdate() are reported once: one layout change when rows came or went
// (persistent indexes follow their row ids), else one dataChanged per parent over the changed
// range. UI thread only.

#include <QAbstractItemModel>
#include <QTimer>
#include <QTreeView>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tn::ui {

// A row's id; never reused within a model. 0 is no row (and the invisible root).
using RowId = quint64;

struct TreeColumn {
    QString caption;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    int width = 100;       // the design width
    bool visible = true;
};

// Cells the model does not store. Called on the UI thread while drawing.
class TreeListSource {
public:
    virtual ~TreeListSource() = default;
    virtual QVariant cell(RowId row, int column, int role) const = 0;
};

class TreeListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TreeListModel(QObject* parent = nullptr);
    ~TreeListModel() override;

    void setColumns(std::vector<TreeColumn> columns);
    const std::vector<TreeColumn>& columns() const { return columns_; }
    // A list whose rows never have children: rows under a row are refused, and the views need
    // not look for children when they lay out its rows. Set before rows are added.
    void setFlat(bool on) { flat_ = on; }
    bool flat() const { return flat_; }
    void setSource(const TreeListSource* source) { source_ = source; }

    // ---- rows
    RowId appendRow(RowId parent = 0, const QStringList& texts = {});
    // At position (clamped into 0..count) among parent's children.
    RowId insertRow(RowId parent, int position, const QStringList& texts = {});
    // Appends count rows without stored texts in one insertion (a page refilling a list whose
    // texts come from its source); returns the first id, the others follow it: first + 1, ...
    // 0 when parent is unknown or count < 1.
    RowId appendRows(RowId parent, int count);
    // Removes rows with their children; unknown ids are ignored.
    void removeRow(RowId id);
    void removeRows(const std::vector<RowId>& ids);
    void clear();
    // Puts parent's children in this order (a permutation of them: sorting, dragging); anything
    // else is ignored. One layout change; persistent indexes follow their rows.
    void setOrder(RowId parent, const std::vector<RowId>& order);

    void setText(RowId id, int column, const QString& text);
    QString text(RowId id, int column) const;
    // A stored value for one role of one cell (icons, colours, check states...).
    void setCellData(RowId id, int column, int role, const QVariant& value);
    // The page changed what the source gives for this row: redraw it.
    void rowChanged(RowId id);
    // Every row may show something else (a column of the source changed).
    void allRowsChanged();

    bool contains(RowId id) const;
    RowId parentOf(RowId id) const;
    int childCount(RowId parent = 0) const;
    RowId childAt(RowId parent, int position) const;
    // Position among its siblings, -1 for an unknown id.
    int positionOf(RowId id) const;
    int rowCountTotal() const;

    RowId idOf(const QModelIndex& index) const;
    QModelIndex indexOf(RowId id, int column = 0) const;

    // ---- batched changes (nested pairs count)
    void beginUpdate();
    void endUpdate();
    bool updating() const { return updateDepth_ > 0; }
    // While a batch's layoutChanged is emitted: whether the batch only added rows after the last
    // top-level row (every row shown before stays where it was).
    bool layoutOnlyAppended() const { return layoutOnlyAppended_; }

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node;
    struct Stored;
    class NodePool;
    class RowTable;
    Node* node(RowId id) const;
    Node* nodeOf(const QModelIndex& index) const;
    int rowOf(const Node* n) const;
    QModelIndex indexOfNode(const Node* n, int column) const;
    // The batch moves rows; `append`: only by adding top-level rows after the last.
    void structureChanging(bool append = false);
    // One column of the row changed, or every column (-1).
    void markChanged(Node* n, int column = -1);
    void forget(Node* n);
    void detach(Node* n);
    Node* newNode(Node* parent);

    std::vector<TreeColumn> columns_;
    const TreeListSource* source_ = nullptr;
    bool flat_ = false;
    std::unique_ptr<Node> root_;
    std::unique_ptr<NodePool> pool_;  // owns every node but the root
    std::unique_ptr<RowTable> nodes_;  // id -> node
    RowId nextId_ = 1;

    int updateDepth_ = 0;
    bool layoutPending_ = false;
    bool batchOnlyAppends_ = false;
    int firstAppended_ = 0;  // the first top-level row the pending batch may have added
    bool layoutOnlyAppended_ = false;
    struct Anchor {
        RowId id;
        int column;
    };
    std::vector<Anchor> anchors_;           // persistent indexes while the layout changes
    struct Range {
        int firstRow, lastRow, firstColumn, lastColumn;
    };
    std::unordered_map<const Node*, Range> dirty_;  // parent -> changed cells
};

// The view: column visibility and widths, automatic widths that fill the view, single or
// multiple and cell or whole-row selection (and the order rows were selected in), a header menu
// apart from the row menu, sorting by a header click, and updates that keep the top visible row.
class TreeListDelegate;

class TreeList : public QTreeView {
    Q_OBJECT
public:
    explicit TreeList(QWidget* parent = nullptr);

    void setTreeModel(TreeListModel* model);
    TreeListModel* treeModel() const { return model_; }
    // What draws the cells; it keeps their laid-out texts.
    TreeListDelegate* cellDelegate() const { return delegate_; }

    // With auto width on, the visible columns are fitted again.
    void setColumnVisible(int column, bool visible);
    bool columnVisible(int column) const { return !isColumnHidden(column); }
    // On: the visible columns are scaled to fill the view's width whenever it changes. The
    // scaling starts from the base widths: those the model, the page or the user's drag on a
    // column edge set last, never from earlier scaled widths.
    void setAutoWidth(bool on);
    bool autoWidth() const { return autoWidth_; }
    void setMultiSelect(bool on);
    void setRowSelect(bool on);
    void setHeaderShown(bool on);

    // The selected rows in display order, and the current one.
    std::vector<RowId> selectedRows() const;
    // The selected rows in the order they were selected (a click on B, then a Ctrl+click on A:
    // B, A); rows of one range selection in display order.
    std::vector<RowId> selectionOrder() const;
    RowId currentRow() const;
    void selectRow(RowId id, bool clearOthers = true);

    // The first visible row, and scrolling so that a row is first.
    RowId topRow() const;
    void setTopRow(RowId id);

    // Batched changes on the model; the top row stays where it was when it still exists.
    void beginUpdate();
    void endUpdate();

    // On: a click on a column's header sorts the rows by that column's texts once (numbers in
    // them by value; equal texts keep their order); a second click on the same column sorts
    // the other way. The sort is not kept: rows added later come where they are added, and no
    // sort mark stays on the header.
    void setHeaderSort(bool on);
    // The same sort by code: every parent's children, by `column`.
    void sortRows(int column, Qt::SortOrder order);

    void doItemsLayout() override;
    void reset() override;

Q_SIGNALS:
    // Global positions; the row menu's row is the one under the cursor (0 for none).
    void headerMenuRequested(const QPoint& globalPos, int column);
    void rowMenuRequested(const QPoint& globalPos, tn::ui::RowId row);
    void rowActivated(tn::ui::RowId row);
    // The rows were sorted (the model's order changed).
    void rowsSorted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // What the model did since the rows were last laid out.
    enum class RowChange { None, Appended, Other };
    void noteRowChange(RowChange change);
    // Fits the columns to the view and redraws them if that changed a width.
    void fitColumns();
    // The fit's widths alone, for a caller that redraws anyway; whether a width changed.
    bool fitWidths();
    void keepWidthsAsBase();
    void paintHeldPaint();
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void headerClicked(int column);

    TreeListModel* model_ = nullptr;
    TreeListDelegate* delegate_ = nullptr;
    bool autoWidth_ = false;
    bool fitting_ = false;
    bool refitting_ = false;  // a fit or a new model is setting the widths; it redraws them once
    RowChange rowChange_ = RowChange::None;
    std::vector<QMetaObject::Connection> modelLinks_;
    std::vector<int> baseWidths_;  // by column; what fitColumns scales
    int updateDepth_ = 0;
    RowId keptTop_ = 0;
    QTimer heldPaint_;  // a paint held back during a batch
    std::vector<RowId> selectedOrder_;  // may hold rows removed since; selectionOrder() filters
    std::unordered_set<RowId> inOrder_;  // the rows of selectedOrder_
    bool headerSort_ = false;
    int lastSortColumn_ = -1;
    Qt::SortOrder lastSortOrder_ = Qt::AscendingOrder;
};

// Compares two cell texts as a person reads them: runs of digits (with "," between digit groups)
// by their value, everything else character by character. <0, 0, >0.
int CompareCellTexts(const QString& a, const QString& b);

}  // namespace tn::ui
