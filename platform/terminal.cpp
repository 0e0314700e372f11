#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace peldra::platform {

namespace {

// The escape sequences of the cursor, editing and function keys, after
// ESC: the introducer ("[" CSI, "O" SS3, "[[" the Linux console's F1 to
// F5), the first number (0: none, or 1 followed by modifiers) and the final
// byte. Modifiers after the first number do not change the key.
struct KeySequence {
    std::string_view introducer;
    int number;
    char final;
    unsigned char scan;
};

constexpr KeySequence KeySequences[] = {
    {"[", 0, 'A', 0x48}, {"[", 0, 'B', 0x50}, {"[", 0, 'C', 0x4D}, {"[", 0, 'D', 0x4B},
    {"[", 0, 'H', 0x47}, {"[", 0, 'F', 0x4F},
    {"O", 0, 'A', 0x48}, {"O", 0, 'B', 0x50}, {"O", 0, 'C', 0x4D}, {"O", 0, 'D', 0x4B},
    {"O", 0, 'H', 0x47}, {"O", 0, 'F', 0x4F},
    {"[", 1, '~', 0x47}, {"[", 7, '~', 0x47}, {"[", 4, '~', 0x4F}, {"[", 8, '~', 0x4F},
    {"[", 2, '~', 0x52}, {"[", 3, '~', 0x53}, {"[", 5, '~', 0x49}, {"[", 6, '~', 0x51},
    {"O", 0, 'P', 0x3B}, {"O", 0, 'Q', 0x3C}, {"O", 0, 'R', 0x3D}, {"O", 0, 'S', 0x3E},
    {"[", 0, 'P', 0x3B}, {"[", 0, 'Q', 0x3C}, {"[", 0, 'R', 0x3D}, {"[", 0, 'S', 0x3E},
    {"[", 11, '~', 0x3B}, {"[", 12, '~', 0x3C}, {"[", 13, '~', 0x3D}, {"[", 14, '~', 0x3E},
    {"[", 15, '~', 0x3F}, {"[", 17, '~', 0x40}, {"[", 18, '~', 0x41}, {"[", 19, '~', 0x42},
    {"[", 20, '~', 0x43}, {"[", 21, '~', 0x44},
    {"[[", 0, 'A', 0x3B}, {"[[", 0, 'B', 0x3C}, {"[[", 0, 'C', 0x3D}, {"[[", 0, 'D', 0x3E},
    {"[[", 0, 'E', 0x3F},
};

// Code page 437 as Unicode; 00h shows as a blank.
constexpr std::array<char16_t, 256> Cp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 20h to 7Eh: ASCII; 7Fh: the house.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C,
    0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039,
    0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046,
    0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060,
    0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D,
    0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A,
    0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

static_assert(Cp437[0x7F] == 0x2302 && Cp437[0x80] == 0x00C7 && Cp437[0xFE] == 0x25A0 && Cp437[0xFF] == 0x00A0);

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

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool HasControllingTerminal() {
    const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int OpenControllingTerminal() { return ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC); }

bool IsControllingTerminal(int fd) { return ::isatty(fd) == 1 && ::tcgetpgrp(fd) != -1; }

bool SameTerminal(int fd, int other) {
    struct stat a {}, b {};
    if (::fstat(fd, &a) != 0 || ::fstat(other, &b) != 0) return false;
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

ScreenSize TerminalSize(int fd) {
    winsize size{};
    ScreenSize result;
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        result.width = size.ws_col;
        result.height = size.ws_row;
    }
    return result;
}

namespace {

void SetRunMode(int fd, termios settings, bool keyboard) {
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    if (keyboard) {
        settings.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
        // Enter stays CR; Ctrl-S and Ctrl-Q are keys, not flow control; a
        // line break reads as a NUL byte instead of raising SIGINT.
        settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT);
    }
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &settings);
}

}  // namespace

TerminalHandle EnterRunMode(int fd, bool keyboard) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return -1;
    const TerminalHandle handle = SaveTerminal(fd);
    SetRunMode(fd, settings, keyboard);
    return handle;
}

void AddKeyboardMode(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) == 0) SetRunMode(fd, settings, true);
}

CursorPosition QueryCursor(int out, int in, std::string& typed, int timeout_ms) {
    WriteAll(out, "\x1b[6n");
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    std::string bytes;
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const int left = timeout_ms - Milliseconds(start, now);
        if (left <= 0 || !WaitForInput(in, left)) break;
        if (ReadWaiting(in, bytes) != ReadResult::Read) break;
        const CursorPosition position = TakeReport(bytes);
        if (position.row > 0) {
            typed += bytes;
            return position;
        }
    }
    typed += bytes;
    return {};
}

