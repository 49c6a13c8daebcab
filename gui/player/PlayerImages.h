#pragma once
// The 20-pixel image list of the playlist, which the library, search and transfer pages share:
// 2 the current song, 3 a download, 4 a song, 5 a song already taken, 14-21 the frames of the
// "waiting" animation. The program draws the pictures the first time any page asks, so the
// pages may be created in any order. UI thread, once the QApplication exists.

#include <QPixmap>

namespace tn::forms {

inline constexpr int kPlayerImageSize = 20;
inline constexpr int kPlayerImageCount = 22;

// The picture at `index`; an empty pixmap for an index outside the list.
const QPixmap& PlayerImage(int index);

}  // namespace tn::forms
