// What was typed at a keyboard while the run held it, handed back to the
// shell: only the printable keys, so the shell never reads a Ctrl-D as its
// end or a control key as a command. Async-signal-safe: only poll, read,
// ioctl and tcflush are called.
#pragma once

#include <cstddef>

namespace peldra::platform {

// Takes every key waiting on the keyboard `fd` out of its input and keeps
// the printable ones in `kept`: escape sequences (a cursor key) and
// control keys (Ctrl-D, Ctrl-C) are dropped. Returns how many were kept.
std::size_t TakeTypeAhead(int fd, char* kept, std::size_t room) noexcept;
// Types `bytes` on the terminal `fd` as if the user had, where the system
// allows it; nothing otherwise.
void TypeAgain(int fd, const char* bytes, std::size_t size) noexcept;

}  // namespace peldra::platform
