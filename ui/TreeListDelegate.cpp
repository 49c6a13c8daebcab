/*
 * Draws tree list cells part by part in place of the style, reusing text layouts, part rects and
 * panel answers from earlier paints. For each cell paint() either hands the whole job to the style
 * or finds the parts' places, gets a laid-out text and draws panel, check mark, icon, text and
 * focus frame in that order. Layouts are kept by shape (text, font, size, alignment, direction,
 * elision), so cells that show the same thing share one, while a second table records which shape
 * each row and column showed. Both are bounded and give up entries not stamped with the current
 * frame_ first.
 */
#include "ui/TreeListDelegate.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "ui/TreeList.h"

namespace tn::ui {

// Held through shared_ptr, so a paint can go on using a layout that was never stored or has since
// been pruned from texts_.
struct TreeListDelegate::Laid {
    // The shown text (elided when it did not fit) with its glyphs, and where it goes from the
    // rect's top left.
    std::optional<QTextLayout> layout;
    // Only the vertical part is ever set; the horizontal alignment happens inside the layout,
    // whose lines are as wide as the rect.
    QPointF offset;
};

namespace {

// Folds the values into h one by one, so their order matters; the unsigned arithmetic wraps on
// overflow. From h = 1 the value 2 gives 1000003 ^ 2 = 1000001.
size_t mixed(size_t h, std::initializer_list<qint64> values) {
    for (const qint64 v : values) h = h * 1000003u ^ size_t(quint64(v));
    return h;
}

// Lines as wide as the rect, one below the other, as the style lays out an item's text; the
// glyphs are kept so that drawing does not shape the text again.
void layOut(QTextLayout& layout, int width) {
    layout.setCacheEnabled(true);
    qreal height = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        // An invalid line means the text is used up; this is the loop's only way out.
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
}

// The separators are tested as well as the newline because QStyledItemDelegate turns newlines into
// line separators when it makes the display text.
bool breaksLines(const QString& text) {
    return text.contains(QChar::LineSeparator) || text.contains(QChar::ParagraphSeparator) ||
           text.contains(QLatin1Char('\n'));
}

}  // namespace

size_t TreeListDelegate::ShapeHash::operator()(const Shape& s) const {
    // The font is left to the comparison: one list draws its cells in one or two fonts.
    return mixed(qHash(s.text), {s.size.width(), s.size.height(), int(s.alignment), int(s.direction), int(s.elide)});
}

size_t TreeListDelegate::PanelHash::operator()(const Panel& p) const {
    return mixed(std::hash<const void*>()(p.widget),
                 {p.column, p.position, p.state.toInt(), p.features.toInt(), p.palette});
}

TreeListDelegate::TreeListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

TreeListDelegate::~TreeListDelegate() = default;

// Row ids are unique only within one model, so the old model's links are cut and its cells
// forgotten before the new one is taken. The layouts in texts_ stay, as they depend on the shape
// and not on a row. With null, keyOf() finds no row and paint() leaves the cells to the style.
void TreeListDelegate::setTreeModel(TreeListModel* model) {
    for (auto* c : {&removed_, &layout_, &reset_, &destroyed_}) disconnect(*c);
    cells_.clear();
    model_ = model;
    if (!model) return;
    removed_ = connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { dropGoneRows(); });
    // Rows removed in a batch are reported as a layout change, not as rowsRemoved, so both signals
    // must lead to the same sweep.
    layout_ = connect(model, &QAbstractItemModel::layoutChanged, this, [this] { dropGoneRows(); });
    reset_ = connect(model, &QAbstractItemModel::modelReset, this, [this] { cells_.clear(); });
    destroyed_ = connect(model, &QObject::destroyed, this, [this] { setTreeModel(nullptr); });
}

// Checks every remembered cell against the model, so it costs one lookup per entry. Runs only from
// the model's own signals, when model_ is set. Layouts are left alone, since other rows may show
// the same shape.
void TreeListDelegate::dropGoneRows() {
    std::erase_if(cells_, [this](const auto& entry) { return !model_->contains(entry.first.row); });
}

// The inherits() test is repeated only when the style differs from the last one seen. The call
// also empties the style-dependent caches, so it has to come before partsOf() and panelIsBlank()
// in a paint.
bool TreeListDelegate::styleSheet(const QStyle* style) const {
    if (style != checkedStyle_.data()) {
        checkedStyle_ = const_cast<QStyle*>(style);
        styleSheet_ = style->inherits("QStyleSheetStyle");
        parts_.clear();  // another style places the parts its own way
        panels_.clear();
    }
    return styleSheet_;
}

