// The settings a terminal is given for each use the run has for it: a pure
// function of the settings found, so that each recipe can be read and
// tested alone.
//
// 1. The screen: no line editing, no echo; signals as the terminal had them.
// 2. The keyboard: as the screen, and only the quit key still signals:
//    Ctrl-C and Ctrl-Z are keys; Enter stays CR; Ctrl-S and Ctrl-Q are keys,
//    not flow control; a line break reads as a NUL byte, not SIGINT.
// 3. Data read from a terminal: every byte as typed (no line editing, no
//    echo, no signal keys, CR stays CR, no flow control, no stripping).
// 4. Data written to a terminal: output processing off, so the bytes go out
//    as given; its input settings are left alone.
// 5. Reads take a byte at a time without a timer, but for data written.
//    Data waits for the output queued before to drain first.
#pragma once

#include <termios.h>

namespace peldra::platform {

// What a terminal is taken for: the console's screen alone, the console's
// keyboard (and its screen where they are one terminal), or a file of the
// run read from or written to.
enum class TerminalUse { Screen, Keyboard, DataIn, DataOut };

struct TerminalRecipe {
    termios Settings{};
    int When = TCSANOW;  // the tcsetattr action
};

TerminalRecipe RecipeFor(const termios& found, TerminalUse use);
// Whether the settings a terminal holds after it was given the recipe of
// `use` are that use's: raw transfer is all or nothing, as a line that kept
// its output processing would change the bytes on the wire.
bool HoldsRecipe(const termios& holds, TerminalUse use);

}  // namespace peldra::platform
