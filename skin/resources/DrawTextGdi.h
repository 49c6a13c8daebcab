#pragma once
// Formatted text the way skins expect it from the system's DrawText: lines broken at line
// feeds (and between words with DT_WORDBREAK), aligned in a rectangle, "&" prefixes, tab stops,
// end, path and word ellipses, and measuring with DT_CALCRECT. Skin texts are CP949; callers
// convert them with ui::FromAnsi.
//
// - DT_VCENTER and DT_BOTTOM place the line only with DT_SINGLELINE; otherwise text starts at
//   the top.
// - DT_SINGLELINE: line feeds and carriage returns break nothing and are not drawn.
// - DT_WORDBREAK (several lines only): a line breaks before a word that would pass the right
//   edge; a word longer than a line keeps its own line (clipped or ellipsised) and widens the
//   measured rectangle.
// - DT_EXPANDTABS: tab stops every 8 average character widths; without it tabs are not drawn.
// - Unless DT_NOPREFIX, "&" underlines the next character and "&&" shows one ampersand.
// - Ellipses apply to every line wider than the rectangle: DT_PATH_ELLIPSIS keeps the part from
//   the last "\" or "/" on, DT_END_ELLIPSIS cuts the end, DT_WORD_ELLIPSIS cuts after the last
//   whole word that fits.
// - Drawing is clipped to the rectangle, in the painter's font and pen colour, with a clear
//   background.
//
// The GUI thread (fonts).

#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

class QFont;
class QPainter;
class QPaintDevice;

namespace tn::skin {

inline constexpr uint32_t DT_TOP = 0x0;
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_EXPANDTABS = 0x40;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;
inline constexpr uint32_t DT_PATH_ELLIPSIS = 0x4000;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
inline constexpr uint32_t DT_WORD_ELLIPSIS = 0x40000;

// Draws `text` into `rect` with the painter's font and pen; with DT_CALCRECT draws nothing and
// sets `rect`'s width to the widest line and its height to the lines' (left and top stay).
// Returns the text's height, or with DT_VCENTER / DT_BOTTOM in a single line the distance from
// the rectangle's top to the text's bottom.
int DrawTextGdi(QPainter& painter, const QString& text, QRect& rect, uint32_t flags);

// The measuring half alone, as DT_CALCRECT, for a font on a device (null: the screen).
int MeasureTextGdi(const QFont& font, const QString& text, QRect& rect, uint32_t flags,
                   QPaintDevice* device = nullptr);

// The lines as they would be drawn into a rectangle `width` wide: prefixes taken out, broken
// and ellipsised.
std::vector<QString> LayoutTextGdi(const QFont& font, const QString& text, int width, uint32_t flags,
                                   QPaintDevice* device = nullptr);

}  // namespace tn::skin
