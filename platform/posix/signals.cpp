#include "platform/posix/signals.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix/linux.h"
#ifdef PELDRA_LINUX
#include <sys/prctl.h>
#endif

#include "platform/process.h"
#include "platform/posix/replacement.h"
#include "platform/posix/terminal_restore.h"

namespace peldra::platform {

namespace {

SignalSafeInt resized{0};
SignalSafeInt continued{0};
SignalSafeInt stopped{0};
// Stops that the handler saw end, counted.
SignalSafeInt stops{0};

// Takes the signal's default action, from inside its handler: it is sent
// again and acts as soon as the handler lets it through. Blocked again
// afterwards, for a handler that goes on.
void TakeDefaultAction(int signal_number) noexcept {
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::raise(signal_number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::sigprocmask(SIG_BLOCK, &only, nullptr);
}

void OnEndingSignal(int signal_number, siginfo_t* info, void*) {
    // Ctrl-C typed at a terminal is a key, never a way out.
    if (signal_number == SIGINT && info != nullptr && info->si_code == SI_KERNEL) return;
    RestoreAllTerminals();
    RemoveMadeFileOnSignal();
    if (signal_number == SIGQUIT) {
        // The user's way out: no core file. Linux also hands none to a core
        // handler that a zero limit does not stop.
#ifdef PELDRA_LINUX
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    TakeDefaultAction(signal_number);  // ends the process
}

void OnStopSignal(int signal_number, siginfo_t* info, void*) {
    // Ctrl-Z typed at a terminal is a key too.
    if (signal_number == SIGTSTP && info != nullptr && info->si_code == SI_KERNEL) return;
    const int saved_errno = errno;
    RestoreAllTerminals();
    struct sigaction own {};
    ::sigaction(signal_number, nullptr, &own);
    TakeDefaultAction(signal_number);  // stops here until SIGCONT
    ::sigaction(signal_number, &own, nullptr);
    stopped.store(1);
    stops.fetch_add(1);
    errno = saved_errno;
}

void OnContinue(int) { continued.store(1); }
void OnResize(int) { resized.store(1); }

// Installs `action` for `signal_number` in one call; a signal that was
// found ignored is given back its SIG_IGN at once. The caller holds every
// signal blocked meanwhile, so an ignored one that comes in between is
// never handled: setting SIG_IGN again discards it.
void Install(int signal_number, const struct sigaction& action) noexcept {
    struct sigaction found {};
    if (::sigaction(signal_number, &action, &found) == 0 && found.sa_handler == SIG_IGN)
        ::sigaction(signal_number, &found, nullptr);
}

}  // namespace

void InstallSignalDispositions() noexcept {
    static bool installed = false;
    if (installed) return;
    installed = true;

    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);

    // Every signal whose default ends the process and that can be caught.
    std::vector<int> ending = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1,
                               SIGSEGV, SIGUSR2, SIGALRM,   SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGSYS};
#ifdef PELDRA_LINUX
    // Linux's own, and its real-time signals.
    ending.push_back(SIGSTKFLT);
    ending.push_back(SIGPWR);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) ending.push_back(number);
#endif
    constexpr int Stopping[] = {SIGTSTP, SIGTTIN, SIGTTOU};

    // While one handler runs, no other can write over what it writes.
    sigset_t all;
    sigemptyset(&all);
    for (const int number : ending) sigaddset(&all, number);
    for (const int number : Stopping) sigaddset(&all, number);
    sigaddset(&all, SIGCONT);
    sigaddset(&all, SIGWINCH);

    // One call per signal rather than a look and then a call: a run's
    // start-up is mostly its system calls.
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &all, &before);
    struct sigaction action {};
    action.sa_mask = all;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    action.sa_sigaction = OnEndingSignal;
    for (const int number : ending) Install(number, action);
    action.sa_sigaction = OnStopSignal;
    for (const int number : Stopping) Install(number, action);

    struct sigaction flag {};
    flag.sa_mask = all;
    flag.sa_flags = SA_RESTART;
    flag.sa_handler = OnContinue;
    Install(SIGCONT, flag);
    flag.sa_handler = OnResize;
    Install(SIGWINCH, flag);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool ResizedSinceLastAsked() noexcept { return resized.exchange(0) != 0; }

bool ContinuedSinceLastAsked() noexcept { return continued.exchange(0) != 0; }

bool StoppedSinceLastAsked() noexcept { return stopped.exchange(0) != 0; }

int StopsSeen() noexcept { return stops.load(); }

namespace {

int held_depth = 0;
sigset_t held_before;

}  // namespace

WakeSignalsHeld::WakeSignalsHeld() noexcept {
    if (held_depth++ == 0) {
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, SIGWINCH);
        sigaddset(&wake, SIGCONT);
        ::sigprocmask(SIG_BLOCK, &wake, &held_before);
    }
    Outside = held_before;
    sigdelset(&Outside, SIGWINCH);
    sigdelset(&Outside, SIGCONT);
}

WakeSignalsHeld::~WakeSignalsHeld() {
    if (--held_depth == 0) ::sigprocmask(SIG_SETMASK, &held_before, nullptr);
}

}  // namespace peldra::platform
