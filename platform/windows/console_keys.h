// The keys of the Windows console, as the console takes them: the same
// bytes as the keys of a terminal.
//
// 1. Only a key going down counts, once for each repeat the console
//    counts; a key going up, and Shift, Ctrl, Alt and the lock keys alone,
//    give nothing.
// 2. A key that types a character gives it: ASCII as its byte (Ctrl-C is
//    03h, Ctrl-\ 1Ch, Backspace 08h, Enter 0Dh), any other character as its
//    code page 437 byte, and nothing where code page 437 has none.
// 3. A key that types none (the cursor, editing and function keys) gives
//    00h and its PC scan code (3Bh for F1, 48h for cursor up); so does a
//    key held with Alt alone (Alt and X: 00h 2Dh). Ctrl-Break is 00h 00h.
// 4. Pure: the console's key record comes in as the fields it has, so the
//    rules are tested on every system.
#pragma once

#include <cstdint>
#include <string>

namespace peldra::platform {

struct ConsoleKey {
    bool Down = false;
    std::uint16_t Repeat = 1;
    std::uint16_t VirtualKey = 0;
    std::uint16_t ScanCode = 0;
    char16_t Character = 0;
    bool Alt = false;   // Alt alone: AltGr (Ctrl with Alt) types characters
    bool Ctrl = false;
};

// The bytes the key stands for, one key after the other for a repeat.
std::string KeyBytes(const ConsoleKey& key);

}  // namespace peldra::platform
