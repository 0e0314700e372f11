// The run as a job of the shell's: in the foreground of its terminal or
// not, and stopped as the terminal would stop it.
#pragma once

namespace peldra::platform {

// Whether the process group is in the foreground of the terminal on `fd`;
// true for a terminal that is not the controlling one.
bool InForeground(int fd) noexcept;
// Returns once the process group is in the foreground of the terminal on
// `fd`: until then the group stops as on writing (or `reading`) in the
// background, and the shell tells the user so. Where it cannot stop (the
// signal ignored or blocked, an orphaned group) it returns at once.
void WaitForForeground(int fd, bool reading = false) noexcept;

}  // namespace peldra::platform
