#include "platform/posix/terminal_restore.h"

#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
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
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/posix/retry.h"

namespace peldra::platform {

namespace {

// What a handler reads is published in this order: the plain fields
// first, then a signal fence, then the atomic that makes them count (a
// size, `Row`, `Active`). A handler reads the atomic, then a fence, then
// the plain fields. The compiler may move no plain access across a fence.
using SignalSafeInt = std::atomic<int>;
static_assert(SignalSafeInt::is_always_lock_free, "a signal handler may only touch lock-free atomics");

struct SavedTerminal {
    // Set once the settings are saved, back to 0 once they are given back:
    // a restore that a signal interrupts is done again by the handler.
    SignalSafeInt Active{0};
    // The place belongs to a handle, held or not (the program's side only).
    bool Taken = false;
    int Fd = -1;
    // A descriptor of its own on the terminal, not blocking, for handlers;
    // -1 for none.
    SignalSafeInt Own{-1};
    termios Settings{};
    // What the run set: as asked, and as the terminal took it.
    termios Asked{};
    SignalSafeInt AskedKnown{0};
    termios Holds{};
    SignalSafeInt HoldsKnown{0};
    // Read as a keyboard: the keys typed meanwhile are taken out of its
    // input at restoring.
    SignalSafeInt Keys{0};
    char Before[120]{};
    SignalSafeInt BeforeSize{0};
    char After[120]{};
    SignalSafeInt AfterSize{0};
    SignalSafeInt Row{0};
    SignalSafeInt Column{0};
};

// The screen, the keyboard (or keys taken from the terminal later), the
// source and the destination: four, with room to spare.
std::array<SavedTerminal, 8> saved;
SignalSafeInt resized{0};
SignalSafeInt continued{0};
SignalSafeInt stopped{0};
// Stops that the handler saw end, counted.
SignalSafeInt stops{0};
std::atomic<RestorePause> pause{nullptr};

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

bool SameSettings(const termios& a, const termios& b) noexcept {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
           ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// Whether the terminal holds what the run set, or still what it found
// (giving that back changes nothing).
bool StillOurs(const SavedTerminal& terminal, const termios& now) noexcept {
    return SameSettings(now, terminal.Settings) || (terminal.AskedKnown.load() != 0 && SameSettings(now, terminal.Asked)) ||
           (terminal.HoldsKnown.load() != 0 && SameSettings(now, terminal.Holds));
}

// Takes every key waiting on the keyboard `fd` out of its input and keeps
// the printable ones in `kept`: escape sequences (a cursor key) and
// control keys (Ctrl-D, Ctrl-C) are dropped. Returns how many were kept.
std::size_t TakeTypeAhead(int fd, char* kept, std::size_t room) noexcept {
    std::size_t count = 0;
    enum { Plain, AfterEscape, InSequence, LastOfSequence } state = Plain;
    for (int reads = 0; reads < 64; ++reads) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 0) <= 0 || (waiting.revents & POLLIN) == 0) break;
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const auto byte = static_cast<unsigned char>(buffer[i]);
            switch (state) {
            case AfterEscape: state = byte == '[' ? InSequence : byte == 'O' ? LastOfSequence : Plain; continue;
            case InSequence:
                if (byte >= 0x40 && byte <= 0x7E) state = Plain;
                continue;
            case LastOfSequence: state = Plain; continue;
            case Plain: break;
            }
            if (byte == 0x1B) {
                state = AfterEscape;
            } else if (((byte >= 0x20 && byte < 0x7F) || byte >= 0x80) && count < room) {
                kept[count++] = static_cast<char>(byte);
            }
        }
    }
    // What came while reading goes too.
    ::tcflush(fd, TCIFLUSH);
    return count;
}

// Types `bytes` on the terminal `fd` as if the user had, where the system
// allows it; nothing otherwise.
void TypeAgain(int fd, const char* bytes, std::size_t size) noexcept {
#ifdef TIOCSTI
    for (std::size_t i = 0; i < size; ++i)
        if (::ioctl(fd, TIOCSTI, bytes + i) != 0) return;
#else
    (void)fd;
    (void)bytes;
    (void)size;
#endif
}

