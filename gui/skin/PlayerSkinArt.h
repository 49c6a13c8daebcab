#pragma once
// The player's pictures of the default skin, drawn by tn-make-skin. Needs a QGuiApplication.

#include <QString>

namespace tn::skinart {

// Writes display_a.bmp, buttons_a.bmp, display_b.bmp, display_c.bmp, buttons_b.bmp and knob.bmp
// into folder; false when one could not be written.
bool DrawPlayerSkin(const QString& folder);

}  // namespace tn::skinart
