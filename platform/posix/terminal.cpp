#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/select.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/process.h"
#include "platform/posix/linux.h"
#include "platform/posix/retry.h"

namespace peldra::platform {

namespace {

constexpr char Escape = '\x1b';

int Milliseconds(const timespec& from, const timespec& to) {
    return static_cast<int>((to.tv_sec - from.tv_sec) * 1000 + (to.tv_nsec - from.tv_nsec) / 1000000);
}

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

// Finds a cursor position report "ESC [ row ; column R" in `bytes`; takes
// it out and returns it.
CursorPosition TakeReport(std::string& bytes) {
    for (std::size_t start = bytes.find(Escape); start != std::string::npos; start = bytes.find(Escape, start + 1)) {
        std::size_t i = start + 1;
        if (i >= bytes.size() || bytes[i] != '[') continue;
        int numbers[2] = {0, 0};
        int which = 0;
        bool digits = false;
        for (++i; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c >= '0' && c <= '9' && numbers[which] < 10000) {
                numbers[which] = numbers[which] * 10 + (c - '0');
                digits = true;
            } else if (c == ';' && which == 0 && digits) {
                which = 1;
                digits = false;
            } else {
                break;
            }
        }
        if (i < bytes.size() && bytes[i] == 'R' && which == 1 && digits) {
            bytes.erase(start, i + 1 - start);
            return {numbers[0], numbers[1]};
        }
    }
    return {};
}


bool IsControllingTerminal(int fd) { return ::isatty(fd) == 1 && ::tcgetpgrp(fd) != -1; }

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool IsPipe(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

int OpenControllingTerminal() { return ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC); }

bool SameTerminal(int fd, int other) {
    struct stat a {}, b {};
    if (::fstat(fd, &a) != 0 || ::fstat(other, &b) != 0) return false;
    if (!S_ISCHR(a.st_mode) || !S_ISCHR(b.st_mode)) return false;
    if (a.st_rdev == b.st_rdev) return true;
    // What /dev/tty opens is the controlling terminal under a device number
    // of its own: the same terminal as a descriptor that is the controlling
    // terminal too.
    struct stat any_controlling {};
    if (::stat("/dev/tty", &any_controlling) != 0) return false;
    if (a.st_rdev == any_controlling.st_rdev) return IsControllingTerminal(other);
    if (b.st_rdev == any_controlling.st_rdev) return IsControllingTerminal(fd);
    return false;
}

ScreenSize TerminalSize(int fd) {
    winsize size{};
    ScreenSize result;
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        result.Width = size.ws_col;
        result.Height = size.ws_row;
    }
    return result;
}

int EndOfDataKey(int fd) noexcept {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0 || settings.c_cc[VEOF] == _POSIX_VDISABLE) return -1;
    return settings.c_cc[VEOF];
}

bool IsOpenForReading(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

void DropLateAnswers(std::string& bytes, int& owed) {
    while (owed > 0 && TakeReport(bytes).Row > 0) --owed;
}

CursorPosition QueryCursor(int out, int in, std::string& typed, int timeout_ms, int& owed, ScreenSize* shown) {
    // The second question puts the cursor as far down and right as it goes,
    // asks again and puts it back: the answer is the size the terminal shows.
    WriteQuietly(out, shown != nullptr ? "\x1b[6n\x1b" "7\x1b[999;999H\x1b[6n\x1b" "8" : "\x1b[6n");
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    std::string bytes;
    CursorPosition position;
    const int asked = shown != nullptr ? 2 : 1;
    int answered = 0;
    for (;;) {
        DropLateAnswers(bytes, owed);
        if (owed == 0) {
            if (position.Row == 0) {
                position = TakeReport(bytes);
                if (position.Row > 0) ++answered;
            }
            if (position.Row > 0 && shown == nullptr) break;
            if (position.Row > 0) {
                const CursorPosition corner = TakeReport(bytes);
                if (corner.Row > 0) {
                    ++answered;
                    *shown = {corner.Column, corner.Row};
                    break;
                }
            }
        }
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const int left = timeout_ms - Milliseconds(start, now);
        if (left <= 0 || !WaitForInput(in, left)) break;
        if (ReadAvailable(in, bytes) != ReadResult::Read) break;
    }
    owed += asked - answered;
    typed += bytes;
    return position;
}

bool WaitForInput(int fd, int timeout_ms) {
    pollfd wanted{fd, POLLIN, 0};
    // A failure counts as bytes: the read tells what is wrong.
    return RetryOnEintr([&] { return ::poll(&wanted, 1, timeout_ms); }) != 0;
}

unsigned WaitForInputOrSignal(const int* fds, int count, const WakeSignalsHeld& held, long long timeout_ns) {
    timespec limit{};
    if (timeout_ns >= 0) {
        limit.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000LL);
        limit.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000LL);
    }
    unsigned ready = 0;
