/*
 * Translates Qt keys and mouse buttons into the numbers a Windows key or command message carries.
 * KeyCodeOf finds the virtual-key code, scan code and extended bit, by arithmetic for letters,
 * digits and function keys and by table for the rest, and KeyFlags packs such a result into the
 * flags word. Commands are a separate path: a media key can have both a key code and a command,
 * and HeldKeys gives the low word that goes with the latter. Nothing here keeps state, so calls
 * may come in any order.
 */
#include "skin/elements/Keys.h"

namespace tn::skin {

namespace {

// One row of the table below, looked up by Qt key. Rows may share a virtual-key code: Return and
// Enter both give 0x0D with scan 0x1C and differ in the extended bit alone, while an exclamation
// mark maps to the 1 key, as on a US keyboard.
struct Entry {
    int key;
    // For the digit keys this is the character itself, since virtual-key codes 0x30 to 0x39 equal
    // ASCII 0 to 9.
    int vk;
    uint8_t scan;
    bool extended;
};

// Keys whose code is not their own letter or digit. Shifted symbols share their key's entry.
constexpr Entry kKeys[] = {
    {Qt::Key_Escape, 0x1B, 0x01, false},      {Qt::Key_Backspace, 0x08, 0x0E, false},
    {Qt::Key_Tab, 0x09, 0x0F, false},         {Qt::Key_Backtab, 0x09, 0x0F, false},
    {Qt::Key_Return, 0x0D, 0x1C, false},      {Qt::Key_Enter, 0x0D, 0x1C, true},
    {Qt::Key_Control, 0x11, 0x1D, false},     {Qt::Key_Shift, 0x10, 0x2A, false},
    {Qt::Key_Alt, 0x12, 0x38, false},         {Qt::Key_Space, 0x20, 0x39, false},
    {Qt::Key_CapsLock, 0x14, 0x3A, false},    {Qt::Key_NumLock, 0x90, 0x45, false},
    {Qt::Key_ScrollLock, 0x91, 0x46, false},  {Qt::Key_Pause, 0x13, 0x45, false},
    {Qt::Key_Print, 0x2C, 0x37, true},        {Qt::Key_Home, 0x24, 0x47, true},
    {Qt::Key_Up, 0x26, 0x48, true},           {Qt::Key_PageUp, 0x21, 0x49, true},
    {Qt::Key_Left, 0x25, 0x4B, true},         {Qt::Key_Right, 0x27, 0x4D, true},
    {Qt::Key_End, 0x23, 0x4F, true},          {Qt::Key_Down, 0x28, 0x50, true},
    {Qt::Key_PageDown, 0x22, 0x51, true},     {Qt::Key_Insert, 0x2D, 0x52, true},
    {Qt::Key_Delete, 0x2E, 0x53, true},       {Qt::Key_Meta, 0x5B, 0x5B, true},
    {Qt::Key_Menu, 0x5D, 0x5D, true},
    {Qt::Key_Minus, 0xBD, 0x0C, false},       {Qt::Key_Underscore, 0xBD, 0x0C, false},
    {Qt::Key_Equal, 0xBB, 0x0D, false},       {Qt::Key_Plus, 0xBB, 0x0D, false},
    {Qt::Key_BracketLeft, 0xDB, 0x1A, false}, {Qt::Key_BraceLeft, 0xDB, 0x1A, false},
    {Qt::Key_BracketRight, 0xDD, 0x1B, false}, {Qt::Key_BraceRight, 0xDD, 0x1B, false},
    {Qt::Key_Semicolon, 0xBA, 0x27, false},   {Qt::Key_Colon, 0xBA, 0x27, false},
    {Qt::Key_Apostrophe, 0xDE, 0x28, false},  {Qt::Key_QuoteDbl, 0xDE, 0x28, false},
    {Qt::Key_QuoteLeft, 0xC0, 0x29, false},   {Qt::Key_AsciiTilde, 0xC0, 0x29, false},
    {Qt::Key_Backslash, 0xDC, 0x2B, false},   {Qt::Key_Bar, 0xDC, 0x2B, false},
    {Qt::Key_Comma, 0xBC, 0x33, false},       {Qt::Key_Less, 0xBC, 0x33, false},
    {Qt::Key_Period, 0xBE, 0x34, false},      {Qt::Key_Greater, 0xBE, 0x34, false},
    {Qt::Key_Slash, 0xBF, 0x35, false},       {Qt::Key_Question, 0xBF, 0x35, false},
    {Qt::Key_Exclam, '1', 0x02, false},       {Qt::Key_At, '2', 0x03, false},
    {Qt::Key_NumberSign, '3', 0x04, false},   {Qt::Key_Dollar, '4', 0x05, false},
    {Qt::Key_Percent, '5', 0x06, false},      {Qt::Key_AsciiCircum, '6', 0x07, false},
    {Qt::Key_Ampersand, '7', 0x08, false},    {Qt::Key_Asterisk, '8', 0x09, false},
    {Qt::Key_ParenLeft, '9', 0x0A, false},    {Qt::Key_ParenRight, '0', 0x0B, false},
    {Qt::Key_Back, 0xA6, 0x6A, true},         {Qt::Key_Forward, 0xA7, 0x69, true},
    {Qt::Key_Refresh, 0xA8, 0x67, true},      {Qt::Key_Stop, 0xA9, 0x68, true},
    {Qt::Key_Search, 0xAA, 0x65, true},       {Qt::Key_Favorites, 0xAB, 0x66, true},
    {Qt::Key_HomePage, 0xAC, 0x32, true},     {Qt::Key_VolumeMute, 0xAD, 0x20, true},
    {Qt::Key_VolumeDown, 0xAE, 0x2E, true},   {Qt::Key_VolumeUp, 0xAF, 0x30, true},
    {Qt::Key_MediaNext, 0xB0, 0x19, true},    {Qt::Key_MediaPrevious, 0xB1, 0x10, true},
    {Qt::Key_MediaStop, 0xB2, 0x24, true},    {Qt::Key_MediaTogglePlayPause, 0xB3, 0x22, true},
    {Qt::Key_MediaPlay, 0xB3, 0x22, true},    {Qt::Key_LaunchMail, 0xB4, 0x6C, true},
};

// Scan codes of the letters A to Z, in order.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The keypad's digits and operators: VK_NUMPAD0 and up, with their scan codes.
constexpr uint8_t kPadScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

}  // namespace

// Tests run from the special to the general: keypad, contiguous ranges, table. A table row for a
// key that an earlier range answers would have no effect.
KeyCode KeyCodeOf(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad comes first because Qt gives its keys the same values as the main block and tells
    // them apart by the modifier. Without this branch keypad 5 would give 0x35 with scan 0x06
    // instead of 0x65 with 0x4C, and the keypad asterisk would be found in the table as the 8 key.
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return {0x60 + (key - Qt::Key_0), kPadScan[key - Qt::Key_0], false};
        switch (key) {
        case Qt::Key_Asterisk: return {0x6A, 0x37, false};
        case Qt::Key_Plus: return {0x6B, 0x4E, false};
        case Qt::Key_Minus: return {0x6D, 0x4A, false};
        case Qt::Key_Period: return {0x6E, 0x53, false};
        case Qt::Key_Slash: return {0x6F, 0x35, true};
        // Other keypad keys go on to the tests below; Enter gets its extended row from the table
        // that way.
        default: break;
        }
    }
    // Qt's letter values are the upper-case ASCII codes, which are also the virtual-key codes, so
    // the key passes through unchanged. Scan codes follow the keyboard's rows instead and need the
    // array: C gives 0x43 with scan 0x2E.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return {key, kLetterScan[key - Qt::Key_A], false};
    // Scan codes run along the digit row from 1, so 5 gives 0x02 + 4 = 0x06.
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return {key, uint8_t(0x02 + (key - Qt::Key_1)), false};
    // 0 lies to the right of 9, so its scan code follows that of 9 (0x0A) and the formula above
    // does not fit it.
    if (key == Qt::Key_0)
        return {key, 0x0B, false};
    if (key >= Qt::Key_F1 && key <= Qt::Key_F10)
        return {0x70 + (key - Qt::Key_F1), uint8_t(0x3B + (key - Qt::Key_F1)), false};
    // Virtual-key codes run on from F10 (0x79), but scan codes jump from 0x44 to 0x57, hence a
    // range of its own.
    if (key == Qt::Key_F11 || key == Qt::Key_F12)
        return {0x7A + (key - Qt::Key_F11), uint8_t(0x57 + (key - Qt::Key_F11)), false};
    if (key >= Qt::Key_F13 && key <= Qt::Key_F24)
        return {0x7C + (key - Qt::Key_F13), uint8_t(0x64 + (key - Qt::Key_F13)), false};
    for (const Entry& e : kKeys) {
        if (e.key == key)
            return {e.vk, e.scan, e.extended};
    }
    // An unknown key comes back with every field zero; vk 0 tells it from the keys handled above.
    return {};
}

