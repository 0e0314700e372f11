#include "platform/terminal_restore.h"

#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace peldra::platform {

namespace {

struct SavedTerminal {
    volatile sig_atomic_t active = 0;
    int fd = -1;
    termios settings{};
    char before[120]{};
    volatile sig_atomic_t before_size = 0;
    char after[120]{};
    volatile sig_atomic_t after_size = 0;
    volatile sig_atomic_t row = 0;
    volatile sig_atomic_t column = 0;
};

std::array<SavedTerminal, 8> saved;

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
    if (!terminal.active) return;
    terminal.active = 0;
    const int saved_errno = errno;
    WriteAll(terminal.fd, {terminal.before, static_cast<std::size_t>(terminal.before_size)});
    if (terminal.row > 0) {
        char move[32];
        std::size_t size = 0;
        move[size++] = '\x1b';
        move[size++] = '[';
        size += PutNumber(move + size, terminal.row);
        move[size++] = ';';
        const int column = terminal.column;
        size += PutNumber(move + size, column > 0 ? column : 1);
        move[size++] = 'H';
        WriteAll(terminal.fd, {move, size});
    }
    WriteAll(terminal.fd, {terminal.after, static_cast<std::size_t>(terminal.after_size)});
    ::tcsetattr(terminal.fd, TCSADRAIN, &terminal.settings);
    errno = saved_errno;
}

void OnSignal(int signal_number) {
    RestoreAllTerminals();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

}  // namespace

TerminalHandle SaveTerminal(int fd) noexcept {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return -1;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        SavedTerminal& terminal = saved[i];
        if (terminal.active) continue;
        terminal.fd = fd;
        terminal.settings = settings;
        terminal.before_size = 0;
        terminal.after_size = 0;
        terminal.row = 0;
        terminal.column = 0;
        terminal.active = 1;
        return static_cast<TerminalHandle>(i);
    }
    return -1;
}

void SetRestoreText(TerminalHandle handle, std::string_view before, std::string_view after) noexcept {
    if (handle < 0 || handle >= static_cast<int>(saved.size())) return;
    SavedTerminal& terminal = saved[static_cast<std::size_t>(handle)];
    // Sizes go to 0 first so a signal in between never writes half a text.
    terminal.before_size = 0;
    terminal.after_size = 0;
    const std::size_t b = std::min(before.size(), sizeof terminal.before);
    const std::size_t a = std::min(after.size(), sizeof terminal.after);
    std::memcpy(terminal.before, before.data(), b);
    std::memcpy(terminal.after, after.data(), a);
    terminal.before_size = static_cast<sig_atomic_t>(b);
    terminal.after_size = static_cast<sig_atomic_t>(a);
}

void SetRestoreCursor(TerminalHandle handle, int row, int column) noexcept {
    if (handle < 0 || handle >= static_cast<int>(saved.size())) return;
    SavedTerminal& terminal = saved[static_cast<std::size_t>(handle)];
    terminal.row = 0;
    terminal.column = column;
    terminal.row = row;
}

void RestoreTerminal(TerminalHandle handle) noexcept {
    if (handle < 0 || handle >= static_cast<int>(saved.size())) return;
    Restore(saved[static_cast<std::size_t>(handle)]);
}

void RestoreAllTerminals() noexcept {
    // The newest first, so a terminal saved twice ends as it was found.
    for (std::size_t i = saved.size(); i-- > 0;) Restore(saved[i]);
}

void InstallRestoringSignalHandlers() noexcept {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    for (const int signal_number : Signals) sigaddset(&action.sa_mask, signal_number);
    for (const int signal_number : Signals) {
        // A signal ignored by whoever started the run (nohup, a background
        // job) stays ignored.
        struct sigaction found {};
        if (::sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) continue;
        ::sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace peldra::platform
