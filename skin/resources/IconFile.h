#pragma once
// Icons and cursors: the directory of an .ico or .cur file, the group records of a module's
// icons and cursors, and the images they point at (a DIB with its AND mask, or a PNG). Of
// several sizes the one nearest 32 x 32 is taken, as the system does for a default-size load.
// Everything is checked against the bytes; images above 256 x 256 are refused.
//
// Plain functions; the images are QImages, so any thread.

#include "skin/resources/PeResources.h"

#include <QImage>
#include <QPoint>

#include <optional>
#include <string_view>

namespace tn::skin {

struct IconImage {
    QImage image;    // ARGB32
    QPoint hotspot;  // cursors; (0, 0) for icons
};

// The image of an .ico file (cursor false) or a .cur file (cursor true); nullopt for anything
// else, and for a file of the other kind.
std::optional<IconImage> ReadIconFile(std::string_view file, bool cursor);

// The icon (RT_GROUP_ICON `id`, its RT_ICON images) or cursor (RT_GROUP_CURSOR, RT_CURSOR) of a
// module; nullopt when it has none or it is damaged.
std::optional<IconImage> ReadModuleIcon(const PeResources& module, uint16_t id, bool cursor);

// One icon image: a DIB of 1, 4, 8, 24 or 32 bits with its AND mask, or a PNG.
std::optional<QImage> DecodeIconImage(std::string_view data);

}  // namespace tn::skin
