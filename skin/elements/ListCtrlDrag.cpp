/*
 * Tracks one drag over a list's rows, and works out list scrolling and column widths. Begin arms
 * the state, Move updates target, cursor and timers, and End or a cancel goes through Stop, which
 * returns everything to idle; outside a drag Move and the endings do nothing. Effects on the
 * window go through the host's callbacks, of which setCapture alone may be empty. The two free
 * functions at the end share no state with the class.
 */
#include "skin/elements/ListCtrlDrag.h"

#include <algorithm>
#include <cstdint>

namespace tn::skin {

void ListCtrlDrag::Begin()
{
    SetCursor(Cursor::Drag);
    dragging_ = true;
    target_ = -1;
    upperHalf_ = false;
    if (host_.setCapture)
        host_.setCapture(true);
}

void ListCtrlDrag::Move(int y, const Hit& hit, const QRect& client, int itemHeight)
{
    if (!dragging_)
        return;
    // Over no row the last target and its half stay as they were, so a drop in the empty space
    // below the rows still lands on that target.
    if (hit.item >= 0) {
        const int previous = target_;
        if (hit.selected) {
            cursor_ = Cursor::No;
            target_ = -1;
        } else {
            cursor_ = Cursor::Drag;
            target_ = hit.item;
        }
        const auto upper = [&] { return y < hit.rect.top() + hit.rect.height() / 2; };
        // Within one row a repaint is needed just when the pointer crosses its middle; on a change
        // of row both the old and the new one are repainted.
        if (target_ == previous) {
            const bool was = upperHalf_;
            upperHalf_ = upper();
            if (target_ >= 0 && was != upperHalf_)
                host_.invalidateRow(target_);
        } else {
            if (previous >= 0)
                host_.invalidateRow(previous);
            if (target_ >= 0) {
                upperHalf_ = upper();
                host_.invalidateRow(target_);
            }
        }
    }
    if (y < client.top() || y > client.bottom()) {
        SetTimer(kScrollUpTimer, false);
        SetTimer(kScrollDownTimer, false);
        cursor_ = Cursor::No;
    } else {
        // In 64 bits: a huge item height must not wrap the zones.
        const int64_t zone = 2 * int64_t(itemHeight);
        // With 20-pixel rows and a client from 0 to 199, y from 1 to 39 scrolls up and from 160 to
        // 198 scrolls down.
        SetTimer(kScrollUpTimer, client.top() < y && y < client.top() + zone);
        SetTimer(kScrollDownTimer, client.bottom() - zone < y && y < client.bottom());
    }
    host_.setCursor(cursor_);
}

std::optional<int> ListCtrlDrag::End()
{
    if (!dragging_)
        return std::nullopt;
    // Read before Stop, which clears both.
    const int target = target_;
    const bool upper = upperHalf_;
    Stop(false);
    if (target < 0)
        return std::nullopt;
    // Row 0 gives -1 in its upper half and 0 in its lower; for later rows the half makes no
    // difference.
    return target == 0 && upper ? -1 : target;
}

void ListCtrlDrag::Cancel()
{
    if (dragging_)
        Stop(false);
}

void ListCtrlDrag::CancelQuietly()
{
    if (dragging_)
        Stop(true);
}

int ListCtrlDrag::ScrollStep(int timer)
{
    return timer == kScrollUpTimer ? -1 : timer == kScrollDownTimer ? 1 : 0;
}

void ListCtrlDrag::Stop(bool quiet)
{
    // Idle first: releasing the capture reports a lost capture back.
    const int target = target_;
    target_ = -1;
    dragging_ = false;
    upperHalf_ = false;
    SetTimer(kScrollUpTimer, false);
    SetTimer(kScrollDownTimer, false);
    if (quiet)
        cursor_ = Cursor::Arrow;
    else
        SetCursor(Cursor::Arrow);
    if (host_.setCapture)
        host_.setCapture(false);
    if (target >= 0 && !quiet)
        host_.invalidateRow(target);
}

void ListCtrlDrag::SetTimer(int timer, bool run)
{
    // Slot 0 is the up timer, slot 1 the down timer. Passing on changes alone keeps every pointer
    // move from restarting a running timer.
    bool& running = running_[timer == kScrollDownTimer];
    if (running == run)
        return;
    running = run;
    host_.setTimer(timer, run);
}

void ListCtrlDrag::SetCursor(Cursor cursor)
{
    cursor_ = cursor;
    host_.setCursor(cursor);
}

int ScrollListToTop(int to, int top, int itemHeight, const std::function<int(int pixels)>& scrollBy)
{
    if (itemHeight <= 0)
        return top;
    // Each step aims at the target; the cap only guards against a list that keeps moving.
    for (int step = 0; step < 64 && top != to; ++step) {
        // From top 4 to row 10 with 20-pixel rows this asks for 120 pixels; a negative value
        // scrolls up.
        const int64_t pixels = (int64_t(to) - top) * itemHeight;
        const int next = scrollBy(int(std::clamp<int64_t>(pixels, INT32_MIN, INT32_MAX)));
        if (next == top)
            break;
        top = next;
    }
    return top;
}

std::optional<int> ResizeColumnWidth(int columnWidth, int lastWidth, int width, uint32_t style, int resizeColumn)
{
    // Report and list views (view bit 0) only.
    if (width == 0 || !(style & 1) || resizeColumn < 0 || lastWidth <= 0)
        return std::nullopt;
    // A 120-pixel column becomes 160 when the client grows from 300 to 340.
    return int(std::clamp<int64_t>(int64_t(columnWidth) + width - lastWidth, 0, 0xFFFF));
}

}  // namespace tn::skin
