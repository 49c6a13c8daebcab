#include "skin/SkinPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <climits>

namespace tn::skin {

namespace {

int64_t Distance(const QRect& a, const QRect& b)
{
    const int64_t dx = std::max<int64_t>({0, int64_t(b.left()) - (int64_t(a.left()) + a.width()),
                                          int64_t(a.left()) - (int64_t(b.left()) + b.width())});
    const int64_t dy = std::max<int64_t>({0, int64_t(b.top()) - (int64_t(a.top()) + a.height()),
                                          int64_t(a.top()) - (int64_t(b.top()) + b.height())});
    return dx * dx + dy * dy;
}

// One axis: start and length against the work area's start and length.
int FitAxis(int start, int length, int areaStart, int areaLength, bool centre)
{
    const int64_t areaEnd = int64_t(areaStart) + areaLength;
    if (length > areaLength)
        return areaStart;
    if (centre)
        return int(areaStart + (int64_t(areaLength) - length) / 2);
    if (start >= areaEnd)
        return int(areaEnd - length);
    if (int64_t(start) + length <= areaStart)
        return areaStart;
    return start;
}

}  // namespace

std::vector<Monitor> CurrentMonitors()
{
    std::vector<Monitor> monitors;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        monitors.push_back({primary->geometry(), primary->availableGeometry()});
    for (QScreen* s : QGuiApplication::screens()) {
        if (s != primary)
            monitors.push_back({s->geometry(), s->availableGeometry()});
    }
    return monitors;
}

QRect FitToWorkArea(const QRect& rect, const std::vector<Monitor>& monitors, bool centre)
{
    const Monitor* on = nullptr;
    int64_t best = 0;
    for (const Monitor& m : monitors) {
        const QRect shared = m.geometry.intersected(rect);
        const int64_t area = int64_t(shared.width()) * shared.height();
        if (area > best) {
            best = area;
            on = &m;
        }
    }
    QRect r = rect;
    if (on) {
        const QRect& work = on->workArea;
        if (int64_t(r.left()) < int64_t(work.left()) + work.width() && int64_t(r.top()) < int64_t(work.top()) + work.height()) {
            if (r.top() < work.top())
                r.moveTop(work.top());
            return r;
        }
    }
    const Monitor* nearest = nullptr;
    int64_t nearestDistance = INT64_MAX;
    for (const Monitor& m : monitors) {
        const int64_t d = Distance(m.geometry, rect);
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = &m;
        }
    }
    if (!nearest) {
        r.moveTopLeft(QPoint(0, 0));
        return r;
    }
    const QRect& work = nearest->workArea;
    r.moveLeft(FitAxis(r.left(), r.width(), work.left(), work.width(), centre));
    r.moveTop(FitAxis(r.top(), r.height(), work.top(), work.height(), centre));
    return r;
}

QRect PlacePopup(std::optional<int> left, std::optional<int> top, QSize size, const QRect& reference,
                 const std::vector<Monitor>& monitors)
{
    const int x = left ? *left : int(reference.left() + (int64_t(reference.width()) - size.width()) / 2);
    const int y = top ? *top : int(reference.top() + (int64_t(reference.height()) - size.height()) / 2);
    return FitToWorkArea(QRect(QPoint(std::max(x, 0), std::max(y, 0)), size), monitors, true);
}

}  // namespace tn::skin
