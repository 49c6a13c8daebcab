/*
 * Serves the rows and columns of a ListViewModel to Qt's views and turns its change notices into
 * the matching Qt model signals. No cell is stored here: each read goes to the list by row and
 * column, and text is decoded at that moment. The notices come in pairs around a change, so the
 * begin call runs while the list is still in its old shape and the end call once it has the new
 * one. A reorder keeps the views' persistent indexes between its two notices and maps them to the
 * new rows.
 */
#include "skin/elements/ListItemModel.h"

#include "platform/Text.h"

namespace tn::skin {

namespace {

// Text that cannot be decoded shows as one question mark for the whole string, not one per bad
// byte.
QString FromAnsi(const std::string& text)
{
    if (text.empty())
        return {};
    return QString::fromStdU16String(platform::cp949ToUtf16(text).value_or(u"?"));
}

}  // namespace

ListItemModel::ListItemModel(ListViewModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model)
{
    // The list is held by reference and must outlive this object, since the destructor still calls
    // it to deregister.
    model_.AddListener(this);
}

ListItemModel::~ListItemModel() { model_.RemoveListener(this); }

int ListItemModel::SubItemOf(int column) const
{
    const ListColumn* c = model_.Column(column);
    return c ? c->subItem : 0;
}

int ListItemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : model_.Count();
}

int ListItemModel::columnCount(const QModelIndex& parent) const
{
    // Without columns one is still reported, because a row with no columns would give the views no
    // index to draw; it shows sub-item 0 through SubItemOf.
    return parent.isValid() ? 0 : std::max(1, model_.ColumnCount());
}

QVariant ListItemModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || !model_.Valid(row))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return FromAnsi(model_.Text(row, SubItemOf(index.column())));
    case Qt::TextAlignmentRole: {
        const ListColumn* c = model_.Column(index.column());
        // A column the list does not have reads as left aligned.
        const int format = c ? c->format & lv::kFormatJustifyMask : lv::kFormatLeft;
        const Qt::Alignment h = format == lv::kFormatCenter  ? Qt::AlignHCenter
                                : format == lv::kFormatRight ? Qt::AlignRight
                                                             : Qt::AlignLeft;
        return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    case kImageRole:
        return model_.Image(row);
    case kStateRole:
        return model_.State(row);
    case kDataRole:
        return QVariant::fromValue<qlonglong>(model_.Data(row));
    case kSubItemRole:
        return SubItemOf(index.column());
    default:
        return {};
    }
}

QVariant ListItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    const ListColumn* c = model_.Column(section);
    if (!c)
        return {};
    if (role == Qt::DisplayRole)
        return FromAnsi(c->text);
    if (role == Qt::TextAlignmentRole) {
        const int format = c->format & lv::kFormatJustifyMask;
        return QVariant::fromValue(
            (format == lv::kFormatCenter ? Qt::AlignHCenter : format == lv::kFormatRight ? Qt::AlignRight : Qt::AlignLeft) |
            Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags ListItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Qt takes the last row, not a count: first 3 and count 2 give rows 3 to 4.
void ListItemModel::ItemsInserting(int first, int count) { beginInsertRows({}, first, first + count - 1); }
void ListItemModel::ItemsInserted(int, int) { endInsertRows(); }
void ListItemModel::ItemsRemoving(int first, int count) { beginRemoveRows({}, first, first + count - 1); }
void ListItemModel::ItemsRemoved(int, int) { endRemoveRows(); }

void ListItemModel::ItemChanged(int item, uint32_t, uint32_t)
{
    Q_EMIT dataChanged(index(item, 0), index(item, columnCount() - 1), {kStateRole});
}

void ListItemModel::CellChanged(int item, int subItem)
{
    // Only the columns that show that sub-item; image and data show in every column.
    const int columns = columnCount();
    // A negative sub-item stands for the whole item, so the full row is reported; with one column
    // that is the same single cell.
    if (subItem < 0 || columns == 1) {
        Q_EMIT dataChanged(index(item, 0), index(item, columns - 1));
        return;
    }
    // Several columns may name the same sub-item, so the search goes on after a match.
    for (int c = 0; c < columns; ++c)
        if (SubItemOf(c) == subItem)
            Q_EMIT dataChanged(index(item, c), index(item, c));
}

void ListItemModel::OrderChanging()
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after the signal, as views may create persistent indexes while answering it.
    persistent_ = persistentIndexList();
}

void ListItemModel::OrderChanged(const std::vector<int>& newToOld)
{
    // Turns the permutation round, since the indexes hold old rows: newToOld {2, 0, 1} gives
    // oldToNew {1, 2, 0}, so an index on old row 0 moves to row 1.
    std::vector<int> oldToNew(newToOld.size(), -1);
    for (std::size_t i = 0; i < newToOld.size(); ++i)
        oldToNew[static_cast<std::size_t>(newToOld[i])] = static_cast<int>(i);
    QModelIndexList moved;
    moved.reserve(persistent_.size());
    for (const QModelIndex& old : persistent_) {
        const auto row = static_cast<std::size_t>(old.row());
        moved.push_back(row < oldToNew.size() ? index(oldToNew[row], old.column()) : QModelIndex());
    }
    changePersistentIndexList(persistent_, moved);
    persistent_.clear();
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Columns in or out reset the whole model, so views drop their persistent indexes and read
// everything again.
void ListItemModel::ColumnsChanging() { beginResetModel(); }
void ListItemModel::ColumnsChanged() { endResetModel(); }

void ListItemModel::ColumnChanged(int column)
{
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
    // An empty list has no valid cell to name in the signal.
    if (model_.Count() > 0)
        Q_EMIT dataChanged(index(0, column), index(model_.Count() - 1, column));
}

}  // namespace tn::skin
