/*
 * Joins a Qt item view to the list control element: the delegate paints the rows from the model
 * and the element's look, and the input object filters the events of the view and its viewport.
 * Each filtered event is raised to the element, used for scrolling, dragging or column sizing, or
 * left to the view; a true result from the filter keeps it from the view. A raised handler may
 * remake or drop the list, so code after a raise goes on only if the input is still alive and
 * attached. When a separate scroll bar is linked, the view scrolls first and the bar is then given
 * the top row. Detaching ends all this before the view itself is deleted.
 */
#include "skin/elements/ListCtrlView.h"

#include "skin/elements/CSkinWindowedElement.h"
#include "skin/elements/Keys.h"
#include "skin/elements/ScrollBarLink.h"
#include "skin/include/TavenoraSkin.h"
#include "skin/resources/ImageDraw.h"
#include "ui/Text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tn::skin {

using com::Variant;

namespace {

// Virtual keys the scroll bar follows.
constexpr int kVkShift = 0x10, kVkPageUp = 0x21, kVkPageDown = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
              kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;

// A message's coordinates: the low and high 16 bits, unsigned.
Variant Low16(int v) { return Variant(int32_t(uint32_t(v) & 0xFFFF)); }

// Null for a view that is not a tree, so callers must cope with a list that has no header.
QHeaderView* HeaderOf(const QAbstractItemView* view)
{
    const auto* tree = qobject_cast<const QTreeView*>(view);
    return tree ? tree->header() : nullptr;
}

}  // namespace

// ---- delegate --------------------------------------------------------------------------------

ListCtrlDelegate::ListCtrlDelegate(const ListViewModel& model, const ListCtrlLook& look, const ListCtrlDrag& drag,
                                   QAbstractItemView* view)
    : QStyledItemDelegate(view), model_(model), look_(look), drag_(drag), view_(view)
{
}

bool ListCtrlDelegate::OwnerDrawn() const
{
    return (model_.Style() & lv::kOwnerDrawFixed) && model_.View() == lv::kViewReport;
}

// Called once per cell, so a row's background, text and drop marker come out as slices that must
// agree across its columns.
void ListCtrlDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const int column = index.column();
    const uint32_t state = model_.State(row);
    const bool selected = (state & lv::kSelected) != 0;
    const bool hot = row == model_.HotItem();
    if (!OwnerDrawn()) {
        // The view draws; the item takes the element's colours, hot over selected.
        const RowColours colours = CustomDrawRowColours(look_.Colours(), selected, hot);
        QStyleOptionViewItem opt(option);
        // Without these flags the style draws neither its own highlight, hover nor focus frame,
        // and takes the Text colour set below instead of the highlighted text colour.
        opt.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
        opt.backgroundBrush = QColor::fromRgb(ToQRgb(colours.background));
        opt.palette.setColor(QPalette::Text, QColor::fromRgb(ToQRgb(colours.text)));
        painter->fillRect(option.rect, QColor::fromRgb(ToQRgb(colours.background)));
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    const ListCtrlColours palette = look_.Colours();
    const RowColours colours = OwnerDrawRowColours(
        palette, look_.RepeatDraw(), {row, hot, selected, !(option.state & QStyle::State_Enabled)});
    painter->fillRect(option.rect, QColor::fromRgb(ToQRgb(colours.background)));
    const QHeaderView* header = HeaderOf(view_);
    // The kind is looked up by the column's place on screen, the definition by its logical index.
    // A position outside the known columns, such as -1, leaves only the row's background.
    const int position = header ? header->visualIndex(column) : 0;
    if (position >= 0 && position < look_.ColumnCount()) {
        if (const ListColumn* def = model_.Column(column)) {
            ListCellPaint cell;
            cell.kind = look_.KindAt(position);
            cell.format = def->format;
            cell.selected = selected;
            cell.textColour = colours.text;
            if (cell.kind == ListColumnKind::Text)
                cell.text = ui::FromAnsi(model_.Text(row, def->subItem));
            cell.image = model_.Image(row);
            cell.imageList = look_.ImageList();
            // Saved and restored so that the font and clip do not reach the next cell. The clip is
            // intersected, so it stays within the region the view is repainting.
            painter->save();
            painter->setFont(option.font);
            painter->setClipRect(option.rect, Qt::IntersectClip);
            PaintListCell(*painter, option.rect, cell);
            painter->restore();
        }
    }
    // The marker spans the whole row, but each cell paints only its own slice of it. With the
    // header scrolled by 30 and 400 long, the marker's rectangle starts at x = -30 and is 400 wide
    // in every cell, so the slices meet. Only row 0 can have the marker above it.
    if (look_.DragDrop() && drag_.Dragging() && row == drag_.Target()) {
        const int left = header ? -header->offset() : option.rect.left();
        const int width = header ? header->length() : option.rect.width();
        painter->save();
        painter->setClipRect(option.rect, Qt::IntersectClip);
        PaintDropMarker(*painter, QRect(left, option.rect.top(), width, option.rect.height()),
                        row == 0 && drag_.UpperHalf(), palette.hotItem);
        painter->restore();
    }
}

