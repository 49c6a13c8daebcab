#pragma once
// The list control's rows as Qt's views read them: a table over a ListViewModel that follows
// its changes one by one (rows in and out, cells, state, reorders keeping persistent indexes,
// columns). Column c shows the sub-item its column names; texts are turned from the Korean
// code page when drawn. UI thread only.

#include "skin/elements/ListViewModel.h"

#include <QAbstractTableModel>

namespace tn::skin {

class ListItemModel final : public QAbstractTableModel, public ListViewListener {
public:
    // Roles beside the display text: the item's image index, state bits and data.
    static constexpr int kImageRole = Qt::UserRole + 1;
    static constexpr int kStateRole = Qt::UserRole + 2;
    static constexpr int kDataRole = Qt::UserRole + 3;
    // The sub-item a column shows (column 0 without columns: sub-item 0).
    static constexpr int kSubItemRole = Qt::UserRole + 4;

    explicit ListItemModel(ListViewModel& model, QObject* parent = nullptr);
    ~ListItemModel() override;

    ListViewModel& List() const { return model_; }
    // The sub-item shown in a column.
    int SubItemOf(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // ListViewListener
    void ItemsInserting(int first, int count) override;
    void ItemsInserted(int first, int count) override;
    void ItemsRemoving(int first, int count) override;
    void ItemsRemoved(int first, int count) override;
    void ItemChanged(int item, uint32_t oldState, uint32_t newState) override;
    void CellChanged(int item, int subItem) override;
    void OrderChanging() override;
    void OrderChanged(const std::vector<int>& newToOld) override;
    void ColumnsChanging() override;
    void ColumnsChanged() override;
    void ColumnChanged(int column) override;

private:
    ListViewModel& model_;
    QModelIndexList persistent_;
};

}  // namespace tn::skin
