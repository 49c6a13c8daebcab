#pragma once
// Fixtures of the skin resources' tests and of the end-to-end probe: the offscreen GUI
// application, pictures as BMP files, a module image with bitmaps, icons, cursors and a skin,
// and the skin folder a web server serves.

#include "platform/picture/tests/TestPictures.h"
#include "skin/resources/CSkinResources.h"

#include <QImage>
#include <QRgb>

#include <filesystem>
#include <functional>
#include <string>

namespace tn::skin::testing {

// The process's Qt application (a QGuiApplication unless one exists), offscreen, made on first use.
void EnsureGuiApp();

// Colours used throughout.
inline constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
                      kBlack = 0xFF000000, kMagenta = 0xFFFF00FF, kYellow = 0xFFFFFF00, kGrey = 0xFF808080;

// A BMP file of w x h from a QRgb per pixel.
std::string Bmp(int w, int h, const std::function<QRgb(int x, int y)>& pixel,
                platform::picture::testing::BmpOptions options = {});

// The cell colours of the 4 x 2 grid picture (64 x 32, cells of 16 x 16, row by row).
QRgb GridColour(int cell);
QRgb GridPixel(int x, int y);
// The 8 x 8 picture with a magenta cross through a blue field.
QRgb KeyedPixel(int x, int y);
// The 4 x 4 picture of four colours in quadrants (red, green / blue, yellow).
QRgb QuadrantPixel(int x, int y);

// The module image: bitmap 12 (8 bits, 256-entry palette with "colours used" 0, the
// quadrants), RCDATA 12 after it, bitmap 20 (4 bits, the grid), bitmap 21 (16 bits with bit
// fields, the quadrants), icon group 1 (16 x 16 red and 32 x 32 green images), cursor group 2
// (32 x 32 with its hotspot at 5, 7), bitmap 22 (24 bits, the keyed picture) and RCDATA 100
// holding `skinXml`.
std::string ModuleFixture(const std::string& skinXml);

// An .ico file of a 16 x 16 red and a 32 x 32 green image; a .cur file of 32 x 32 blue with
// its hotspot at 3, 4.
std::string IconFileFixture();
std::string CursorFileFixture();

// The skin description the probe reads: fonts, a three-row definition "panel" (red 10, the
// quadrants stretched, green 10, on blue), the list "grid" (16 x 16 cells) and the keyed list
// "keyed", a menu. Its pictures are files beside it, or with `numbered` the module's
// resources (12 the quadrants, 20 the grid, 22 the keyed picture).
std::string SkinXmlFixture(bool numbered = false);
// Writes the skin folder: the pictures and icons the skin names and skin.xml.
void WriteSkinFolder(const std::filesystem::path& folder);

// Writes the skin folder at `folder`, makes it the resources' base and reads the skin's
// heads into them; false when a step fails.
bool LoadSkinFolder(CSkinResources& resources, const std::filesystem::path& folder);

// Reads "<head>" inner "</head>" into the resources: ParseHead's result, E_FAIL when the text
// is no XML.
com::HRESULT ParseHeadText(CSkinResources& resources, const std::string& inner);

// Whether every pixel of `image` in `rect` is `colour`; the first that is not, in words.
std::string ExpectArea(const QImage& image, const QRect& rect, QRgb colour);

}  // namespace tn::skin::testing
