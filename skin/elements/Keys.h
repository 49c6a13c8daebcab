#pragma once
// Qt's keys as the skin window's and its controls' key events and commands name them: the
// virtual-key code, the flags word of a key message (repeat count, PC scan code, extended bit,
// previous state, transition) and the application command of a media, browser or mouse side
// button.

#include <QMouseEvent>
#include <Qt>

#include <cstdint>

namespace tn::skin {

struct KeyCode {
    int vk = 0;          // 0: a key this table does not know
    uint8_t scan = 0;    // PC set-1 scan code, 0 when the key has none
    bool extended = false;
};

KeyCode KeyCodeOf(int qtKey, Qt::KeyboardModifiers modifiers);

// The flags word of one key message: repeat count 1, the scan code and extended bit; a key
// down that repeats has the previous-state bit, a key up the previous-state and transition bits;
// Alt held sets the context bit.
uint32_t KeyFlags(const KeyCode& key, bool down, bool autoRepeat, Qt::KeyboardModifiers modifiers);

// The application command (1 and up) of a command key; 0 for any other key.
uint32_t AppCommandOfKey(int qtKey);
// The command of a mouse side button (browser back and forward); 0 for any other button.
uint32_t AppCommandOfButton(Qt::MouseButton button);
// The held keys and buttons of a command (MK_* flags).
uint32_t HeldKeys(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
inline constexpr uint32_t kDeviceKeyboard = 0, kDeviceMouse = 0x8000;
// The word a command event decodes: command and device in the high word, held keys in the low.
inline uint32_t AppCommandWord(uint32_t command, uint32_t device, uint32_t keys)
{
    return ((command & 0x0FFF) | device) << 16 | (keys & 0xFFFF);
}

}  // namespace tn::skin
