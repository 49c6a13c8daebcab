#pragma once
// How the tree lists draw a cell: as the style draws an item view's item (background, check
// mark, icon, text, focus frame), except that the cell's text is laid out and elided once and
// kept until its text, font, alignment or size changes, instead of two or three times at every
// paint. Laid-out texts are kept in one bounded cache under what they were laid out for (text,
// font, size, alignment), so cells showing the same text share one, and a refilled list (new
// rows showing the same songs) or a sorted, filtered or proxied one lays nothing out again.
// Beside it, each cell by row id and column notes what it showed last; a removed row's notes go
// with it. Cells the shortcut cannot draw exactly as the style does (wrapped or multi-line
// text, a text-sized selection, style sheets) are drawn by the style. UI thread only.

#include <QPointer>
#include <QStyle>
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
    // At most this many laid-out texts, and notes of cells, are kept; those drawn in the current
    // paint are never the ones dropped to make room.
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
    // What a text is laid out for: the same for any cell that shows it so.
    struct Shape {
        QString text;
        QFont font;
        QSize size;
        Qt::Alignment alignment;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        Qt::TextElideMode elide = Qt::ElideRight;
        bool operator==(const Shape&) const = default;
    };
    struct ShapeHash {
        size_t operator()(const Shape& s) const;
    };
    struct Laid;
    struct Text {
        std::shared_ptr<const Laid> laid;
        quint64 frame = 0;  // the last paint that drew it
    };
    struct Cell {
        Shape shown;
        quint64 frame = 0;
    };

    // The source model's row id and column of an index, through any proxies; row 0 when the
    // index does not lead to the tree model.
    Key keyOf(QModelIndex index) const;
    // The laid-out text for the shape: kept or made; null when it cannot be drawn as one line.
    std::shared_ptr<const Laid> layoutFor(const Shape& shape, const QStyleOptionViewItem& opt) const;
    // Notes what a cell showed in this paint.
    void note(const Key& key, const Shape& shape) const;
    // Whether the style is the one style sheets put in place (it draws items its own way). A
    // style other than the last one asked about clears the parts and panels found for that one.
    bool styleSheet(const QStyle* style) const;

    // Where the style puts a cell's check mark, icon, text and focus frame (from the cell's
    // origin): the same for every cell of one shape, so asked of the style once per shape; the
    // style is not in the shape, as another style clears them.
    struct Parts {
        QSize size;
        QStyleOptionViewItem::ViewItemFeatures features;
        QSize decorationSize;
        QStyleOptionViewItem::Position decorationPosition;
        Qt::Alignment decorationAlignment, displayAlignment;
        Qt::LayoutDirection direction;
        const QWidget* widget;
        QFont font;
        QRect check, icon, text, focus, inner;  // inner: the text's, within its margins
    };
    static constexpr size_t kMaxShapes = 16;
    const Parts& partsOf(const QStyleOptionViewItem& opt, const QStyle* style) const;
    // Whether drawing the cell's item panel would leave it as it is: most cells of most styles
    // (neither selected nor hovered) draw nothing there, while a style still works out its
    // colours at every call. Found by drawing it once per style, column, state and palette.
    bool panelIsBlank(const QStyleOptionViewItem& opt, const QStyle* style) const;
    // What the panel is drawn for; the style is not in it, as another style clears the answers.
    struct Panel {
        const QWidget* widget;
        int column;
        QStyleOptionViewItem::ViewItemPosition position;
        QStyle::State state;
        QStyleOptionViewItem::ViewItemFeatures features;
        qint64 palette;
        bool operator==(const Panel&) const = default;
    };
    struct PanelHash {
        size_t operator()(const Panel& p) const;
    };
    static constexpr size_t kMaxPanels = 1024;  // a paint of a wide list needs dozens
    void dropGoneRows();

    TreeListModel* model_ = nullptr;
    QMetaObject::Connection removed_, layout_, reset_, destroyed_;
    mutable std::unordered_map<Shape, Text, ShapeHash> texts_;
    mutable std::unordered_map<Key, Cell, KeyHash> cells_;
    mutable quint64 layouts_ = 0;
    mutable std::vector<Parts> parts_;
    mutable std::unordered_map<Panel, bool, PanelHash> panels_;  // blank or not
    mutable QPointer<QStyle> checkedStyle_;
    mutable bool styleSheet_ = false;
    quint64 frame_ = 1;
};

}  // namespace tn::ui
