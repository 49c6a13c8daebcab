#pragma once
// The list control element's behaviour over its Qt view: the delegate that paints owner-drawn
// rows or colours the view's own drawing, the empty background with its stripes, and an event
// filter on the view that does what the list window does with its messages: the skin scroll
// bar kept in step (range, wheel, keys, the queued scroll to a top item), clicks and check
// cells, the tooltip and its announcements, the item drag with its drop marker and
// auto-scroll, dropped files, the resize column, and the events of all of these.
//
// The element owns the model, the look and the scroll bar link and keeps the look current;
// ListCtrlInput is a child of the view, so it goes with the view. Events are raised through
// the element, and a handler may destroy the view: nothing here is touched after that. The GUI
// thread.

#include "platform/com/Variant.h"
#include "skin/elements/ListCtrlDrag.h"
#include "skin/elements/ListCtrlPainter.h"
#include "skin/elements/ListViewModel.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemView;
class QTimer;

namespace tn::skin {

class ScrollBarLink;

// What the drawing and input depend on besides the model: the element's properties as they
// are at each call.
class ListCtrlLook {
public:
    virtual ~ListCtrlLook() = default;
    virtual ListCtrlColours Colours() const = 0;
    virtual bool RepeatDraw() const = 0;
    virtual bool DragDrop() const = 0;
    virtual bool ToolTip() const = 0;
    virtual int32_t ItemHeight() const = 0;
    // The columns the element inserted (the painted ones, in display order).
    virtual int32_t ColumnCount() const = 0;
    // The kind of the skin's column definition at a display position or column index; none
    // past the definitions.
    virtual ListColumnKind KindAt(int i) const = 0;
    virtual const CSkinImageResource* ImageList() const = 0;
    // The column that takes the window's change of width (-1: none).
    virtual int32_t ResizeColumn() const = 0;
    // The text of the list's one tool.
    virtual QString ToolTipText() const = 0;
    // Keeps the element alive while the token lives: an event's handler may close the window.
    virtual std::shared_ptr<void> Hold() const { return nullptr; }
};

class ListCtrlDelegate final : public QStyledItemDelegate {
public:
    ListCtrlDelegate(const ListViewModel& model, const ListCtrlLook& look, const ListCtrlDrag& drag,
                     QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Rows are owner-drawn: the style's bit in the report view.
    bool OwnerDrawn() const;

private:
    const ListViewModel& model_;
    const ListCtrlLook& look_;
    const ListCtrlDrag& drag_;
    QAbstractItemView* view_;
};

class ListCtrlInput final : public QObject, private ListViewListener {
public:
    // Raises an event of the element (arguments in declaration order).
    using Fire = std::function<void(com::DISPID id, std::vector<com::Variant> args)>;

    // The view's rows are the model's items and its columns the model's (the header's visual
    // order being the model's order array). Drops are taken when the view's extended style
    // word accepts files.
    ListCtrlInput(QAbstractItemView* view, ListViewModel& model, std::unique_ptr<const ListCtrlLook> look, Fire fire,
                  ScrollBarLink& scrollBar);
    ~ListCtrlInput() override;
    // Stops listening to the model and drops a drag quietly; nothing afterwards reaches the
    // element: the element and its model may go before the view, which is deleted later.
    void Detach();

    // The tool's text as shown: broken into lines at most `maxWidth` pixels wide.
    static QString WrapToolTip(const QString& text, const QFont& font, int maxWidth);
    static constexpr int kToolTipWidth = 500;

    // The scroll bar's range from the items and the rows a page shows.
    void UpdateScrollRange();
    // The scroll bar moved: the list follows, from the event loop.
    void ScrollBarMoved(int32_t from, int32_t to);
    // Scrolls toward `to` as the top item; stops where the list can go no further.
    void ScrollToTop(int32_t to);
    // The mouse capture went elsewhere: a drag ends without a drop.
    void CaptureLost();

    const ListCtrlDrag& Drag() const { return drag_; }
    ListCtrlDrag::Cursor Cursor() const { return drag_.CurrentCursor(); }
    int TopItem() const;
    int ItemsPerPage() const;
    // Where a row is, in the viewport's coordinates (empty when it has none).
    QRect RowRect(int row) const;
    // The list's client coordinates of a viewport point (the header's space is the client's).
    QPoint ClientPoint(QPoint viewportPoint) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ListViewListener (the element updates the range before it announces an insert)
    void ItemsRemoved(int first, int count) override;

    bool ViewAlive() const;
    // The element's hold for one event or call (none once detached).
    std::shared_ptr<void> Keep() const;
    bool ViewEvent(QEvent* event);
    bool ViewportEvent(QEvent* event);
    // Raises an event; false when the handler took this object away.
    bool Raise(com::DISPID id, std::vector<com::Variant> args);
    // Hands the event to the view now, bypassing this filter.
    void PassOn(QObject* target, QEvent* event);
    void PaintBackground();
    bool MousePress(QMouseEvent* event);
    bool MouseMove(QMouseEvent* event);
    bool MouseRelease(QMouseEvent* event);
    bool Wheel(QWheelEvent* event);
    bool Drop(QDropEvent* event);
    void ShowToolTip(QPoint globalPos);
    void Resized(int width);
    void TimerRun(int timer);
    void SetTimer(int timer, bool run);
    void ApplyCursor(ListCtrlDrag::Cursor cursor);
    int RowHeight() const;
    void Settle() const;
    int ScrollBy(int pixels);
    void InvalidateRow(int row);
    void ColumnClicked(int column);
    void FocusChanged(QWidget* old, QWidget* now);

    QAbstractItemView* view_;
    // The view and its viewport as objects, for comparing while the view goes.
    QObject* viewObject_;
    QWidget* viewport_;
    ListViewModel& model_;
    bool detached_ = false;
    std::unique_ptr<const ListCtrlLook> lookOwned_;
    const ListCtrlLook& look_;
    Fire fire_;
    ScrollBarLink& scrollBar_;
    ListCtrlDrag drag_;
    ListCtrlDelegate* delegate_;
    QTimer* scrollTimers_[2];
    int lastToolTipItem_ = -1;
    int lastWidth_ = 0;
    // A left press on an item that may become a drag (-1: none).
    int pressItem_ = -1;
    QPoint pressPos_;
    bool passing_ = false;
    bool acceptFiles_ = false;
};

}  // namespace tn::skin
