#pragma once
// The shape of a window whose background marks its outside with one colour, and the opacity
// of a transparent window. Pure functions.

#include <QImage>
#include <QRegion>

#include <optional>

namespace tn::skin {

// Per row, the runs of `outside` touching the left and the right edge are cut away; outside-
// coloured pixels that touch neither edge stay inside. nullopt when nothing is cut (no shape).
std::optional<QRegion> RegionFromBackground(const QImage& background, QRgb outside);

// The alpha (0..255) of a transparency in percent: positive ones scaled, 0 clear, negative
// ones opaque.
int AlphaOfTransparency(int32_t transparency);

}  // namespace tn::skin
