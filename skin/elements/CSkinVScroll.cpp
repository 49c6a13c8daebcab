/*
 * Draws a vertical scroll bar and turns presses, drags and repeat timers into a position from min_
 * to max_. Buttons, timers and calls set pos_, and Layout then clamps it and places the thumb; a
 * drag works the other way, with DragStep placing the thumb under the pointer and working out pos_
 * from it. Both report the move through Fire. max_ is the last position that still shows a full
 * page, not the end of the range, and at zero or below there is no thumb to see or drag.
 */
#include "skin/elements/CSkinVScroll.h"

#include "skin/resources/SkinModule.h"

#include <QPainter>

#include <cmath>

namespace tn::skin {

using com::ComPtr;

const com::CoClassInfo& SkinVScrollClass()
{
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinVScroll,
        .name = "CSkinVScroll",
        .description = "SkinVScroll Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinVScroll::table(),
        .sourceInterface = &ISkinVScroll::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

namespace {

// Limits to the 32-bit range instead of wrapping.
int32_t To32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A picture's size centred across `area` at a given top.
QRect Centred(const ElementPicture& picture, const QRect& area, int top)
{
    // A picture 10 wide in an area 16 wide starts 3 pixels in.
    const int w = picture.Width(), h = picture.Height();
    return QRect(area.left() + (area.width() - w) / 2, top, w, h);
}

}  // namespace

CSkinVScroll::CSkinVScroll() : ComObject(SkinModule()), events_(*this, ISkinVScroll::events()) {}

CSkinVScroll::~CSkinVScroll() { events_.disconnectAll(); }

bool CSkinVScroll::ParseXml(const platform::xml::Node& node)
{
    put_startbgImage(AttributeValue(node, "startbgImage"));
    put_endbgImage(AttributeValue(node, "endbgImage"));
    put_expandImage(AttributeValue(node, "expandImage"));
    put_upBox(AttributeValue(node, "upBox"));
    put_upBoxDown(AttributeValue(node, "upBoxDown"));
    put_downBox(AttributeValue(node, "downBox"));
    put_downBoxDown(AttributeValue(node, "downBoxDown"));
    put_thumbImage(AttributeValue(node, "thumbImage"));
    put_thumbImageDown(AttributeValue(node, "thumbImageDown"));
    return true;
}

void CSkinVScroll::MoveElement(const QRect& rect, bool repaint)
{
    rect_ = rect;
    Layout();
    if (repaint)
        Invalidate();
}

void CSkinVScroll::Layout()
{
    // The lower limit is applied last, so min_ wins if the range is reversed.
    if (pos_ > max_)
        pos_ = max_;
    if (pos_ < min_)
        pos_ = min_;
    const QRect e = rect_;
    // bottom is exclusive, and 64 bits keep the sums from overflowing.
    int64_t top = e.top(), bottom = int64_t(e.top()) + e.height();
    upBox_ = downBox_ = QRect();
    if (upBoxImage_.Present()) {
        upBox_ = Centred(upBoxImage_, e, e.top());
        top += upBox_.height();
    }
    if (downBoxImage_.Present()) {
        downBox_ = Centred(downBoxImage_, e, int(bottom - downBoxImage_.Height()));
        bottom -= downBox_.height();
    }
    // Boxes taller than the bar leave a track of height 0, not a negative one.
    track_ = QRect(e.left(), int(top), e.width(), int(std::max<int64_t>(bottom - top, 0)));
    // With no picture the thumb is still a rectangle that can be grabbed.
    thumb_ = thumbImage_.Present() ? Centred(thumbImage_, e, track_.top()) : QRect(track_.left(), track_.top(), track_.width(), 20);
    // The test also keeps the divisor above zero. With a track of 100, a thumb of 20 and a range
    // of 0 to 50, position 25 moves the thumb 80 * 25 / 50 = 40 down.
    if (min_ < pos_ && pos_ <= max_) {
        const double share = double(int64_t(track_.height()) - thumb_.height()) * double(int64_t(pos_) - min_) /
                             double(int64_t(max_) - min_);
        thumb_.translate(0, int(std::trunc(share)));
    }
}

void CSkinVScroll::PaintElement(QPainter& painter, const QRect*)
{
    const QRect e = rect_;
    // Bar pictures repeat down their rectangles from the top-left corner.
    const int startH = startbg_.Height(), endH = endbg_.Height();
    startbg_.Draw(painter, QRect(e.left(), e.top(), e.width(), std::min(startH, e.height())), false, false);
    // QRect::bottom() is the last row inside, hence the 1 added to line the picture up with the
    // lower edge.
    endbg_.Draw(painter, QRect(e.left(), e.bottom() + 1 - endH, e.width(), endH), false, false);
    expand_.Draw(painter, QRect(e.left(), e.top() + startH, e.width(), e.height() - startH - endH), false, false);
    (upPressed_ && upBoxDown_.Present() ? upBoxDown_ : upBoxImage_).Draw(painter, upBox_, false, false);
    (downPressed_ && downBoxDown_.Present() ? downBoxDown_ : downBoxImage_).Draw(painter, downBox_, false, false);
    if (max_ > 0)
        (dragging_ && thumbImageDown_.Present() ? thumbImageDown_ : thumbImage_).Draw(painter, thumb_, false, false);
}

void CSkinVScroll::OnMouseDown(QPoint point)
{
    // An event handler may let go of this element; the extra reference keeps it alive until the
    // method ends.
    ComPtr<ISkinElement> hold(own_);
    // A second press without a release would otherwise overwrite a running timer's id.
    StopTimers();
    // The point is relative to the element, while the part rectangles share rect_'s coordinates.
    const QPoint p = point + rect_.topLeft();
    if (upBox_.contains(p)) {
        // The first step is taken at once; the timer repeats it while the button is held.
        OffsetPos(-1, nullptr);
        if (site_)
            upTimer_ = site_->SetElementTimer(this, kRepeatMs);
        upPressed_ = true;
    } else if (downBox_.contains(p)) {
        OffsetPos(1, nullptr);
        if (site_)
            downTimer_ = site_->SetElementTimer(this, kRepeatMs);
        downPressed_ = true;
    } else if (thumb_.contains(p)) {
        // Tested before the track it lies on, so grabbing the thumb doesn't move it until the
        // pointer does.
        dragging_ = true;
    } else if (track_.contains(p)) {
        // The thumb jumps to the pointer, and the press goes on as a drag.
        DragStep(p.y());
        dragging_ = true;
    }
    Invalidate();
    if (site_)
        site_->BeginCapture(this);
}

void CSkinVScroll::OnMouseMove(QPoint point)
{
    if (dragging_)
        DragStep(point.y() + rect_.top());
}

void CSkinVScroll::OnMouseUp(QPoint)
{
    ComPtr<ISkinElement> hold(own_);
    StopTimers();
    // Cleared before EndCapture, so that OnCaptureLost finds no drag to finish if it is called
    // from there.
    const bool dragged = std::exchange(dragging_, false);
    if (site_)
        site_->EndCapture(this);
    upPressed_ = downPressed_ = false;
    // The thumb snaps back onto the position it stands for.
    if (dragged)
        Layout();
    Invalidate();
}

void CSkinVScroll::OnCaptureLost()
{
    // Ends the press as OnMouseUp does, but the capture is already gone and isn't given back.
    StopTimers();
    upPressed_ = downPressed_ = false;
    if (std::exchange(dragging_, false))
        Layout();
    Invalidate();
}

void CSkinVScroll::OnElementTimer(uint32_t id)
{
    // Both timer ids are 0 when idle, so 0 must not match them.
    if (id == 0)
        return;
    if (id == upTimer_)
        OffsetPos(-1, nullptr);
    else if (id == downTimer_)
        OffsetPos(1, nullptr);
}

void CSkinVScroll::DestroyElementWindow()
{
    // Killing the timers needs site_, so it comes before the base's part.
    StopTimers();
    CSkinElementBase::DestroyElementWindow();
}

void CSkinVScroll::StopTimers()
{
    for (uint32_t* id : {&upTimer_, &downTimer_}) {
        if (*id && site_)
            site_->KillElementTimer(*id);
        *id = 0;
    }
}

void CSkinVScroll::DragStep(int32_t y)
{
    if (max_ <= 0)
        return;
    // half and odd add up to the thumb's height: 21 gives 10 and 1. Between the two end cases the
    // track is therefore taller than the thumb, and the division below can't be by zero.
    const int64_t h = thumb_.height(), half = h / 2, odd = h % 2;
    const int64_t top = track_.top(), bottom = int64_t(track_.top()) + track_.height();
    const int32_t old = pos_;
    if (y <= top + half) {
        thumb_.moveTop(int(top));
        pos_ = min_;
    } else if (y >= bottom - odd - half) {
        thumb_.moveTop(int(bottom - h));
        pos_ = max_;
    } else {
        // Layout's sum in reverse: on a track of 100 from 0, with a thumb of 20 and a range of 0
        // to 50, a pointer at 50 puts the thumb at 40 and the position at 40 * 50 / 80 = 25.
        thumb_.moveTop(int(y - half));
        const double share = double(y - half - top) * double(int64_t(max_) - min_) / double(track_.height() - h);
        pos_ = To32(int64_t(min_) + int64_t(std::trunc(share)));
    }
    Invalidate();
    // Several pixels can stand for one position, so the thumb may move without an event.
    if (pos_ != old)
        Fire(old, pos_);
}

void CSkinVScroll::Fire(int32_t from, int32_t to)
{
    ComPtr<ISkinElement> hold(own_);
    events_.fire(DISPID_SKIN_ONMOVESCROLLPOSITION, {Variant(from), Variant(to)});
}

HRESULT CSkinVScroll::PutPicture(ElementPicture& picture, const Variant& value)
{
    picture.Assign(resources_.get(), value);
    Invalidate();
    return com::S_OK;
}

// ---- ISkinVScroll ---------------------------------------------------------------------------

HRESULT CSkinVScroll::SetSkinScrollRange(int32_t nMin, int32_t nMax, int32_t nPage)
{
    min_ = nMin;
    page_ = nPage;
    // Taken before the new range is applied, to tell whether anything visible changed.
    const QRect thumb = thumb_;
    const bool shown = max_ > 0;
    // A range up to 100 with a page of 30 stops at 70, which GetSkinScrollRange then returns as
    // the maximum. A page that covers the range gives 0.
    max_ = nPage < nMax ? To32(int64_t(nMax) - nPage) : 0;
    // May pull pos_ into the new range; no event is fired for that.
    Layout();
    // A list growing by one item at a time leaves the thumb where it is: nothing to repaint.
    if (thumb_ != thumb || (max_ > 0) != shown)
        Invalidate();
    return com::S_OK;
}

HRESULT CSkinVScroll::GetSkinScrollRange(int32_t* pnMin, int32_t* pnMax, int32_t* pnPage, int32_t* pnPos)
{
    if (pnMin)
        *pnMin = min_;
    if (pnMax)
        *pnMax = max_;
    if (pnPage)
        *pnPage = page_;
    if (pnPos)
        *pnPos = pos_;
    return com::S_OK;
}

HRESULT CSkinVScroll::SetSkinScrollPos(int32_t nPos)
{
    if (nPos == pos_)
        return com::S_OK;
    const int32_t old = pos_;
    pos_ = nPos;
    Layout();
    Invalidate();
    // Layout has clamped pos_ by now, so with max_ at 50 a request for 80 is reported as 50.
    Fire(old, pos_);
    return com::S_OK;
}

HRESULT CSkinVScroll::GetSkinScrollPos(int32_t* pnPos)
{
    if (pnPos)
        *pnPos = pos_;
    return com::S_OK;
}

HRESULT CSkinVScroll::OffsetPos(int32_t nOffset, int32_t* pnRet)
{
    const int32_t old = pos_;
    const int64_t target = int64_t(pos_) + nOffset;
    // The distance really moved: from 48 with max_ at 50, an offset of 5 returns 2.
    int64_t result = nOffset;
    if (nOffset < 0 && target < min_) {
        result = int64_t(min_) - pos_;
        pos_ = min_;
    } else if (nOffset >= 0 && target > max_) {
        result = int64_t(max_) - pos_;
        pos_ = max_;
    } else {
        // Within 32 bits here, since the limit in the direction of travel has been checked.
        pos_ = int32_t(target);
    }
    if (pnRet)
        *pnRet = To32(result);
    Layout();
    Invalidate();
    // Fired even when the position was already at its limit, unlike in DragStep.
    Fire(old, pos_);
    return com::S_OK;
}

}  // namespace tn::skin
