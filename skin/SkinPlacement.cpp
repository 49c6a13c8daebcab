/*
 * Moves window rectangles onto the monitors' work areas without changing their size. PlacePopup
 * works out a start position and passes it to FitToWorkArea, which FitAllCorners also falls back
 * on. FitAxis does the arithmetic for one axis at a time, so left and top are settled
 * independently.
 */
#include "skin/SkinPlacement.h"

namespace tn::skin {

namespace {

// One axis: start and length against the work area's start and length.
int FitAxis(int start, int length, int areaStart, int areaLength, bool centre)
{
    // The end is summed in 64 bits, since start plus length may not fit an int.
    const int64_t areaEnd = int64_t(areaStart) + areaLength;
    // What is too long starts at the area's start and overhangs its far end.
    if (length > areaLength)
        return areaStart;
    if (centre)
        return int(areaStart + (int64_t(areaLength) - length) / 2);
    // With an area of 0 to 1920, a start of 2000 and a length of 300 becomes 1620; centred it
    // would have been 810.
    if (start >= areaEnd)
        return int(areaEnd - length);
    if (int64_t(start) + length <= areaStart)
        return areaStart;
    // A partial overlap is enough to stay, even when one end lies outside.
    return start;
}

}  // namespace

QRect FitToWorkArea(const QRect& rect, const platform::qt::Screens& screens, bool centre)
{
    QRect r = rect;
    if (std::optional<platform::qt::Monitor> on = screens.monitorOf(rect)) {
        const QRect& work = on->workArea;
        if (int64_t(r.left()) < int64_t(work.left()) + work.width() &&
            int64_t(r.top()) < int64_t(work.top()) + work.height()) {
            if (r.top() < work.top())
                r.moveTop(work.top());
            return r;
        }
    }
    const std::optional<platform::qt::Monitor> nearest = screens.nearest(rect);
    if (!nearest) {
        r.moveTopLeft(QPoint(0, 0));
        return r;
    }
    const QRect& work = nearest->workArea;
    r.moveLeft(FitAxis(r.left(), r.width(), work.left(), work.width(), centre));
    r.moveTop(FitAxis(r.top(), r.height(), work.top(), work.height(), centre));
    return r;
}

QRect FitAllCorners(const QRect& rect, const platform::qt::Screens& screens)
{
    const std::optional<platform::qt::Monitor> nearest = screens.nearest(rect);
    if (!nearest)
        return rect;
    const QRect& work = nearest->workArea;
    // Past this test the rectangle already overlaps the work area, so only overhanging edges need
    // pulling in. An axis longer than the area is left as it is.
    if (!rect.intersects(work))
        return FitToWorkArea(rect, screens, false);
    QRect r = rect;
    if (r.width() <= work.width()) {
        if (r.right() > work.right())
            r.moveRight(work.right());
        if (r.left() < work.left())
            r.moveLeft(work.left());
    }
    if (r.height() <= work.height()) {
        if (r.bottom() > work.bottom())
            r.moveBottom(work.bottom());
        if (r.top() < work.top())
            r.moveTop(work.top());
    }
    return r;
}

QRect PlacePopup(std::optional<int> left, std::optional<int> top, QSize size, const QRect& reference,
                 const platform::qt::Screens& screens)
{
    // A reference at 100 that is 800 wide and a popup 300 wide give 100 + 250 = 350. If the popup
    // is the wider one, the result can fall below the reference's left.
    const int x = left ? *left : int(reference.left() + (int64_t(reference.width()) - size.width()) / 2);
    const int y = top ? *top : int(reference.top() + (int64_t(reference.height()) - size.height()) / 2);
    return FitToWorkArea(QRect(QPoint(std::max(x, 0), std::max(y, 0)), size), screens, true);
}

}  // namespace tn::skin