bool WaitForInput(int fd, int timeout_ms) {
    pollfd wanted{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&wanted, 1, timeout_ms);
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return true;  // let the read tell what is wrong
    }
}

ReadResult ReadWaiting(int fd, std::string& bytes) {
    if (!WaitForInput(fd, 0)) return ReadResult::Nothing;
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
            return ReadResult::Read;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::Nothing;
        return ReadResult::End;
    }
}

ReadResult ReadOneByte(int fd, char& byte) {
    for (;;) {
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 1) return ReadResult::Read;
        if (got < 0 && errno == EINTR) continue;
        return ReadResult::End;
    }
}

void WriteAll(int fd, std::string_view bytes) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

bool IgnoreInterrupt() {
    bool ignored = false;
    for (const int signal_number : {SIGINT, SIGTSTP}) {
        struct sigaction found {};
        if (::sigaction(signal_number, nullptr, &found) != 0 || found.sa_handler != SIG_DFL) continue;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        if (::sigaction(signal_number, &ignore, nullptr) == 0) ignored = true;
    }
    return ignored;
}

void DefaultInterrupt() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTSTP, SIG_DFL);
}

namespace {

// The PC scan code of Alt and a letter, 0 for any other byte.
int AltScanCode(unsigned char byte) {
    static constexpr std::string_view Rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr int RowStart[] = {0x10, 0x1E, 0x2C};
    const char lower = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    for (int row = 0; row < 3; ++row) {
        const std::size_t at = Rows[row].find(lower);
        if (at != std::string_view::npos) return RowStart[row] + static_cast<int>(at);
    }
    return 0;
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes, bool complete) {
    const auto byte = static_cast<unsigned char>(bytes[0]);
    if (byte == 0x7F) return {1, std::string(1, '\x08')};
    // A NUL is what a line break reads as: the break key.
    if (byte == 0x00) return {1, std::string(2, '\0')};
    if (byte != 0x1B) return {1, std::string(1, bytes[0])};
    const DecodedKey lone_escape{1, std::string(1, Escape)};
    if (bytes.size() == 1) return complete ? lone_escape : DecodedKey{};

    std::string_view introducer;
    std::size_t i = 1;
    if (bytes[1] == 'O') {
        introducer = "O";
        i = 2;
    } else if (bytes[1] == '[') {
        introducer = "[";
        i = 2;
        if (i < bytes.size() && bytes[i] == '[') {
            introducer = "[[";
            i = 3;
        }
    } else if (static_cast<unsigned char>(bytes[1]) >= 0x20 && static_cast<unsigned char>(bytes[1]) < 0x7F) {
        // ESC and a character in one go is that key with Alt: an extended
        // key, never the character itself.
        const int scan = AltScanCode(static_cast<unsigned char>(bytes[1]));
        return {2, scan ? std::string{'\0', static_cast<char>(scan)} : std::string()};
    } else {
        return lone_escape;  // ESC before a control key
    }

    // Parameters (digits and ';'), then the final byte.
    int number = 0;
    bool first = true;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            if (first && number < 1000) number = number * 10 + (c - '0');
        } else if (c == ';' || c == ':' || c == '<' || c == '=' || c == '>' || c == '?') {
            first = false;
        } else if (c >= 0x20 && c <= 0x2F) {
            first = false;  // intermediate bytes
        } else {
            break;
        }
    }
    if (i >= bytes.size()) return complete ? lone_escape : DecodedKey{};
    if (introducer == "O") number = 0;  // SS3 carries at most a modifier
    const char final = bytes[i];
    const std::size_t length = i + 1;
    if (static_cast<unsigned char>(final) < 0x40 || static_cast<unsigned char>(final) > 0x7E) {
        // Not a sequence after all: ESC is a key of its own.
        return lone_escape;
    }
    for (const KeySequence& sequence : KeySequences) {
        if (sequence.introducer != introducer || sequence.final != final) continue;
        if (sequence.number == number || (sequence.number == 0 && number == 1)) {
            return {length, std::string{'\0', static_cast<char>(sequence.scan)}};
        }
    }
    return {length, std::string()};
}

void AppendGlyph(std::string& out, unsigned char byte) {
    const char32_t code = Cp437[byte];
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void AppendCursorTo(std::string& out, int row, int column) {
    out += "\x1b[";
    AppendNumber(out, row);
    out += ';';
    AppendNumber(out, column);
    out += 'H';
}

void AppendScrollRegion(std::string& out, int top, int bottom) {
    out += "\x1b[";
    AppendNumber(out, top);
    out += ';';
    AppendNumber(out, bottom);
    out += 'r';
}

}  // namespace peldra::platform