// Looks for a cell of the same shape whatever its position: cells of 100x20 at y = 60 and y = 80
// share one entry, which the caller moves into place. The text is not compared, so opt.text must
// be empty here. The returned reference holds only until the next call, which may add or erase
// entries.
const TreeListDelegate::Parts& TreeListDelegate::partsOf(const QStyleOptionViewItem& opt, const QStyle* style) const {
    for (const Parts& p : parts_)
        if (p.size == opt.rect.size() && p.features == opt.features && p.decorationSize == opt.decorationSize &&
            p.decorationPosition == opt.decorationPosition && p.decorationAlignment == opt.decorationAlignment &&
            p.displayAlignment == opt.displayAlignment && p.direction == opt.direction && p.widget == opt.widget &&
            p.font == opt.font)
            return p;
    // The style's places for this shape of cell, from its origin.
    QStyleOptionViewItem at(opt);
    at.rect.moveTo(0, 0);
    Parts p;
    p.size = opt.rect.size();
    p.features = opt.features;
    p.decorationSize = opt.decorationSize;
    p.decorationPosition = opt.decorationPosition;
    p.decorationAlignment = opt.decorationAlignment;
    p.displayAlignment = opt.displayAlignment;
    p.direction = opt.direction;
    p.widget = opt.widget;
    p.font = opt.font;
    p.check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &at, opt.widget);
    p.icon = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &at, opt.widget);
    p.text = style->subElementRect(QStyle::SE_ItemViewItemText, &at, opt.widget);
    p.focus = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &at, opt.widget);
    // The side margin is kept out of the width the text is laid out in: with a metric of 2 it is 3
    // on each side, and a text rect 100 wide leaves 94.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    p.inner = p.text.adjusted(margin, 0, -margin, 0);
    if (parts_.size() >= kMaxShapes) parts_.erase(parts_.begin());
    parts_.push_back(p);
    return parts_.back();
}

// Tells whether the style's item panel leaves no mark, so that paint() can skip it. The answer
// comes from drawing the panel once on a transparent image and is kept per key; the rect's size is
// not in the key, so an answer found at one size serves the others.
bool TreeListDelegate::panelIsBlank(const QStyleOptionViewItem& opt, const QStyle* style) const {
    // The brush is not part of the key, so a cell with its own background must be answered before
    // the lookup.
    if (opt.backgroundBrush.style() != Qt::NoBrush) return false;
    if (opt.rect.isEmpty()) return true;
    const Panel key{opt.widget, opt.index.column(), opt.viewItemPosition, opt.state, opt.features,
                    opt.palette.cacheKey()};
    if (const auto it = panels_.find(key); it != panels_.end()) return it->second;
    QImage probe(opt.rect.size(), QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&probe);
        QStyleOptionViewItem at(opt);
        at.rect.moveTo(0, 0);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &at, &painter, opt.widget);
    }
    bool blank = true;
    for (int y = 0; y < probe.height() && blank; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
        // In the premultiplied format a fully transparent pixel is 0, so one nonzero value means
        // something was drawn, and the outer loop stops.
        blank = std::all_of(line, line + probe.width(), [](QRgb pixel) { return pixel == 0; });
    }
    // The keys of one style and palette are few; past the bound, start over rather than cycle.
    if (panels_.size() >= kMaxPanels) panels_.clear();
    panels_.emplace(key, blank);
    return blank;
}

// Both tables are asked because they are pruned separately: a cell's record can outlive the layout
// it points to.
bool TreeListDelegate::cached(RowId row, int column) const {
    const auto it = cells_.find(Key{row, column});
    return it != cells_.end() && texts_.count(it->second.shown) > 0;
}

// Follows proxy models down to the tree model, so row and column are the source's, not the view's.
// Row 0 means the cell could not be traced.
TreeListDelegate::Key TreeListDelegate::keyOf(QModelIndex index) const {
    if (!model_) return {0, 0};
    while (index.isValid() && index.model() != model_) {
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model());
        if (!proxy) return {0, 0};
        index = proxy->mapToSource(index);
    }
    return {model_->idOf(index), index.column()};
}

void TreeListDelegate::note(const Key& key, const Shape& shape) const {
    if (cells_.size() >= kMaxCells && !cells_.count(key)) {
        // What this paint has not drawn goes first; a paint's own cells stay.
        std::erase_if(cells_, [this](const auto& entry) { return entry.second.frame != frame_; });
        // Reached when the current frame alone fills the table; the new cell then goes unrecorded.
        if (cells_.size() >= kMaxCells) return;
    }
    cells_.insert_or_assign(key, Cell{shape, frame_});
}