#ifdef PELDRA_LINUX
    pollfd wanted[4]{};
    for (int i = 0; i < count; ++i) wanted[i] = {fds[i], POLLIN, 0};
    if (::ppoll(wanted, static_cast<nfds_t>(count), timeout_ns >= 0 ? &limit : nullptr, &held.Outside) > 0)
        for (int i = 0; i < count; ++i)
            if (wanted[i].revents != 0) ready |= 1u << i;
#else
    // pselect lets the signals in for the wait alone, as ppoll does.
    fd_set wanted;
    FD_ZERO(&wanted);
    int highest = -1;
    for (int i = 0; i < count; ++i) {
        if (fds[i] < 0 || fds[i] >= FD_SETSIZE) continue;
        FD_SET(fds[i], &wanted);
        highest = std::max(highest, fds[i]);
    }
    if (::pselect(highest + 1, &wanted, nullptr, nullptr, timeout_ns >= 0 ? &limit : nullptr, &held.Outside) > 0)
        for (int i = 0; i < count; ++i)
            if (fds[i] >= 0 && fds[i] < FD_SETSIZE && FD_ISSET(fds[i], &wanted)) ready |= 1u << i;
#endif
    return ready;
}

ReadResult ReadAvailable(int fd, std::string& bytes) {
    if (!WaitForInput(fd, 0)) return ReadResult::Nothing;
    char buffer[256];
    const ssize_t got = RetryOnEintr([&] { return ::read(fd, buffer, sizeof buffer); });
    if (got > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
        return ReadResult::Read;
    }
    if (got == 0) return ReadResult::End;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::Nothing;
    return ReadResult::Failed;
}

ReadResult ReadOneByte(int fd, char& byte) {
    for (;;) {
        const ssize_t got = RetryOnEintr([&] { return ::read(fd, &byte, 1); });
        if (got == 1) return ReadResult::Read;
        if (got == 0) return ReadResult::End;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return ReadResult::Failed;
        // Set not to block by whoever handed it over: waited for.
        pollfd wanted{fd, POLLIN, 0};
        if (RetryOnEintr([&] { return ::poll(&wanted, 1, -1); }) < 0) return ReadResult::Failed;
    }
}

void WriteQuietly(int fd, std::string_view bytes) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = RetryOnEintr([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

bool CapableTerminal() {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

void AppendCursorTo(std::string& out, int row, int column) {
    out += "\x1b[";
    AppendNumber(out, row);
    out += ';';
    AppendNumber(out, column);
    out += 'H';
}

void AppendCursorMove(std::string& out, int rows, int column) {
    if (rows != 0) {
        out += "\x1b[";
        AppendNumber(out, rows < 0 ? -rows : rows);
        out += rows < 0 ? 'A' : 'B';
    }
    out += "\x1b[";
    AppendNumber(out, column);
    out += 'G';
}

void AppendScrollRegion(std::string& out, int top, int bottom) {
    out += "\x1b[";
    AppendNumber(out, top);
    out += ';';
    AppendNumber(out, bottom);
    out += 'r';
}

}  // namespace peldra::platform