// The width stays the base class's measure. An owner-drawn row takes the element's height, held
// between 1 and kMaxListRowHeight, so a height of 0 gives rows 1 pixel high.
QSize ListCtrlDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (OwnerDrawn())
        size.setHeight(std::clamp(look_.ItemHeight(), 1, kMaxListRowHeight));
    return size;
}

// ---- input -----------------------------------------------------------------------------------

ListCtrlInput::ListCtrlInput(QAbstractItemView* view, ListViewModel& model, std::unique_ptr<const ListCtrlLook> look,
                             Fire fire, ScrollBarLink& scrollBar)
    : QObject(view),
      view_(view),
      viewObject_(view),
      viewport_(view->viewport()),
      model_(model),
      lookOwned_(std::move(look)),
      look_(*lookOwned_),
      fire_(std::move(fire)),
      scrollBar_(scrollBar),
      drag_({[this](int timer, bool run) { SetTimer(timer, run); }, [this](int row) { InvalidateRow(row); },
             [this](ListCtrlDrag::Cursor cursor) { ApplyCursor(cursor); },
             [this](bool capture) {
                 // The grab is released only while the viewport still holds it; by then another
                 // widget may have taken the mouse.
                 if (capture)
                     viewport_->grabMouse();
                 else if (QWidget::mouseGrabber() == viewport_)
                     viewport_->releaseMouse();
             }})
{
    // The view owns the delegate as its parent, since setItemDelegate takes no ownership. The
    // delegate keeps references to the look and the drag, so both must be constructed before it.
    delegate_ = new ListCtrlDelegate(model_, look_, drag_, view_);
    view_->setItemDelegate(delegate_);
    for (int i = 0; i < 2; ++i) {
        // Index 0 scrolls up and index 1 down; SetTimer picks the timer by the same order.
        const int id = i ? ListCtrlDrag::kScrollDownTimer : ListCtrlDrag::kScrollUpTimer;
        scrollTimers_[i] = new QTimer(this);
        scrollTimers_[i]->setInterval(ListCtrlDrag::kScrollPeriodMs);
        connect(scrollTimers_[i], &QTimer::timeout, this, [this, id] { TimerRun(id); });
    }
    // The style words are the element's control's: the view or the frame holding it.
    acceptFiles_ = ((ControlExStyle(view_) | ControlExStyle(view_->parentWidget())) & kWsExAcceptFiles) != 0;
    view_->setAcceptDrops(acceptFiles_);
    view_->viewport()->setAcceptDrops(acceptFiles_);
    // Moves must arrive with no button held as well, or the tooltip event in MouseMove would not
    // be raised on plain hovering.
    view_->setMouseTracking(true);
    view_->viewport()->setMouseTracking(true);
    // The tooltip shows whether or not the window is active.
    view_->setAttribute(Qt::WA_AlwaysShowToolTips);
    // Keys reach the view, while mouse, paint and drop events reach the viewport, so both are
    // filtered. Qt runs the filter installed last first, so this one sees viewport events before
    // the scroll area does.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    if (QHeaderView* header = HeaderOf(view_))
        connect(header, &QHeaderView::sectionClicked, this, &ListCtrlInput::ColumnClicked);
    connect(qApp, &QApplication::focusChanged, this, &ListCtrlInput::FocusChanged);
    model_.AddListener(this);
}

