// Every signal disposition of the run, and what its handlers tell.
//
// 1. Every signal whose default ends the process and that can be caught
//    gives the terminals back (platform/posix/terminal_restore.h), then ends
//    the process by its default, so the exit status tells of the signal.
//    SIGQUIT leaves no core file: it is the user's way out, not a crash.
// 2. SIGTSTP, SIGTTIN and SIGTTOU give the terminals back before the
//    process stops; after it continues, StoppedSinceLastAsked says so and
//    the console takes its terminals again. ContinuedSinceLastAsked tells of
//    every SIGCONT, also one without a stop. SIGINT and SIGTSTP typed at a
//    terminal (never from another process) are ignored: the keyboard's
//    Ctrl-C and Ctrl-Z do not stop a run.
// 3. SIGWINCH only sets a flag, read with ResizedSinceLastAsked. While a
//    WakeSignalsHeld lives, SIGWINCH and SIGCONT wait (blocked) for the
//    wait that it lets them into, so one that lands between a look at the
//    flags and the wait ends the wait at once instead of being missed.
// 4. SIGPIPE and SIGXFSZ are ignored: a reader that went away and a
//    file-size limit come back as failed or short writes. A signal found
//    ignored at the start (nohup, a background job) stays ignored.
// 5. What a handler reads is published in this order: the plain fields
//    first, then a signal fence, then the atomic that makes them count. A
//    handler reads the atomic, then a fence, then the plain fields. The
//    compiler may move no plain access across a fence.
//
// InstallSignalDispositions (platform/process.h) sets them all, once.
#pragma once

#include <signal.h>

#include <atomic>

namespace peldra::platform {

using SignalSafeInt = std::atomic<int>;
static_assert(SignalSafeInt::is_always_lock_free, "a signal handler may only touch lock-free atomics");

// True once after each SIGWINCH, once after each SIGCONT, and once after
// each stop that gave the terminals back, when the process goes on.
bool ResizedSinceLastAsked() noexcept;
bool ContinuedSinceLastAsked() noexcept;
bool StoppedSinceLastAsked() noexcept;
// The stops that the handler saw end, counted.
int StopsSeen() noexcept;

// Blocks SIGWINCH and SIGCONT for its life; `Outside` is the signal mask
// for a wait (ppoll) that lets them in. An inner one changes nothing.
struct WakeSignalsHeld {
    WakeSignalsHeld() noexcept;
    ~WakeSignalsHeld();
    WakeSignalsHeld(const WakeSignalsHeld&) = delete;
    WakeSignalsHeld& operator=(const WakeSignalsHeld&) = delete;
    sigset_t Outside;
};

}  // namespace peldra::platform
