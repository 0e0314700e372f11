#include "platform/windows/console_keys.h"

#include "platform/cp437.h"

namespace peldra::platform {

namespace {

// Windows' virtual-key codes of the keys that stand for nothing by
// themselves.
constexpr std::uint16_t Shift = 0x10, Control = 0x11, Menu = 0x12, Pause = 0x13, CapsLock = 0x14, NumLock = 0x90,
                        ScrollLock = 0x91, LeftShift = 0xA0, RightMenu = 0xA5, LeftWindows = 0x5B,
                        RightWindows = 0x5C, Cancel = 0x03;

bool ModifierAlone(std::uint16_t key) {
    return key == Shift || key == Control || key == Menu || key == CapsLock || key == NumLock || key == ScrollLock ||
           (key >= LeftShift && key <= RightMenu) || key == LeftWindows || key == RightWindows || key == Pause;
}

// The code page 437 byte of a character outside ASCII; none: 0.
unsigned char Cp437Byte(char16_t character) {
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte)
        if (Cp437[byte] == character) return static_cast<unsigned char>(byte);
    return 0;
}

std::string OneKey(const ConsoleKey& key) {
    if (key.VirtualKey == Cancel && key.Ctrl) return std::string(2, '\0');  // Ctrl-Break
    if (ModifierAlone(key.VirtualKey)) return {};
    if (key.Alt && !key.Ctrl) return {'\0', static_cast<char>(key.ScanCode & 0xFF)};
    if (key.Character == 0) return {'\0', static_cast<char>(key.ScanCode & 0xFF)};
    if (key.Character < 0x80) return std::string(1, static_cast<char>(key.Character));
    const unsigned char byte = Cp437Byte(key.Character);
    return byte != 0 ? std::string(1, static_cast<char>(byte)) : std::string();
}

}  // namespace

std::string KeyBytes(const ConsoleKey& key) {
    if (!key.Down) return {};
    const std::string one = OneKey(key);
    std::string keys;
    for (std::uint16_t i = 0; i < (key.Repeat == 0 ? 1 : key.Repeat); ++i) keys += one;
    return keys;
}

}  // namespace peldra::platform