ListCtrlInput::~ListCtrlInput() { Detach(); }

// Runs from the destructor too, so a second call does nothing. The flag is set first, which makes
// any callback arriving during the teardown return early.
void ListCtrlInput::Detach()
{
    if (detached_)
        return;
    detached_ = true;
    model_.RemoveListener(this);
    // The view waits for the event loop to delete it: a drag's timers must not run into the
    // element meanwhile, nor may its grab outlive the drag.
    drag_.CancelQuietly();
}

// Handlers that may raise events keep the result in a local variable until they return, because
// the element's code can let go of the list in the middle of them. Once detached there is nothing
// to hold.
std::shared_ptr<void> ListCtrlInput::Keep() const { return detached_ ? nullptr : look_.Hold(); }

// False means this object is destroyed or detached, and the caller must return without touching a
// member. The pointer is tested before detached_, which could not be read on a destroyed object.
// With no fire_ set the event counts as delivered.
bool ListCtrlInput::Raise(com::DISPID id, std::vector<Variant> args)
{
    QPointer<ListCtrlInput> alive(this);
    if (fire_)
        fire_(id, std::move(args));
    // A handler that remade the view let this input go: the rest of the event is not the
    // element's any more.
    return !alive.isNull() && !detached_;
}

// Delivers the event to the view at once, so the caller can read the resulting scroll position
// afterwards. While passing_ is set, eventFilter lets everything through, which keeps the resent
// event from coming back here. The flag is cleared only if this object survived the delivery.
void ListCtrlInput::PassOn(QObject* target, QEvent* event)
{
    QPointer<ListCtrlInput> alive(this);
    passing_ = true;
    QCoreApplication::sendEvent(target, event);
    if (alive)
        passing_ = false;
}

// Breaks the text into lines no wider than maxWidth when drawn in `font`, keeping the line breaks
// it already has. A word too wide for a line is split inside.
QString ListCtrlInput::WrapToolTip(const QString& text, const QFont& font, int maxWidth)
{
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides how many characters the line takes, so it must be set before the
            // line's range is read and before the next line is created.
            line.setLineWidth(maxWidth);
            lines.push_back(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            lines.push_back(QString());
    }
    return lines.join(QLatin1Char('\n'));
}

// Always at least 1, which TopItem, ItemsPerPage and ScrollBy rely on when they divide by it.
int ListCtrlInput::RowHeight() const
{
    if (delegate_->OwnerDrawn())
        return std::clamp(look_.ItemHeight(), 1, kMaxListRowHeight);
    // The delegate's measure of a first row, without making the view lay its rows out (which
    // would cost every insert a pass over all rows).
    const QAbstractItemModel* rows = view_->model();
    if (rows && rows->rowCount() > 0) {
        QStyleOptionViewItem option;
        option.initFrom(view_);
        option.font = view_->font();
        const int h = delegate_->sizeHint(option, rows->index(0, 0)).height();
        if (h > 0)
            return h;
    }
    return std::clamp(look_.ItemHeight(), 1, kMaxListRowHeight);
}

void ListCtrlInput::Settle() const
{
    // Asking where a row is lays out what changed since the last layout (only then).
    if (const QAbstractItemModel* rows = view_->model(); rows && rows->rowCount() > 0)
        view_->visualRect(rows->index(0, 0));
}

// The view's bar counts rows in per-item mode and pixels otherwise. With rows of 20 pixels a bar
// at 110 gives row 5, the one partly scrolled off the top.
int ListCtrlInput::TopItem() const
{
    Settle();
    const QScrollBar* bar = view_->verticalScrollBar();
    if (view_->verticalScrollMode() == QAbstractItemView::ScrollPerItem)
        return bar->value();
    return bar->value() / RowHeight();
}

// Counts whole rows only: a viewport 95 pixels high with rows of 20 holds 4.
int ListCtrlInput::ItemsPerPage() const { return view_->viewport()->height() / RowHeight(); }

// The view's rectangle covers column 0 only, so it is widened to all columns, with its left edge
// moved by the horizontal scroll. A row outside the model gives an empty rectangle, which
// InvalidateRow skips.
QRect ListCtrlInput::RowRect(int row) const
{
    const QAbstractItemModel* rows = view_->model();
    if (!rows || row < 0 || row >= rows->rowCount())
        return {};
    QRect rect = view_->visualRect(rows->index(row, 0));
    if (const QHeaderView* header = HeaderOf(view_)) {
        rect.setLeft(-header->offset());
        rect.setWidth(header->length());
    }
    return rect;
}

