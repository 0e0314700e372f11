// The settings each use of a terminal asks for, made from what was found.
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/posix/termios_recipe.h"

namespace peldra::platform {
namespace {

// A terminal as a shell leaves it: line editing, echo, signals, CR read as
// LF, flow control, output processing.
termios Cooked() {
    // Zeroed first, so what is not set below is known to be 0 and the flag words can be compared
    // whole.
    termios found{};
    found.c_iflag = ICRNL | IXON | BRKINT | IMAXBEL;
    found.c_oflag = OPOST | ONLCR;
    found.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    found.c_cc[VINTR] = 3;
    found.c_cc[VSUSP] = 26;
    found.c_cc[VQUIT] = 28;
    // Not the 1 and 0 of a byte-at-a-time read, so a recipe that sets those can be told from one
    // that leaves these alone.
    found.c_cc[VMIN] = 0;
    found.c_cc[VTIME] = 5;
    return found;
}

TEST(TermiosRecipe, EachUseChangesWhatItNeedsAndNothingElse) {
    struct Row {
        const char* reason;
        TerminalUse use;
        // Whole words, so a flag dropped too many fails like one kept too many. For the keyboard,
        // ICRNL, IXON and BRKINT go from the four input flags found and IMAXBEL is left.
        tcflag_t iflag, oflag, lflag;
        // Looks at the two control characters alone: data read has false here although its keys
        // raise no signal either, because there it is ISIG that is cleared.
        bool keys_are_bytes;  // Ctrl-C and Ctrl-Z are no signal
        int when;
        bool byte_at_a_time;
    };
    const Row rows[] = {
        {"the screen: no editing, no echo; its signals stay", TerminalUse::Screen, ICRNL | IXON | BRKINT | IMAXBEL,
         OPOST | ONLCR, ECHOE | ECHOK | ISIG | IEXTEN, false, TCSANOW, true},
        {"the keyboard: only the quit key signals, Enter stays CR, no flow control", TerminalUse::Keyboard, IMAXBEL,
         OPOST | ONLCR, ECHOE | ECHOK | ISIG, true, TCSANOW, true},
        {"data read: every byte as typed", TerminalUse::DataIn, IMAXBEL, OPOST | ONLCR, ECHOE | ECHOK, false,
         TCSADRAIN, true},
        {"data written: the bytes go out as given, the input is left alone", TerminalUse::DataOut,
         ICRNL | IXON | BRKINT | IMAXBEL, ONLCR, ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN, false, TCSADRAIN,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        const TerminalRecipe recipe = RecipeFor(Cooked(), row.use);
        EXPECT_EQ(recipe.Settings.c_iflag, row.iflag);
        EXPECT_EQ(recipe.Settings.c_oflag, row.oflag);
        EXPECT_EQ(recipe.Settings.c_lflag, row.lflag);
        EXPECT_EQ(recipe.Settings.c_cc[VINTR] == _POSIX_VDISABLE, row.keys_are_bytes);
        EXPECT_EQ(recipe.Settings.c_cc[VSUSP] == _POSIX_VDISABLE, row.keys_are_bytes);
        EXPECT_EQ(recipe.Settings.c_cc[VQUIT], 28) << "the quit key is the user's way out";
        EXPECT_EQ(recipe.When, row.when) << "data waits for what was queued before";
        // With the 0 and 5 of Cooked() still in place this is false, as the row for data written
        // expects.
        EXPECT_EQ(recipe.Settings.c_cc[VMIN] == 1 && recipe.Settings.c_cc[VTIME] == 0, row.byte_at_a_time);
        EXPECT_TRUE(HoldsRecipe(recipe.Settings, row.use)) << "a terminal that took it all holds it";
    }
}

// tcsetattr reports success even when it made only some of the changes, so settings read back have
// to be checked. Each step starts from a fresh recipe and puts back one flag the recipe had
// cleared, so the refusal can come from that flag alone.
TEST(TermiosRecipe, RawTransferTakenInPartIsNotTaken) {
    termios holds = RecipeFor(Cooked(), TerminalUse::DataOut).Settings;
    holds.c_oflag |= OPOST;
    EXPECT_FALSE(HoldsRecipe(holds, TerminalUse::DataOut)) << "output processing would change the bytes";
    holds = RecipeFor(Cooked(), TerminalUse::DataIn).Settings;
    holds.c_iflag |= ICRNL;
    EXPECT_FALSE(HoldsRecipe(holds, TerminalUse::DataIn)) << "CR read as LF";
    holds = RecipeFor(Cooked(), TerminalUse::DataIn).Settings;
    holds.c_lflag |= ECHO;
    EXPECT_FALSE(HoldsRecipe(holds, TerminalUse::DataIn)) << "an echo would send the bytes back";
}

}  // namespace
}  // namespace peldra::platform
