#pragma once
// The monitors of the desktop and their work areas (the desktop less panels and docks), behind
// a seam: window placement asks screens(), tests put a FakeScreens in its place.
//
// Rectangles are in device-independent desktop coordinates, as QWidget::geometry() uses them.

#include <QRect>

#include <optional>
#include <vector>

namespace tn::platform::qt {

struct Monitor {
    QRect bounds;
    QRect workArea;
    bool primary = false;

    bool operator==(const Monitor&) const = default;
};

class Screens {
public:
    virtual ~Screens() = default;
    // Every monitor; none when there is no display.
    virtual std::vector<Monitor> monitors() const = 0;

    // The primary monitor (the first when none says so).
    std::optional<Monitor> primary() const;
    // The monitor the rectangle shares the most area with; none when it lies on no monitor.
    std::optional<Monitor> monitorOf(const QRect& rect) const;
    // As monitorOf, but a rectangle on no monitor takes the one closest to it.
    std::optional<Monitor> nearest(const QRect& rect) const;
};

// QGuiApplication's screens; needs the application.
class SystemScreens : public Screens {
public:
    std::vector<Monitor> monitors() const override;
};

class FakeScreens : public Screens {
public:
    explicit FakeScreens(std::vector<Monitor> monitors = {}) : monitors_(std::move(monitors)) {}
    std::vector<Monitor> monitors() const override { return monitors_; }
    void set(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }

private:
    std::vector<Monitor> monitors_;
};

// The process's screens: the system's unless a test put others in place. UI thread only.
Screens& screens();

// Puts `replacement` in place of the process's screens for its lifetime.
class ScopedScreens {
public:
    explicit ScopedScreens(Screens& replacement);
    ~ScopedScreens();
    ScopedScreens(const ScopedScreens&) = delete;
    ScopedScreens& operator=(const ScopedScreens&) = delete;

private:
    Screens* previous_;
};

}  // namespace tn::platform::qt