// Turns viewport coordinates into the list's client coordinates, which include the header but not
// the frame. With a frame of 1 and a header 24 high the viewport starts at (1, 25) and the
// contents at (1, 1), so (10, 5) becomes (10, 29).
QPoint ListCtrlInput::ClientPoint(QPoint viewportPoint) const
{
    return viewportPoint + view_->viewport()->geometry().topLeft() - view_->contentsRect().topLeft();
}

// Moves by whole rows, rounding toward zero, but by at least one row for any distance other than
// 0. With rows of 20 pixels, 50 moves 2 rows and -5 moves one row up. The result is the row really
// on top, which may be short of the request at either end.
int ListCtrlInput::ScrollBy(int pixels)
{
    const int h = RowHeight();
    int rows = pixels / h;
    if (rows == 0 && pixels != 0)
        rows = pixels < 0 ? -1 : 1;
    QScrollBar* bar = view_->verticalScrollBar();
    // One row is one unit of the bar in per-item mode and h units in per-pixel mode. The sum is
    // made in 64 bits and clamped before it is narrowed, so a huge distance cannot overflow.
    const int64_t step = view_->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? 1 : h;
    bar->setValue(int(std::clamp<int64_t>(bar->value() + rows * step, bar->minimum(), bar->maximum())));
    return TopItem();
}

void ListCtrlInput::UpdateScrollRange()
{
    if (!detached_ && scrollBar_)
        scrollBar_.SetRange(0, model_.Count(), ItemsPerPage());
}

// A move to the row already on top queues nothing, so a position taken from TopItem() causes no
// second scroll. Qt drops the queued call if this object is destroyed first, but not if it is
// merely detached, hence the test in ScrollToTop.
void ListCtrlInput::ScrollBarMoved(int32_t, int32_t to)
{
    if (detached_ || to == TopItem())
        return;
    // As a posted message: the scroll bar's event returns first.
    QMetaObject::invokeMethod(this, [this, to] { ScrollToTop(to); }, Qt::QueuedConnection);
}

void ListCtrlInput::ScrollToTop(int32_t to)
{
    // Queued: the element may have let go of the list since.
    if (detached_)
        return;
    const std::shared_ptr<void> hold = Keep();
    ScrollListToTop(to, TopItem(), look_.ItemHeight(), [this](int pixels) { return ScrollBy(pixels); });
}

void ListCtrlInput::CaptureLost()
{
    if (!detached_)
        drag_.Cancel();
}

void ListCtrlInput::ItemsRemoved(int, int) { UpdateScrollRange(); }

void ListCtrlInput::InvalidateRow(int row)
{
    const QRect rect = RowRect(row);
    if (!rect.isEmpty())
        view_->viewport()->update(rect);
}

void ListCtrlInput::SetTimer(int timer, bool run)
{
    QTimer* t = scrollTimers_[timer == ListCtrlDrag::kScrollDownTimer];
    if (run)
        t->start();
    else
        t->stop();
}

void ListCtrlInput::TimerRun(int timer)
{
    if (detached_)
        return;
    const std::shared_ptr<void> hold = Keep();
    const int step = ListCtrlDrag::ScrollStep(timer);
    // The pending layout also renews the range of the view's bar; a step against an old range
    // could be cut short.
    Settle();
    if (scrollBar_)
        scrollBar_.Offset(step);
    else
        view_->verticalScrollBar()->triggerAction(step < 0 ? QAbstractSlider::SliderSingleStepSub
                                                           : QAbstractSlider::SliderSingleStepAdd);
}

void ListCtrlInput::ApplyCursor(ListCtrlDrag::Cursor cursor)
{
    if (!look_.DragDrop())
        return;
    switch (cursor) {
    case ListCtrlDrag::Cursor::Arrow: view_->viewport()->setCursor(Qt::ArrowCursor); break;
    case ListCtrlDrag::Cursor::No: view_->viewport()->setCursor(Qt::ForbiddenCursor); break;
    case ListCtrlDrag::Cursor::Drag: view_->viewport()->setCursor(ListDragCursor()); break;
    }
}

