#include "platform/posix/terminal_restore.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/linux.h"
#include "platform/posix/retry.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal.h"
#include "platform/posix/termios_recipe.h"
#include "platform/posix/type_ahead.h"

namespace peldra::platform {

namespace {

// What a handler reads is published as platform/posix/signals.h says (a
// size, `Row`, `Active` make the plain fields count).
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


}  // namespace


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
    termios found{};
    if (::tcgetattr(fd, &found) != 0) return errno;
    const TerminalRecipe recipe = RecipeFor(found, use);
    const termios& settings = recipe.Settings;
    const int when = recipe.When;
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
    return HoldsRecipe(holds, use) ? 0 : EINVAL;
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




}  // namespace peldra::platform
