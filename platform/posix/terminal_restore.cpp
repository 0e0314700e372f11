#include "platform/posix/terminal_restore.h"

#include "platform/posix/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <sys/resource.h>

#include "platform/posix/linux.h"
#ifdef PELDRA_LINUX
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace peldra::platform {

namespace {

// What a handler reads is published in this order: the plain fields
// first, then a signal fence, then the atomic that makes them count (a
// size, `Row`, `Active`). A handler reads the atomic, then a fence, then
// the plain fields. The compiler may move no plain access across a fence.
using SignalSafeInt = std::atomic<int>;
static_assert(SignalSafeInt::is_always_lock_free, "a signal handler may only touch lock-free atomics");

struct SavedTerminal {
    // Set once the settings are saved; restoring claims the terminal by
    // taking it back to 0 in one exchange, so it is restored once.
    SignalSafeInt Active{0};
    int Fd = -1;
    termios Settings{};
    char Before[120]{};
    SignalSafeInt BeforeSize{0};
    char After[120]{};
    SignalSafeInt AfterSize{0};
    SignalSafeInt Row{0};
    SignalSafeInt Column{0};
};

std::array<SavedTerminal, 8> saved;
SignalSafeInt resized{0};
SignalSafeInt continued{0};
SignalSafeInt stopped{0};

// Appends the decimal digits of a positive number.
std::size_t PutNumber(char* out, int value) noexcept {
    char digits[12];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < sizeof digits);
    for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

void Restore(SavedTerminal& terminal) noexcept {
    if (terminal.Active.exchange(0) == 0) return;
    std::atomic_signal_fence(std::memory_order_acquire);
    const int saved_errno = errno;
    const auto before_size = static_cast<std::size_t>(terminal.BeforeSize.load());
    const auto after_size = static_cast<std::size_t>(terminal.AfterSize.load());
    const int row = terminal.Row.load();
    const int column = terminal.Column.load();
    std::atomic_signal_fence(std::memory_order_acquire);
    WriteQuietly(terminal.Fd, {terminal.Before, before_size});
    if (row > 0) {
        char move[32];
        std::size_t size = 0;
        move[size++] = '\x1b';
        move[size++] = '[';
        size += PutNumber(move + size, row);
        move[size++] = ';';
        size += PutNumber(move + size, column > 0 ? column : 1);
        move[size++] = 'H';
        WriteQuietly(terminal.Fd, {move, size});
    }
    WriteQuietly(terminal.Fd, {terminal.After, after_size});
    ::tcsetattr(terminal.Fd, TCSADRAIN, &terminal.Settings);
    errno = saved_errno;
}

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

TerminalHandle SaveTerminal(int fd, TerminalHandle again) noexcept {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return -1;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        SavedTerminal& terminal = saved[i];
        if (again >= 0 && static_cast<std::size_t>(again) != i) continue;
        if (terminal.Active.load() != 0) {
            if (again >= 0) return again;  // never given back: nothing to take again
            continue;
        }
        if (again < 0) {
            terminal.BeforeSize.store(0);
            terminal.AfterSize.store(0);
            terminal.Row.store(0);
            terminal.Column.store(0);
        }
        terminal.Fd = fd;
        terminal.Settings = settings;
        std::atomic_signal_fence(std::memory_order_release);
        terminal.Active.store(1);
        return static_cast<TerminalHandle>(i);
    }
    return -1;
}

void SetRestoreText(TerminalHandle handle, std::string_view before, std::string_view after) noexcept {
    if (handle < 0 || handle >= static_cast<int>(saved.size())) return;
    SavedTerminal& terminal = saved[static_cast<std::size_t>(handle)];
    // Sizes go to 0 first so a signal in between never writes half a text.
    terminal.BeforeSize.store(0);
    terminal.AfterSize.store(0);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const std::size_t b = std::min(before.size(), sizeof terminal.Before);
    const std::size_t a = std::min(after.size(), sizeof terminal.After);
    std::memcpy(terminal.Before, before.data(), b);
    std::memcpy(terminal.After, after.data(), a);
    std::atomic_signal_fence(std::memory_order_release);
    terminal.BeforeSize.store(static_cast<int>(b));
    terminal.AfterSize.store(static_cast<int>(a));
}

void SetRestoreCursor(TerminalHandle handle, int row, int column) noexcept {
    if (handle < 0 || handle >= static_cast<int>(saved.size())) return;
    SavedTerminal& terminal = saved[static_cast<std::size_t>(handle)];
    terminal.Row.store(0);
    terminal.Column.store(column);
    terminal.Row.store(row);
}

void RestoreTerminal(TerminalHandle handle) noexcept {
    if (handle < 0 || handle >= static_cast<int>(saved.size())) return;
    Restore(saved[static_cast<std::size_t>(handle)]);
}

void RestoreAllTerminals() noexcept {
    // The newest first, so a terminal saved twice ends as it was found.
    for (std::size_t i = saved.size(); i-- > 0;) Restore(saved[i]);
}

bool TerminalHeld(TerminalHandle handle) noexcept {
    if (handle < 0 || handle >= static_cast<int>(saved.size())) return false;
    return saved[static_cast<std::size_t>(handle)].Active.load() != 0;
}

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

WakeSignalsHeld::WakeSignalsHeld() noexcept {
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGWINCH);
    sigaddset(&wake, SIGCONT);
    ::sigprocmask(SIG_BLOCK, &wake, &Outside);
    sigdelset(&Outside, SIGWINCH);
    sigdelset(&Outside, SIGCONT);
}

WakeSignalsHeld::~WakeSignalsHeld() { ::sigprocmask(SIG_SETMASK, &Outside, nullptr); }

}  // namespace peldra::platform