// Header clicks arrive by signal and not through eventFilter, so the hold and the checks are
// repeated here.
void ListCtrlInput::ColumnClicked(int column)
{
    const std::shared_ptr<void> hold = Keep();
    if (!detached_ && ViewAlive())
        Raise(DISPID_SKIN_LISTCTRL_COLUMNCLICK, {Variant(int32_t(column))});
}

// Raised only when the focus comes in from elsewhere. A change between the view and its own
// viewport is no gain, and losing the focus raises nothing here.
void ListCtrlInput::FocusChanged(QWidget* old, QWidget* now)
{
    if (detached_ || !ViewAlive() || (now != viewObject_ && now != viewport_) || old == viewObject_ || old == viewport_)
        return;
    const std::shared_ptr<void> hold = Keep();
    // The window that lost the focus, when it is one of ours (a native child).
    const int32_t lost = old ? int32_t(uint32_t(old->internalWinId())) : 0;
    // The handle is 0 when the old widget has no native window; internalWinId does not create one.
    Raise(DISPID_SKIN_WINDOW_SETFOCUS, {Variant(lost)});
}

void ListCtrlInput::Resized(int width)
{
    // Only the low 16 bits of a width count, so 65636 becomes 100.
    width &= 0xFFFF;
    // A negative index means that no column follows the list's width.
    if (const int32_t resize = look_.ResizeColumn(); resize >= 0) {
        if (const ListColumn* column = model_.Column(resize)) {
            if (auto w = ResizeColumnWidth(column->width, lastWidth_, width, model_.Style(), resize)) {
                // The model and the header each keep a width, so both are given the new one.
                model_.SetColumnWidth(resize, *w);
                if (QHeaderView* header = HeaderOf(view_))
                    header->resizeSection(resize, *w);
            }
        }
    }
    // Stored even when no column changed, because the next resize is measured from this width.
    lastWidth_ = width;
}

bool ListCtrlInput::ViewAlive() const
{
    // While the view is being destroyed only its QWidget part is left, and its children (the
    // viewport first, this object later) still send events.
    return qobject_cast<const QAbstractItemView*>(viewObject_) != nullptr;
}

bool ListCtrlInput::eventFilter(QObject* watched, QEvent* event)
{
    // Detached: the element is going and its model with it.
    if (passing_ || detached_ || !ViewAlive())
        return false;
    const std::shared_ptr<void> hold = Keep();
    if (watched == viewObject_)
        return ViewEvent(event);
    if (watched == viewport_)
        return ViewportEvent(event);
    return false;
}

bool ListCtrlInput::ViewEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const KeyCode code = KeyCodeOf(key->key(), key->modifiers());
        // The handler may have removed the list, so the key is not passed on to the view when
        // Raise fails.
        if (!Raise(DISPID_SKIN_WINDOW_KEYDOWN,
                   {Variant(int32_t(code.vk)),
                    Variant(int32_t(KeyFlags(code, true, key->isAutoRepeat(), key->modifiers())))}))
            return true;
        if (!scrollBar_)
            return false;
        // The view handles Shift first, so the linked bar gets the top row as it stands
        // afterwards.
        if (code.vk == kVkShift) {
            PassOn(view_, event);
            scrollBar_.SetPos(TopItem());
            return true;
        }
        // With a linked bar Left and Right stop here; other keys go on to the view.
        return code.vk == kVkLeft || code.vk == kVkRight;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        const KeyCode code = KeyCodeOf(key->key(), key->modifiers());
        // The view scrolled on the key press, so the linked bar catches up at release. This comes
        // before the raise, after which this object may be gone.
        if (scrollBar_ && (code.vk == kVkPageUp || code.vk == kVkPageDown || code.vk == kVkEnd ||
                           code.vk == kVkHome || code.vk == kVkUp || code.vk == kVkDown))
            scrollBar_.SetPos(TopItem());
        return !Raise(DISPID_SKIN_WINDOW_KEYUP,
                      {Variant(int32_t(code.vk)),
                       Variant(int32_t(KeyFlags(code, false, key->isAutoRepeat(), key->modifiers())))});
    }
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        // Cancelled, not ended: no drop event is raised for a drag that is interrupted.
        drag_.Cancel();
        return false;
    default:
        return false;
    }
}

