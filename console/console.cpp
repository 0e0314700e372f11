#include "console/console.h"

#include <unistd.h>

#include <cerrno>

namespace peldra {

namespace {

void PutStreamByte(ConsoleState& console, char byte, std::string& out) {
    switch (byte) {
    case '\r':
    case '\n':
        out += "\r\n";
        console.StreamColumn = 1;
        break;
    case '\v':
    case '\f':
        out += byte;
        console.StreamColumn = 1;
        break;
    case '\t':
        out += byte;
        console.StreamColumn = (console.StreamColumn + 8) / 8 * 8 + 1;
        break;
    default:
        out += byte;
        ++console.StreamColumn;
        break;
    }
}

// Hands the bytes to standard output; a failed write is ignored.
void WriteAll(int fd, const std::string& bytes) {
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

}  // namespace

void ComposeStreamItem(ConsoleState& console, std::string_view text, bool end_line, std::string& out) {
    const int room = console.Width - console.StreamColumn + 1;
    if (console.StreamColumn != 1 && static_cast<long>(text.size()) > room) {
        out += "\r\n";
        console.StreamColumn = 1;
    }
    for (const char byte : text) PutStreamByte(console, byte, out);
    if (end_line) PutStreamByte(console, '\r', out);
}

void OpenConsole(ConsoleState& console) {
    console.OutputRedirected = true;
    console.InputRedirected = ::isatty(console.input_fd) != 1;
    console.StreamColumn = 1;
    console.ScreenTouched = false;
}

void CloseConsole(ConsoleState&) {}

void WriteText(ConsoleState& console, std::string_view text) {
    std::string out;
    ComposeStreamItem(console, text, false, out);
    WriteAll(console.output_fd, out);
}

void WriteLine(ConsoleState& console, std::string_view text) {
    std::string out;
    ComposeStreamItem(console, text, true, out);
    WriteAll(console.output_fd, out);
}

}  // namespace peldra
