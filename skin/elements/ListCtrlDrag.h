#pragma once
// The list control's item drag: the drop target under the pointer (none over a selected row),
// whether the pointer is in the target row's upper half, the cursor, and the two auto-scroll
// timers that run while the pointer is within two rows of the list's top or bottom edge. The
// element feeds it hit tests and pointer positions and does what it answers (repaint rows,
// start and stop timers, scroll), so the logic runs without a window. The GUI thread.

#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>

namespace tn::skin {

class ListCtrlDrag {
public:
    static constexpr int kScrollUpTimer = 1000;
    static constexpr int kScrollDownTimer = 1001;
    static constexpr int kScrollPeriodMs = 50;

    enum class Cursor { Arrow, No, Drag };

    // What the element does for the drag.
    struct Host {
        std::function<void(int timer, bool run)> setTimer;
        std::function<void(int row)> invalidateRow;
        std::function<void(Cursor)> setCursor;
        // Takes or releases the mouse (optional).
        std::function<void(bool)> setCapture;
    };

    // The row under the pointer, from a hit test of the item area (-1: none).
    struct Hit {
        int item = -1;
        QRect rect;
        bool selected = false;
    };

    explicit ListCtrlDrag(Host host) : host_(std::move(host)) {}

    bool Dragging() const { return dragging_; }
    int Target() const { return target_; }
    bool UpperHalf() const { return upperHalf_; }
    Cursor CurrentCursor() const { return cursor_; }

    // The drag starts: drag cursor, the mouse captured, dragging.
    void Begin();
    // The pointer moved to `y` (in the client's coordinates) over `hit`, `client` being the
    // item area and `itemHeight` the rows' height.
    void Move(int y, const Hit& hit, const QRect& client, int itemHeight);
    // The button went up: the drag ends; returns what OnDropItem gets (-1 above the first
    // row), or nothing when there was no target.
    std::optional<int> End();
    // The drag is dropped without a drop (right button, lost capture).
    void Cancel();
    // The same as the list lets go of its view: the timers stop and the mouse is released,
    // but no row is repainted and no cursor set (the view and the element may be half gone).
    void CancelQuietly();
    // A run of timer `id`: -1 (one row up), +1 (one down), 0 for any other timer.
    static int ScrollStep(int timer);

private:
    void Stop(bool quiet);
    void SetTimer(int timer, bool run);
    void SetCursor(Cursor cursor);

    Host host_;
    bool dragging_ = false;
    int target_ = -1;
    bool upperHalf_ = false;
    bool running_[2] = {false, false};
    Cursor cursor_ = Cursor::Arrow;
};

// The top item a list reaches by scrolling toward `to`, stepping the list by (to - top) rows a
// step; stops when a step leaves the top item where it was (a target past the last page) or
// when rows have no height, so it always ends. `scrollBy` scrolls by pixels and returns the
// new top item.
int ScrollListToTop(int to, int top, int itemHeight, const std::function<int(int pixels)>& scrollBy);

// The resize column's new width when the client width goes from `lastWidth` to `width`, or
// nothing (first size, zero width, other views, no column). Kept within 0 ... 65535.
std::optional<int> ResizeColumnWidth(int columnWidth, int lastWidth, int width, uint32_t style, int resizeColumn);

}  // namespace tn::skin