bool ListCtrlInput::ViewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
        // Painted ahead of the view's own paint event, so the rows go on top. The painter is gone
        // when PaintBackground returns, as a widget takes only one active painter at a time.
        PaintBackground();
        return false;
    case QEvent::Resize:
        // The list's client is the viewport (and the header above it).
        UpdateScrollRange();
        Resized(static_cast<QResizeEvent*>(event)->size().width());
        return false;
    case QEvent::MouseButtonPress:
        return MousePress(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt sends a double click in place of the second press, so for the other buttons it is
        // handled as one more press.
        if (mouse->button() != Qt::LeftButton)
            return MousePress(mouse);
        const QPoint at = ClientPoint(mouse->position().toPoint());
        return !Raise(DISPID_SKIN_WINDOW_LBUTTONDBLCLK, {Low16(at.x()), Low16(at.y())});
    }
    case QEvent::MouseMove:
        return MouseMove(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        return MouseRelease(static_cast<QMouseEvent*>(event));
    case QEvent::Wheel:
        return Wheel(static_cast<QWheelEvent*>(event));
    case QEvent::ToolTip:
        ShowToolTip(static_cast<QHelpEvent*>(event)->globalPos());
        // Consumed in every case, so the view does not show a tooltip of its own for the item.
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The enter event's class derives from the move event's, so one cast serves both.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const bool files = acceptFiles_ && drag->mimeData() && drag->mimeData()->hasUrls();
        if (files)
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop:
        return Drop(static_cast<QDropEvent*>(event));
    case QEvent::UngrabMouse:
        drag_.Cancel();
        return false;
    default:
        return false;
    }
}

void ListCtrlInput::PaintBackground()
{
    QWidget* viewport = view_->viewport();
    const QRect client = viewport->rect();
    const QHeaderView* header = HeaderOf(view_);
    // A header without columns counts as not shown.
    const bool headerShown = header && header->isVisible() && header->count() > 0;
    const QRect lastRow = model_.Count() > 0 ? RowRect(model_.Count() - 1) : QRect();
    ListBackground look;
    look.ownerDraw = (model_.Style() & lv::kOwnerDrawFixed) != 0;
    look.repeatDraw = look_.RepeatDraw();
    look.itemHeight = look_.ItemHeight();
    // The stripes start at the list's client top, where the header is.
    look.originY = -ClientPoint(QPoint(0, 0)).y();
    QPainter painter(viewport);
    PaintListBackground(painter, ListBackgroundArea(client, lastRow, 0, headerShown), look, look_.Colours());
}

bool ListCtrlInput::MousePress(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QPoint at = ClientPoint(pos);
    const QModelIndex index = view_->indexAt(pos);
    const int item = index.isValid() ? index.row() : -1;
    if (event->button() == Qt::RightButton) {
        // With a linked bar a right press off the rows raises no event and does not reach the
        // view.
        if (scrollBar_ && item < 0)
            return true;
        drag_.Cancel();
        return !Raise(DISPID_SKIN_WINDOW_RBUTTONDOWN, {Low16(at.x()), Low16(at.y())});
    }
    if (event->button() != Qt::LeftButton)
        return false;
    // Cleared before the early returns below, so no drag can start from an earlier press.
    pressItem_ = -1;
    // A left press off the rows is dropped too while the linked bar is scrolled away from 0.
    if (scrollBar_ && item < 0 && scrollBar_.GetRange().pos != 0)
        return true;
    bool consumed = false;
    // A press in a check column flips the row's selection and leaves the other rows alone. The
    // model's listeners may react to the change and let this object go, so it is tested again
    // before the raise.
    if (item >= 0 && look_.KindAt(index.column()) == ListColumnKind::Check) {
        const bool selected = (model_.State(item) & lv::kSelected) != 0;
        QPointer<ListCtrlInput> alive(this);
        model_.SetState(item, selected ? 0 : lv::kSelected, lv::kSelected);
        if (!alive)
            return true;
        // The view must not see this press, or its own selection handling would undo the toggle.
        consumed = true;
    }
    // Raised after the toggle, so the handler finds the row's new state.
    if (!Raise(DISPID_SKIN_WINDOW_LBUTTONDOWN, {Low16(at.x()), Low16(at.y())}))
        return true;
    if (!consumed && item >= 0) {
        pressItem_ = item;
        pressPos_ = pos;
    }
    return consumed;
}

