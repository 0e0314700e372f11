/*
 * Each recipe starts as a copy of the settings found and changes only the flags its use needs, so
 * everything else stays as it was. HoldsRecipe tests settings read back from the terminal against
 * the same masks the data recipes clear. Neither function calls the terminal or keeps state.
 */
#include "platform/posix/termios_recipe.h"

#include <unistd.h>

namespace peldra::platform {

namespace {

constexpr tcflag_t RawInput = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
constexpr tcflag_t RawLocal = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

void Off(tcflag_t& flags, tcflag_t which) { flags &= ~which; }

}  // namespace

TerminalRecipe RecipeFor(const termios& found, TerminalUse use) {
    TerminalRecipe recipe{found, TCSANOW};
    termios& settings = recipe.Settings;
    switch (use) {
    case TerminalUse::Keyboard:
        // Turned on even where it was found off, or the quit key would not signal; Ctrl-C and
        // Ctrl-Z become plain bytes by losing their characters below.
        settings.c_lflag |= ISIG;
        Off(settings.c_lflag, IEXTEN);
        settings.c_cc[VINTR] = _POSIX_VDISABLE;
        settings.c_cc[VSUSP] = _POSIX_VDISABLE;
        Off(settings.c_iflag, ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT);
        [[fallthrough]];
    case TerminalUse::Screen: Off(settings.c_lflag, ICANON | ECHO | ECHONL); break;
    case TerminalUse::DataIn:
        Off(settings.c_iflag, RawInput);
        Off(settings.c_lflag, RawLocal);
        recipe.When = TCSADRAIN;
        break;
    case TerminalUse::DataOut:
        Off(settings.c_oflag, OPOST);
        recipe.When = TCSADRAIN;
        break;
    }
    // Some systems keep VMIN and VTIME in the slots of VEOF and VEOL, which a written terminal
    // still in line mode needs.
    if (use != TerminalUse::DataOut) {
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
    }
    return recipe;
}

bool HoldsRecipe(const termios& holds, TerminalUse use) {
    switch (use) {
    case TerminalUse::DataOut: return (holds.c_oflag & OPOST) == 0;
    case TerminalUse::DataIn: return (holds.c_iflag & RawInput) == 0 && (holds.c_lflag & RawLocal) == 0;
    case TerminalUse::Screen:
    case TerminalUse::Keyboard: break;
    }
    return true;
}

}  // namespace peldra::platform
