/*
 * Answers which monitor a rectangle belongs to, by largest shared area first and by smallest
 * distance when it overlaps none. The lookups work on whatever list monitors() returns, so they
 * behave alike for the real desktop and a replacement. A file-level pointer selects the source
 * that screens() hands out.
 */
#include "platform/qt/Screens.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdint>

namespace tn::platform::qt {

namespace {

// Null means the system's screens. Not owned: a replacement must outlive the scope that installed
// it.
Screens* current = nullptr;

std::int64_t sharedArea(const QRect& a, const QRect& b)
{
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : std::int64_t(both.width()) * both.height();
}

// Squared distance between the rectangles (0 when they touch or overlap).
std::int64_t gap(const QRect& a, const QRect& b)
{
    // Distance between two half-open spans, 0 when they meet: 0..1920 and 2000..2400 are 80 apart,
    // which adds 6400 to the squared sum.
    const auto axis = [](std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2) -> std::int64_t {
        if (hi1 < lo2)
            return lo2 - hi1;
        if (hi2 < lo1)
            return lo1 - hi2;
        return 0;
    };
    // QRect's right() and bottom() are the last pixel inside.
    const std::int64_t dx = axis(a.left(), std::int64_t(a.left()) + a.width(), b.left(), std::int64_t(b.left()) + b.width());
    const std::int64_t dy = axis(a.top(), std::int64_t(a.top()) + a.height(), b.top(), std::int64_t(b.top()) + b.height());
    return dx * dx + dy * dy;
}

}  // namespace

std::optional<Monitor> Screens::primary() const
{
    const auto all = monitors();
    for (const Monitor& m : all)
        if (m.primary)
            return m;
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::optional<Monitor> Screens::monitorOf(const QRect& rect) const
{
    std::optional<Monitor> best;
    std::int64_t bestArea = 0;
    for (const Monitor& m : monitors()) {
        const std::int64_t area = sharedArea(rect, m.bounds);
        // Strictly greater, so a rectangle with no overlap leaves the result empty, and on a tie
        // the earlier monitor wins.
        if (area > bestArea) {
            bestArea = area;
            best = m;
        }
    }
    return best;
}

std::optional<Monitor> Screens::nearest(const QRect& rect) const
{
    if (auto on = monitorOf(rect))
        return on;
    std::optional<Monitor> best;
    std::int64_t bestGap = 0;
    for (const Monitor& m : monitors()) {
        const std::int64_t g = gap(rect, m.bounds);
        // The first monitor is taken whatever its gap; the result stays empty only when there are
        // no monitors.
        if (!best || g < bestGap) {
            bestGap = g;
            best = m;
        }
    }
    return best;
}

std::vector<Monitor> SystemScreens::monitors() const
{
    std::vector<Monitor> all;
    if (!qGuiApp)
        return all;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens())
        all.push_back(Monitor{s->geometry(), s->availableGeometry(), s == primary});
    return all;
}

Screens& screens()
{
    static SystemScreens system;
    return current ? *current : system;
}

// Remembers the replacement before it, so nested scopes unwind correctly when destroyed in reverse
// order.
ScopedScreens::ScopedScreens(Screens& replacement) : previous_(current) { current = &replacement; }

ScopedScreens::~ScopedScreens() { current = previous_; }

}  // namespace tn::platform::qt
