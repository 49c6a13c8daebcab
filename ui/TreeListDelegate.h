#pragma once
// How the tree lists draw a cell: as the style draws an item view's item (background, check
// mark, icon, text, focus frame), except that the cell's text is laid out and elided once and
// kept until its text, font, alignment or size changes, instead of two or three times at every
// paint. Texts are kept by row id and column, so they follow their rows through sorting, moves
// and proxies; a bounded number are kept, and a removed row's go with it. A laid-out text is
// also found by the text itself, so a refilled list (new rows showing the same songs) or a
// column of equal texts lays each text out once. Cells the shortcut cannot draw exactly as the
// style does (wrapped or multi-line text, a text-sized selection, style sheets) are drawn by
// the style. UI thread only.

#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>
#include <unordered_map>
#include <vector>

namespace tn::ui {

class TreeListModel;
using RowId = quint64;

class TreeListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // At most this many laid-out texts are kept; cells drawn in the current paint are never the
    // ones dropped to make room.
    static constexpr size_t kMaxCells = 1024;

    explicit TreeListDelegate(QObject* parent = nullptr);
    ~TreeListDelegate() override;

    // The model whose row ids name the cells: the view's own, or the one under its proxies.
    void setTreeModel(TreeListModel* model);
    // A paint of the view begins.
    void beginFrame() { ++frame_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // For tests: texts kept, and texts laid out since the delegate was made.
    size_t cachedCells() const { return cells_.size(); }
    quint64 layoutsMade() const { return layouts_; }
    // Whether a laid-out text is kept for this cell.
    bool cached(RowId row, int column) const;

private:
    struct Key {
        RowId row;
        int column;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return std::hash<quint64>()(k.row * 31 + quint64(k.column)); }
    };
    struct Laid;
    struct Cell {
        std::shared_ptr<const Laid> laid;
        quint64 frame = 0;  // the last paint that drew it
    };
    struct TextHash {
        size_t operator()(const QString& text) const { return qHash(text); }
    };

    // The source model's row id and column of an index, through any proxies; row 0 when the
    // index does not lead to the tree model.
    Key keyOf(QModelIndex index) const;
    // The laid-out text for the cell: kept, found by its text, or made; null when it cannot be
    // drawn as one line.
    std::shared_ptr<const Laid> layoutFor(const Key& key, const QString& text, const QStyleOptionViewItem& opt,
                                          const QRect& rect) const;
    void keep(const Key& key, std::shared_ptr<const Laid> laid) const;
    // Whether the style is the one style sheets put in place (it draws items its own way).
    bool styleSheet(const QStyle* style) const;

    // Where the style puts a cell's check mark, icon, text and focus frame (from the cell's
    // origin): the same for every cell of one shape, so asked of the style once per shape.
    struct Parts {
        QSize size;
        QStyleOptionViewItem::ViewItemFeatures features;
        QSize decorationSize;
        QStyleOptionViewItem::Position decorationPosition;
        Qt::Alignment decorationAlignment, displayAlignment;
        Qt::LayoutDirection direction;
        const QStyle* style;
        const QWidget* widget;
        QFont font;
        QRect check, icon, text, focus, inner;  // inner: the text's, within its margins
    };
    static constexpr size_t kMaxShapes = 16;
    const Parts& partsOf(const QStyleOptionViewItem& opt, const QStyle* style) const;
    void dropGoneRows();

    TreeListModel* model_ = nullptr;
    QMetaObject::Connection removed_, layout_, reset_, destroyed_;
    mutable std::unordered_map<Key, Cell, KeyHash> cells_;
    // The last layout made of each text; those no cell holds go when there are too many.
    mutable std::unordered_map<QString, std::shared_ptr<const Laid>, TextHash> texts_;
    mutable quint64 layouts_ = 0;
    mutable std::vector<Parts> parts_;
    mutable QPointer<QStyle> checkedStyle_;
    mutable bool styleSheet_ = false;
    quint64 frame_ = 1;
};

}  // namespace tn::ui
