#pragma once
// Where a new skin window goes: centred on its owner or the desktop, and kept on a monitor's
// work area. Pure functions over the monitors they are given (platform::qt::screens() for the
// system's), so any arrangement can be tried.

#include "platform/qt/Screens.h"

#include <QRect>

#include <optional>

namespace tn::skin {

// A rectangle moved onto a work area. When it starts on a monitor left of and above that
// monitor's work area's far edges it stays, only a top above the work area is pulled down;
// otherwise it goes to the nearest monitor's work area: centred (`centre`) or just inside.
// Without monitors its left and top become 0. The size never changes.
QRect FitToWorkArea(const QRect& rect, const platform::qt::Screens& screens, bool centre);

// A rectangle moved so all its corners lie on the nearest monitor's work area, along each axis
// where it fits; one that misses the work area entirely goes through FitToWorkArea without
// centring. The size never changes.
QRect FitAllCorners(const QRect& rect, const platform::qt::Screens& screens);

// The rectangle of a new popup of `size`: an unset left or top centres it on `reference`
// (the owner's window when visible, else the desktop), negatives become 0, then
// FitToWorkArea with centring.
QRect PlacePopup(std::optional<int> left, std::optional<int> top, QSize size, const QRect& reference,
                 const platform::qt::Screens& screens);

}  // namespace tn::skin
