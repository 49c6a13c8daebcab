#pragma once
// The setup program's built-in bitmaps, by the ids its dialogs name them with: button and radio
// faces and the two backgrounds used when a description's own cannot be had. They are drawn at
// build time by tn-make-setup-bitmaps and linked into the program.

#include <string_view>

class QImage;

namespace tn::setup::forms {

// Install prompt: OK and Cancel, up and pressed; a second set for a prompt with a message.
inline constexpr int IDB_PROMPT_OK = 300, IDB_PROMPT_OK_DOWN = 301;
inline constexpr int IDB_PROMPT_CANCEL = 310, IDB_PROMPT_CANCEL_DOWN = 311;
inline constexpr int IDB_MESSAGE_OK = 316, IDB_MESSAGE_OK_DOWN = 317;
inline constexpr int IDB_MESSAGE_CANCEL = 321, IDB_MESSAGE_CANCEL_DOWN = 322;
// Agreement: OK up, pressed and disabled; Cancel up and pressed; the two radios, not chosen
// and chosen.
inline constexpr int IDB_AGREE_OK = 326, IDB_AGREE_OK_DOWN = 327, IDB_AGREE_OK_DISABLED = 338;
inline constexpr int IDB_AGREE_CANCEL = 331, IDB_AGREE_CANCEL_DOWN = 332;
inline constexpr int IDB_AGREE_YES = 336, IDB_AGREE_YES_CHOSEN = 337;
inline constexpr int IDB_AGREE_NO = 341, IDB_AGREE_NO_CHOSEN = 342;
// Backgrounds: the agreement's (600 x 501) and the prompt's and progress window's (380 x 213).
inline constexpr int IDB_AGREEMENT_BACKGROUND = 351;
inline constexpr int IDB_PROMPT_BACKGROUND = 352;

// The stored (PNG) form of a bitmap; empty for an unknown id. Any thread.
std::string_view SetupBitmapData(int id);
// A bitmap as a 24-bit image; a null image for an unknown id. UI thread (needs the Qt
// application's image readers).
QImage SetupBitmap(int id);

}  // namespace tn::setup::forms