// Gives the layout for a shape, making and storing it on a miss. Null means the text did not come
// out as exactly one line; the caller must then let the style draw it.
std::shared_ptr<const TreeListDelegate::Laid> TreeListDelegate::layoutFor(const Shape& shape,
                                                                          const QStyleOptionViewItem& opt) const {
    if (const auto it = texts_.find(shape); it != texts_.end()) {
        // A fresh stamp keeps the layout out of the pruning below for the rest of this frame.
        it->second.frame = frame_;
        return it->second.laid;
    }
    const QRect rect(QPoint(0, 0), shape.size);
    auto laid = std::make_shared<Laid>();
    QTextOption textOption;
    // Without wrapping at the width, a long text stays on one line and its overrun can be measured
    // below.
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    QTextLayout& whole = laid->layout.emplace(shape.text, opt.font);
    whole.setTextOption(textOption);
    layOut(whole, rect.width());
    ++layouts_;
    if (whole.lineCount() != 1) return nullptr;
    // The style places the text by the height of the whole text, elided or not.
    const QRect placed =
        QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment, whole.boundingRect().size().toSize(), rect);
    // A text 14 high, vertically centred in a rect 20 high, gets a top of 3.
    laid->offset = QPointF(0, placed.top());
    if (whole.lineAt(0).naturalTextWidth() > rect.width()) {
        const QString shown = QFontMetrics(opt.font).elidedText(shape.text, opt.textElideMode, rect.width());
        // Replaces the layout in place, which destroys the one `whole` refers to; `whole` must not
        // be used from here on.
        QTextLayout& elided = laid->layout.emplace(shown, opt.font);
        elided.setTextOption(textOption);
        layOut(elided, rect.width());
        ++layouts_;
    }
    if (texts_.size() >= kMaxCells)
        std::erase_if(texts_, [this](const auto& entry) { return entry.second.frame != frame_; });
    // When the table is still full of this frame's texts, the layout is returned without being
    // stored and lives as long as the caller holds it.
    if (texts_.size() < kMaxCells) texts_.emplace(shape, Text{laid, frame_});
    return laid;
}

void TreeListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const Key key = keyOf(index);
    // First, whatever else is drawn: a style other than the last clears the parts and panels found.
    const bool sheet = styleSheet(style);
    // Where the style would size the text's rect by the text, or break it into lines, it draws.
    const bool plain = key.row != 0 && opt.showDecorationSelected && !(opt.features & QStyleOptionViewItem::WrapText) &&
                       !(opt.state & QStyle::State_Editing) &&
                       (opt.decorationPosition == QStyleOptionViewItem::Left ||
                        opt.decorationPosition == QStyleOptionViewItem::Right) &&
                       !breaksLines(opt.text) && !sheet;
    if (!plain) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // The parts' places as the style finds them; without the text they are found without laying
    // it out (the text takes the rest of the row's cell whatever its length).
    const QString text = std::exchange(opt.text, QString());
    const Parts& parts = partsOf(opt, style);
    const QPoint at = opt.rect.topLeft();
    const QRect checkRect = parts.check.translated(at), iconRect = parts.icon.translated(at);
    const QRect inner = parts.inner.translated(at);
    std::shared_ptr<const Laid> cell;
    if (!text.isEmpty()) {
        Shape shape{text, opt.font, inner.size(), opt.displayAlignment, opt.direction, opt.textElideMode};
        cell = layoutFor(shape, opt);
        if (!cell) {
            // The text was taken out of opt above and must go back before the style draws. Nothing
            // has been painted yet, so the cell is not drawn twice.
            opt.text = text;
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        note(key, shape);
    }

    painter->save();
    painter->setClipRect(opt.rect);
    if (!panelIsBlank(opt, style)) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    if (opt.features & QStyleOptionViewItem::HasCheckIndicator) {
        QStyleOptionViewItem check(opt);
        check.rect = checkRect;
        // The focus frame is drawn once for the cell, further down, so the check mark must not
        // show focus too.
        check.state = check.state & ~QStyle::State_HasFocus;
        switch (opt.checkState) {
        case Qt::Unchecked: check.state |= QStyle::State_Off; break;
        case Qt::PartiallyChecked: check.state |= QStyle::State_NoChange; break;
        case Qt::Checked: check.state |= QStyle::State_On; break;
        }
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
    }
    QIcon::Mode mode = QIcon::Normal;
    if (!(opt.state & QStyle::State_Enabled))
        mode = QIcon::Disabled;
    else if (opt.state & QStyle::State_Selected)
        mode = QIcon::Selected;
    // An icon that is null paints nothing, so no test for a decoration is needed.
    opt.icon.paint(painter, iconRect, opt.decorationAlignment, mode,
                   opt.state & QStyle::State_Open ? QIcon::On : QIcon::Off);
    if (cell) {
        QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        // Only an enabled cell can become Inactive; a disabled one keeps the Disabled colours
        // whether or not its window is active.
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
        painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                     : QPalette::Text));
        cell->layout->draw(painter, QPointF(inner.topLeft()) + cell->offset);
    }
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies just the base fields such as state and palette; the rect and background are then
        // set for the frame.
        focus.QStyleOption::operator=(opt);
        focus.rect = parts.focus.translated(at);
        // Some styles draw the focus frame only when the keyboard flag is set.
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor =
            opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

}  // namespace tn::ui
