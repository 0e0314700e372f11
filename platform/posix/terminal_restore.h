// Giving terminals back as they were found, on every way out.
//
// 1. Whoever changes a terminal's settings takes it here (TakeTerminal):
//    the settings found are saved, those of its use set; they are put back
//    by RestoreTerminal, or by RestoreAllTerminals on any way out: the
//    normal end, an uncaught failure, a signal. The table has a place for
//    every terminal a run can take (the screen, the keyboard, the source
//    and the destination, with room to spare); a terminal whose settings
//    cannot be saved or set is told to the taker with its errno.
// 2. A terminal may carry a few bytes to write before its settings go back
//    (show the cursor, reset the scroll region), and a cursor position to
//    leave it at; both may change while the run goes on.
// 3. Only what is still the run's own is given back. The saved settings
//    go back only where the terminal still holds the settings the run set
//    (another program, a pager on the same terminal, may have set its own
//    since: those stay); the bytes are written only while the process
//    group is in the terminal's foreground. Where a keyboard's settings go
//    back, the keys typed meanwhile are taken out of its input first, and
//    only the printable ones are handed back (where the system lets a
//    program type on its own terminal), so the shell never reads a Ctrl-D
//    as its end or a control key as a command.
// 4. Restoring is idempotent and async-signal-safe: it only uses write,
//    read, poll, ioctl and the tc* calls. A terminal counts as given back
//    once its settings are back: a signal that lands in the middle of a
//    restore does the whole restore itself. A handler never waits: its
//    settings go back at once (TCSANOW) and its bytes go through a
//    descriptor of its own, opened on the terminal without blocking, and
//    are dropped where the terminal takes no more (a held serial line).
//    The normal end lets the terminal send what it holds first. What a
//    handler reads is published behind signal fences.
// 5. A process in the background takes no terminal of the console: its
//    place is kept and taken when the process is in the foreground again.
//    A terminal that is a file of the run is waited for: the process stops
//    as a job does that writes in the background
//    (platform/posix/job_control.h).
//
// The signals that give the terminals back are platform/posix/signals.h's;
// the settings of each use are platform/posix/termios_recipe.h's.
// This is the one piece of process-wide state: a signal handler cannot be
// handed anything else.
#pragma once

#include <string_view>

#include "platform/posix/job_control.h"
#include "platform/posix/termios_recipe.h"

namespace peldra::platform {

using TerminalHandle = int;  // -1: none

// Saves the settings of the terminal on `fd` and sets those of `use`; -1,
// with nothing changed and the errno in `error`, where `fd` is no terminal
// or its settings cannot be saved or set. With `again` (a handle given
// back by a stop, or kept for a process in the background), the same
// place is taken again with the settings found now. A screen or keyboard
// taken in the background gets its handle, not held (rule 7).
TerminalHandle TakeTerminal(int fd, TerminalUse use, TerminalHandle again = -1, int* error = nullptr) noexcept;
// Sets the settings of `use` on a terminal already taken (on `fd`, which
// may be another descriptor of it); what was saved when it was taken is
// what goes back. 0, or the errno of the failure.
int SetTerminalUse(TerminalHandle handle, int fd, TerminalUse use) noexcept;

// Bytes written to the terminal, at restoring, before the cursor is placed
// (at most 120 bytes; longer texts are cut), and after it.
void SetRestoreText(TerminalHandle handle, std::string_view before, std::string_view after) noexcept;

// Where the cursor is left at restoring (1-based); row 0 leaves it alone.
void SetRestoreCursor(TerminalHandle handle, int row, int column) noexcept;

// Gives the terminal back and frees its place.
void RestoreTerminal(TerminalHandle handle) noexcept;
// What a signal handler does: every terminal given back, newest first.
void RestoreAllTerminals() noexcept;
// False once the terminal was given back (by a stop, say), or while it
// waits for the foreground.
bool TerminalHeld(TerminalHandle handle) noexcept;

// A terminal taken for a use, given back when it goes: the one way the run
// holds a terminal's settings.
class TakenTerminal {
public:
    TakenTerminal() noexcept = default;
    // The terminal on `fd` taken for `use` (TakeTerminal); none, with the
    // errno in `error`, where it cannot be.
    static TakenTerminal Take(int fd, TerminalUse use, int* error = nullptr) noexcept {
        TakenTerminal taken;
        taken.Handle = TakeTerminal(fd, use, -1, error);
        return taken;
    }
    TakenTerminal(TakenTerminal&& other) noexcept : Handle(other.Handle) { other.Handle = -1; }
    TakenTerminal& operator=(TakenTerminal&& other) noexcept {
        if (this != &other) {
            GiveBack();
            Handle = other.Handle;
            other.Handle = -1;
        }
        return *this;
    }
    TakenTerminal(const TakenTerminal&) = delete;
    TakenTerminal& operator=(const TakenTerminal&) = delete;
    ~TakenTerminal() { GiveBack(); }

    bool Taken() const noexcept { return Handle >= 0; }
    // Whether the run's settings are on it (TerminalHeld).
    bool Held() const noexcept { return Handle >= 0 && TerminalHeld(Handle); }
    TerminalHandle Place() const noexcept { return Handle; }
    // Taken again after a stop gave it back or while it waited for the
    // foreground, with the settings found now saved; one still held gets
    // the settings of `use` (through `fd`, another descriptor of it maybe).
    // 0, or the errno of the failure; nothing for none.
    int TakeAgain(int fd, TerminalUse use) noexcept {
        if (Handle < 0) return 0;
        if (TerminalHeld(Handle)) return SetTerminalUse(Handle, fd, use);
        int error = 0;
        return TakeTerminal(fd, use, Handle, &error) < 0 ? error : 0;
    }
    void GiveBack() noexcept {
        if (Handle >= 0) RestoreTerminal(Handle);
        Handle = -1;
    }

private:
    TerminalHandle Handle = -1;
};

// A pause inside every restore, after the bytes and before the settings
// go back: where a test lands a signal in the middle of a restore. The
// program sets none.
using RestorePause = void (*)();
void SetRestorePause(RestorePause pause) noexcept;

}  // namespace peldra::platform