// The left arrow (scan 0x4B, extended) gives 0x014B0001 on the first press, 0x414B0001 while it
// repeats and 0xC14B0001 on release.
uint32_t KeyFlags(const KeyCode& key, bool down, bool autoRepeat, Qt::KeyboardModifiers modifiers)
{
    uint32_t flags = 1u | uint32_t(key.scan) << 16;
    if (key.extended)
        flags |= 1u << 24;
    if (modifiers & Qt::AltModifier)
        flags |= 1u << 29;
    // A key going up was down before, so both bits are set whatever autoRepeat says; Qt can mark
    // the releases of a repeating key as auto-repeat too.
    if (!down)
        flags |= 1u << 30 | 1u << 31;
    else if (autoRepeat)
        flags |= 1u << 30;
    return flags;
}

// The values are the system's APPCOMMAND numbers, gaps included (27, 33 and 43 to 45 do not occur
// here), so they must not be renumbered. MediaPlay and MediaTogglePlayPause share a virtual-key
// code in KeyCodeOf but are separate commands here, 46 and 14.
uint32_t AppCommandOfKey(int key)
{
    switch (key) {
    case Qt::Key_Back: return 1;
    case Qt::Key_Forward: return 2;
    case Qt::Key_Refresh: return 3;
    case Qt::Key_Stop: return 4;
    case Qt::Key_Search: return 5;
    case Qt::Key_Favorites: return 6;
    case Qt::Key_HomePage: return 7;
    case Qt::Key_VolumeMute: return 8;
    case Qt::Key_VolumeDown: return 9;
    case Qt::Key_VolumeUp: return 10;
    case Qt::Key_MediaNext: return 11;
    case Qt::Key_MediaPrevious: return 12;
    case Qt::Key_MediaStop: return 13;
    case Qt::Key_MediaTogglePlayPause: return 14;
    case Qt::Key_LaunchMail: return 15;
    case Qt::Key_LaunchMedia: return 16;
    case Qt::Key_Launch0: return 17;
    case Qt::Key_Launch1: return 18;
    case Qt::Key_BassDown: return 19;
    case Qt::Key_BassBoost: return 20;
    case Qt::Key_BassUp: return 21;
    case Qt::Key_TrebleDown: return 22;
    case Qt::Key_TrebleUp: return 23;
    case Qt::Key_MicMute: return 24;
    case Qt::Key_MicVolumeDown: return 25;
    case Qt::Key_MicVolumeUp: return 26;
    case Qt::Key_Find: return 28;
    case Qt::Key_New: return 29;
    case Qt::Key_Open: return 30;
    case Qt::Key_Close: return 31;
    case Qt::Key_Save: return 32;
    case Qt::Key_Undo: return 34;
    case Qt::Key_Redo: return 35;
    case Qt::Key_Copy: return 36;
    case Qt::Key_Cut: return 37;
    case Qt::Key_Paste: return 38;
    case Qt::Key_Reply: return 39;
    case Qt::Key_MailForward: return 40;
    case Qt::Key_Send: return 41;
    case Qt::Key_Spell: return 42;
    case Qt::Key_MediaPlay: return 46;
    case Qt::Key_MediaPause: return 47;
    case Qt::Key_MediaRecord: return 48;
    case Qt::Key_AudioForward: return 49;
    case Qt::Key_AudioRewind: return 50;
    case Qt::Key_ChannelUp: return 51;
    case Qt::Key_ChannelDown: return 52;
    default: return 0;
    }
}

// The numbers match those of the Back and Forward keys; the device bit passed to AppCommandWord
// tells the mouse from the keyboard. Back from the mouse with just Ctrl held makes the word
// 0x80010008.
uint32_t AppCommandOfButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::BackButton: return 1;
    case Qt::ForwardButton: return 2;
    default: return 0;
    }
}

// Each flag is set independently: Shift with the left button gives 0x05, and all seven together
// 0x7F, so the low word of AppCommandWord cuts nothing off. Alt has no bit here.
uint32_t HeldKeys(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    uint32_t keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= 0x01;
    if (buttons & Qt::RightButton)
        keys |= 0x02;
    if (modifiers & Qt::ShiftModifier)
        keys |= 0x04;
    if (modifiers & Qt::ControlModifier)
        keys |= 0x08;
    if (buttons & Qt::MiddleButton)
        keys |= 0x10;
    if (buttons & Qt::BackButton)
        keys |= 0x20;
    if (buttons & Qt::ForwardButton)
        keys |= 0x40;
    return keys;
}

}  // namespace tn::skin
