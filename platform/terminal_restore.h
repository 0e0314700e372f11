// Giving terminals back as they were found, on every way out.
//
// 1. Whoever changes a terminal's settings first saves them here; the saved
//    settings are put back by RestoreTerminal, or by RestoreAllTerminals on
//    any way out: the normal end, an uncaught failure, SIGINT, SIGTERM,
//    SIGHUP, SIGQUIT, a crash.
// 2. A terminal may carry a few bytes to write before its settings go back
//    (show the cursor, reset the scroll region), and a cursor position to
//    leave it at; both may change while the run goes on.
// 3. Restoring is idempotent and async-signal-safe: it only uses write and
//    tcsetattr, and each terminal is restored once.
//
// This is the one piece of process-wide state: a signal handler cannot be
// handed anything else.
#pragma once

#include <string_view>

namespace peldra::platform {

using TerminalHandle = int;  // -1: none

// Saves the settings of the terminal on `fd`; -1 when fd is no terminal or
// no place is left.
TerminalHandle SaveTerminal(int fd) noexcept;

// Bytes written to the terminal, at restoring, before the cursor is placed
// (at most 120 bytes; longer texts are cut), and after it.
void SetRestoreText(TerminalHandle handle, std::string_view before, std::string_view after) noexcept;

// Where the cursor is left at restoring (1-based); row 0 leaves it alone.
void SetRestoreCursor(TerminalHandle handle, int row, int column) noexcept;

void RestoreTerminal(TerminalHandle handle) noexcept;
void RestoreAllTerminals() noexcept;

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and the crash signals restore every
// terminal, then take their default action, so the exit status tells of the
// signal. A signal found ignored stays ignored.
void InstallRestoringSignalHandlers() noexcept;

}  // namespace peldra::platform
