/*
 * Empties a terminal's pending input, keeping the bytes that are text, and pushes those back as if
 * typed. TakeTypeAhead has to run first: it ends with a flush of the input queue, which would
 * discard whatever TypeAgain had put there. Neither function waits for a key.
 */
#include "platform/posix/type_ahead.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace peldra::platform {

std::size_t TakeTypeAhead(int fd, char* kept, std::size_t room) noexcept {
    std::size_t count = 0;
    // Outlives each read, so a sequence split between two buffers is still dropped whole: after
    // ESC and '[', 'A' (0x41) ends it and is not kept.
    enum { Plain, AfterEscape, InSequence, LastOfSequence } state = Plain;
    // At most 64 reads of 64 bytes, 4096 in all, so steady input cannot hold up a restore.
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

void TypeAgain(int fd, const char* bytes, std::size_t size) noexcept {
#ifdef TIOCSTI
    // TIOCSTI takes one byte a call; the first refusal drops the rest.
    for (std::size_t i = 0; i < size; ++i)
        if (::ioctl(fd, TIOCSTI, bytes + i) != 0) return;
#else
    (void)fd;
    (void)bytes;
    (void)size;
#endif
}

}  // namespace peldra::platform
