#pragma once
// The fonts the program's designs name, mapped to what Debian has: "굴림" (Gulim) and the
// class library's default are NanumGothic (fonts-nanum), so Korean texts render.

class QFont;

namespace tn::ui {

// Registers the substitutions only, once per process (later calls do nothing); for components
// that draw inside another program's windows and leave its application font alone. UI thread,
// after the QGuiApplication exists.
void InstallFontSubstitutions();
// Registers the substitutions and makes NanumGothic the application's font. UI thread, after
// the QApplication exists.
void InstallFontMap();
// Loads the font configuration and the Korean faces on a thread of their own, so that the
// first window's text does not wait for them. After InstallFontMap; any number of calls.
void WarmFonts();
// "굴림" at the pixel size the designs use (12 unless given).
QFont Gulim(int pixelSize = 12, bool bold = false);

}  // namespace tn::ui
