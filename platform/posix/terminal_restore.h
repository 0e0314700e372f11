// Giving terminals back as they were found, on every way out, and every
// signal disposition of the run.
//
// 1. Whoever changes a terminal's settings first saves them here; the saved
//    settings are put back by RestoreTerminal, or by RestoreAllTerminals on
//    any way out: the normal end, an uncaught failure, a signal.
// 2. A terminal may carry a few bytes to write before its settings go back
//    (show the cursor, reset the scroll region), and a cursor position to
//    leave it at; both may change while the run goes on.
// 3. Restoring is idempotent and async-signal-safe: it only uses write and
//    tcsetattr, and each terminal is restored once until it is taken again:
//    a restore claims it with one atomic exchange, so a signal that lands
//    during a restore finds nothing left to restore. What a handler reads
//    is published behind signal fences.
// 4. Every signal whose default ends the process and that can be caught
//    gives the terminals back, then ends the process by its default, so the
//    exit status tells of the signal. SIGQUIT leaves no core file: it is
//    the user's way out, not a crash.
// 5. SIGTSTP, SIGTTIN and SIGTTOU give the terminals back before the
//    process stops; after it continues, StoppedSinceLastAsked says so and
//    the console takes its terminals again. ContinuedSinceLastAsked tells
//    of every SIGCONT, also one without a stop. SIGINT and SIGTSTP typed at a
//    terminal (never from another process) are ignored: the keyboard's
//    Ctrl-C and Ctrl-Z do not stop a run.
// 6. SIGWINCH only sets a flag, read with ResizedSinceLastAsked. While a
//    WakeSignalsHeld lives, SIGWINCH and SIGCONT wait (blocked) for the
//    wait that it lets them into, so one that lands between a look at the
//    flags and the wait ends the wait at once instead of being missed.
// 7. SIGPIPE and SIGXFSZ are ignored: a reader that went away and a
//    file-size limit come back as failed or short writes. A signal found
//    ignored at the start (nohup, a background job) stays ignored.
//
// This is the one piece of process-wide state: a signal handler cannot be
// handed anything else.
#pragma once

#include <signal.h>

#include <string_view>

namespace peldra::platform {

using TerminalHandle = int;  // -1: none

// Saves the settings of the terminal on `fd`; -1 when fd is no terminal or
// no place is left. With `again` (a handle given back by a stop), the same
// place is taken again with the settings found now.
TerminalHandle SaveTerminal(int fd, TerminalHandle again = -1) noexcept;

// Bytes written to the terminal, at restoring, before the cursor is placed
// (at most 120 bytes; longer texts are cut), and after it.
void SetRestoreText(TerminalHandle handle, std::string_view before, std::string_view after) noexcept;

// Where the cursor is left at restoring (1-based); row 0 leaves it alone.
void SetRestoreCursor(TerminalHandle handle, int row, int column) noexcept;

void RestoreTerminal(TerminalHandle handle) noexcept;
void RestoreAllTerminals() noexcept;
// False once the terminal was given back (by a stop, say).
bool TerminalHeld(TerminalHandle handle) noexcept;

// Sets every signal disposition of the run, once.
void InstallSignalDispositions() noexcept;

// True once after each SIGWINCH, once after each SIGCONT, and once after
// each stop that gave the terminals back, when the process goes on.
bool ResizedSinceLastAsked() noexcept;
bool ContinuedSinceLastAsked() noexcept;
bool StoppedSinceLastAsked() noexcept;

// Blocks SIGWINCH and SIGCONT for its life; `Outside` is the signal mask
// for a wait (ppoll) that lets them in. Not nested.
struct WakeSignalsHeld {
    WakeSignalsHeld() noexcept;
    ~WakeSignalsHeld();
    WakeSignalsHeld(const WakeSignalsHeld&) = delete;
    WakeSignalsHeld& operator=(const WakeSignalsHeld&) = delete;
    sigset_t Outside;
};

}  // namespace peldra::platform