bool ListCtrlInput::MouseMove(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = view_->indexAt(pos);
    const int item = index.isValid() ? index.row() : -1;
    // Raised once for each newly entered row. The row is stored before the raise, and moving off
    // the rows does not clear it, so returning to the same row raises nothing.
    if (look_.ToolTip() && item >= 0 && item != lastToolTipItem_) {
        lastToolTipItem_ = item;
        if (!Raise(DISPID_SKIN_LISTCTRL_BEGINTOOLTIP, {Variant(int32_t(item))}))
            return true;
    }
    if (drag_.Dragging()) {
        // Off the rows the hit keeps its default values, and the drag still gets the pointer's
        // height, with the viewport's rectangle.
        ListCtrlDrag::Hit hit;
        if (item >= 0) {
            hit.item = item;
            hit.rect = RowRect(item);
            hit.selected = (model_.State(item) & lv::kSelected) != 0;
        }
        drag_.Move(pos.y(), hit, view_->viewport()->rect(), look_.ItemHeight());
        return true;
    }
    if (pressItem_ >= 0) {
        // The list's own drag detection (until the button goes up): no rubber band or drag
        // selection from an item.
        if (look_.DragDrop() && (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            // The distance is the sum of both axes: with a start distance of 10, a move of (6, 4)
            // begins the drag. From here on the moves take the branch for a running drag.
            pressItem_ = -1;
            drag_.Begin();
        }
        return true;
    }
    return false;
}

bool ListCtrlInput::MouseRelease(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    pressItem_ = -1;
    if (!drag_.Dragging())
        return false;
    // No event is raised if the drag ends without a target. Raise's result can be ignored because
    // no member is used after it.
    if (const auto target = drag_.End())
        Raise(DISPID_SKIN_LISTCTRL_DROPITEM, {Variant(int32_t(*target))});
    return true;
}

bool ListCtrlInput::Wheel(QWheelEvent* event)
{
    if (!scrollBar_ || model_.Count() == 0)
        return false;
    Settle();
    const ScrollBarLink::Range range = scrollBar_.GetRange();
    const int delta = event->angleDelta().y();
    const int top = TopItem();
    // At either end of the range the wheel is swallowed and nothing moves. A negative delta
    // scrolls down and needs a top row below the maximum; a positive one needs a top row above the
    // minimum.
    if ((delta < 0 && top < range.max) || (delta > 0 && range.min < top)) {
        PassOn(view_->viewport(), event);
        scrollBar_.SetPos(TopItem());
    }
    // The view already got the event through PassOn, so letting it through again would scroll
    // twice.
    return true;
}

bool ListCtrlInput::Drop(QDropEvent* event)
{
    if (!acceptFiles_ || !event->mimeData()) {
        event->ignore();
        return true;
    }
    // Gathered before the first raise, because each event carries the total. Two files and a web
    // address give two events, with indexes 0 and 1 and a count of 2. With no local file nothing
    // is raised.
    std::vector<QString> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile());
    event->acceptProposedAction();
    const auto count = int32_t(files.size());
    for (int32_t i = 0; i < count; ++i) {
        const std::u16string path = files[size_t(i)].toStdU16String();
        // A handler that drops the list ends the series, and the remaining files are not reported.
        if (!Raise(DISPID_SKIN_WINDOW_DROPFILES, {Variant(BStr(path)), Variant(i), Variant(count)}))
            return true;
    }
    return true;
}

void ListCtrlInput::ShowToolTip(QPoint globalPos)
{
    const QString tip = look_.ToolTipText();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    // Wrapped while still plain text, since markup added first would be measured and split as if
    // it were words. The conversion keeps these line breaks and adds no wrapping of its own.
    QString text = WrapToolTip(tip, QToolTip::font(), kToolTipWidth);
    // Shown as it stands, never as markup.
    if (Qt::mightBeRichText(text))
        text = Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
    QToolTip::showText(globalPos, text, view_->viewport());
}

}  // namespace tn::skin