// `handler`: from a signal handler, which must never wait.
void Restore(SavedTerminal& terminal, bool handler) noexcept {
    if (terminal.Active.load() == 0) return;
    std::atomic_signal_fence(std::memory_order_acquire);
    const int saved_errno = errno;
    const auto before_size = static_cast<std::size_t>(terminal.BeforeSize.load());
    const auto after_size = static_cast<std::size_t>(terminal.AfterSize.load());
    const int row = terminal.Row.load();
    const int column = terminal.Column.load();
    std::atomic_signal_fence(std::memory_order_acquire);
    const bool foreground = InForeground(terminal.Fd);
    // A handler writes through its own descriptor, which never blocks.
    const int out = handler ? terminal.Own.load() : terminal.Fd;
    if (foreground && out >= 0) {
        WriteQuietly(out, std::string_view(terminal.Before, before_size));
        if (row > 0) {
            char move[32];
            std::size_t size = 0;
            move[size++] = '\x1b';
            move[size++] = '[';
            size += PutNumber(move + size, row);
            move[size++] = ';';
            size += PutNumber(move + size, column > 0 ? column : 1);
            move[size++] = 'H';
            WriteQuietly(out, std::string_view(move, size));
        }
        WriteQuietly(out, std::string_view(terminal.After, after_size));
    }
    // The normal end lets a serial line send what it holds first; in the
    // background that would stop the process.
    if (!handler && foreground) RetryOnEintr([&] { return ::tcdrain(terminal.Fd); });
    if (const RestorePause wait = pause.load()) wait();
    termios now{};
    if (::tcgetattr(terminal.Fd, &now) == 0 && StillOurs(terminal, now)) {
        if (terminal.Keys.load() != 0) {
            // Typed again while the keyboard does not echo: the shell
            // shows them once, as its own input.
            char typed[512];
            TypeAgain(terminal.Fd, typed, TakeTypeAhead(terminal.Fd, typed, sizeof typed));
        }
        RetryOnEintr([&] { return ::tcsetattr(terminal.Fd, TCSANOW, &terminal.Settings); });
    }
    terminal.Active.store(0);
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

bool InForeground(int fd) noexcept {
    const pid_t group = ::tcgetpgrp(fd);
    return group < 0 || group == ::getpgrp();
}

void WaitForForeground(int fd, bool reading) noexcept {
    const int signal_number = reading ? SIGTTIN : SIGTTOU;
    while (!InForeground(fd)) {
        struct sigaction found {};
        sigset_t blocked;
        if (::sigaction(signal_number, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
        if (::sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, signal_number) == 1) return;
        const int before = stops.load();
        // The whole group stops, as the terminal would stop it, until the
        // shell brings it to the foreground.
        ::kill(0, signal_number);
        if (stops.load() == before) return;  // nothing stopped it: nobody would bring it back
    }
}

void SetRestorePause(RestorePause wait) noexcept { pause.store(wait); }

namespace {

SavedTerminal* Place(TerminalHandle handle) noexcept {
    if (handle < 0 || handle >= static_cast<int>(saved.size())) return nullptr;
    return &saved[static_cast<std::size_t>(handle)];
}

// A free place for a terminal on `fd`, taken; -1 where none is left.
TerminalHandle NewPlace(int fd) noexcept {
    for (std::size_t i = 0; i < saved.size(); ++i) {
        SavedTerminal& terminal = saved[i];
        if (terminal.Taken) continue;
        terminal.Taken = true;
        terminal.Fd = fd;
        terminal.AskedKnown.store(0);
        terminal.HoldsKnown.store(0);
        terminal.Keys.store(0);
        terminal.BeforeSize.store(0);
        terminal.AfterSize.store(0);
        terminal.Row.store(0);
        terminal.Column.store(0);
        return static_cast<TerminalHandle>(i);
    }
    return -1;
}

// Saves the settings of the terminal on `fd` in the place of `handle`.
int Save(TerminalHandle handle, int fd) noexcept {
    SavedTerminal& terminal = *Place(handle);
    if (terminal.Active.load() != 0) return 0;  // never given back: nothing to take again
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return errno;
    terminal.Fd = fd;
    terminal.Settings = settings;
    terminal.AskedKnown.store(0);
    terminal.HoldsKnown.store(0);
    std::atomic_signal_fence(std::memory_order_release);
    terminal.Active.store(1);
    return 0;
}

void FreePlace(SavedTerminal& terminal) noexcept {
    terminal.Taken = false;
    const int own = terminal.Own.exchange(-1);
    if (own >= 0) ::close(own);
}

bool DataUse(TerminalUse use) { return use == TerminalUse::DataIn || use == TerminalUse::DataOut; }

}  // namespace

TerminalHandle TakeTerminal(int fd, TerminalUse use, TerminalHandle again, int* error) noexcept {
    const auto fail = [&](int number) {
        if (error != nullptr) *error = number;
        return TerminalHandle{-1};
    };
    if (::isatty(fd) != 1) return fail(errno);
    const bool fresh = again < 0;
    const TerminalHandle handle = fresh ? NewPlace(fd) : again;
    if (Place(handle) == nullptr) return fail(EMFILE);
    if (DataUse(use)) {
        WaitForForeground(fd);
    } else if (!InForeground(fd)) {
        // Kept for the foreground: the settings found now are another's.
        return handle;
    }
    int failed = Save(handle, fd);
    if (failed == 0) failed = SetTerminalUse(handle, fd, use);
    if (failed == 0) return handle;
    if (fresh) {
        RestoreTerminal(handle);
    } else {
        Restore(*Place(handle), false);
    }
    return fail(failed);
}

int SetTerminalUse(TerminalHandle handle, int fd, TerminalUse use) noexcept {
    SavedTerminal* terminal = Place(handle);
    if (terminal == nullptr) return EBADF;
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return errno;
    const auto off = [](tcflag_t& flags, tcflag_t which) { flags &= ~which; };
    int when = TCSANOW;
    constexpr tcflag_t RawInput = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
    constexpr tcflag_t RawLocal = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
    switch (use) {
    case TerminalUse::Keyboard:
        // Only the quit key still signals: Ctrl-C and Ctrl-Z are keys.
        settings.c_lflag |= ISIG;
        off(settings.c_lflag, IEXTEN);
        settings.c_cc[VINTR] = _POSIX_VDISABLE;
        settings.c_cc[VSUSP] = _POSIX_VDISABLE;
        // Enter stays CR; Ctrl-S and Ctrl-Q are keys, not flow control; a
        // line break reads as a NUL byte instead of raising SIGINT.
        off(settings.c_iflag, ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT);
        [[fallthrough]];
    case TerminalUse::Screen:
        off(settings.c_lflag, ICANON | ECHO | ECHONL);
        break;
    case TerminalUse::DataIn:
        off(settings.c_iflag, RawInput);
        off(settings.c_lflag, RawLocal);
        when = TCSADRAIN;
        break;
    case TerminalUse::DataOut:
        off(settings.c_oflag, OPOST);
        when = TCSADRAIN;
        break;
    }
    if (use != TerminalUse::DataOut) {
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
    }
    // Published before they are set, so a handler that lands in between
    // knows them for the run's.
    terminal->AskedKnown.store(0);
    terminal->Asked = settings;
    std::atomic_signal_fence(std::memory_order_release);
    terminal->AskedKnown.store(1);
    if (use == TerminalUse::Keyboard) terminal->Keys.store(1);
    if (RetryOnEintr([&] { return ::tcsetattr(fd, when, &settings); }) != 0) return errno;
    // A terminal may take a part of what it was asked: what it holds counts.
    termios holds{};
    if (::tcgetattr(fd, &holds) != 0) return errno;
    terminal->HoldsKnown.store(0);
    terminal->Holds = holds;
    std::atomic_signal_fence(std::memory_order_release);
    terminal->HoldsKnown.store(1);
    // Raw transfer is all or nothing: a line that keeps its output
    // processing would change the bytes on the wire.
    const bool raw = use == TerminalUse::DataOut  ? (holds.c_oflag & OPOST) == 0
                     : use == TerminalUse::DataIn ? (holds.c_iflag & RawInput) == 0 && (holds.c_lflag & RawLocal) == 0
                                                  : true;
    return raw ? 0 : EINVAL;
}

void SetRestoreText(TerminalHandle handle, std::string_view before, std::string_view after) noexcept {
    SavedTerminal* found = Place(handle);
    if (found == nullptr) return;
    SavedTerminal& terminal = *found;
    if (terminal.Own.load() < 0 && (!before.empty() || !after.empty())) {
        // Opened anew, so that not blocking is its own: the flag on a
        // shared descriptor would reach the shell.
        char name[256];
        int own = -1;
        if (::ttyname_r(terminal.Fd, name, sizeof name) == 0)
            own = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
#ifdef PELDRA_LINUX
        if (own < 0) {
            std::snprintf(name, sizeof name, "/proc/self/fd/%d", terminal.Fd);
            own = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        }
#endif
        terminal.Own.store(own);
    }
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
    SavedTerminal* terminal = Place(handle);
    if (terminal == nullptr) return;
    terminal->Row.store(0);
    terminal->Column.store(column);
    terminal->Row.store(row);
}

void RestoreTerminal(TerminalHandle handle) noexcept {
    SavedTerminal* terminal = Place(handle);
    if (terminal == nullptr || !terminal->Taken) return;
    Restore(*terminal, false);
    FreePlace(*terminal);
}

void RestoreAllTerminals() noexcept {
    // The newest first, so a terminal saved twice ends as it was found.
    for (std::size_t i = saved.size(); i-- > 0;) Restore(saved[i], true);
}

bool TerminalHeld(TerminalHandle handle) noexcept {
    const SavedTerminal* terminal = Place(handle);
    return terminal != nullptr && terminal->Active.load() != 0;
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
