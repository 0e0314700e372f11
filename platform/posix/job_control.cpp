#include "platform/posix/job_control.h"

#include <signal.h>
#include <unistd.h>

#include "platform/posix/signals.h"

namespace peldra::platform {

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
        const int before = StopsSeen();
        // The whole group stops, as the terminal would stop it, until the
        // shell brings it to the foreground.
        ::kill(0, signal_number);
        if (StopsSeen() == before) return;  // nothing stopped it: nobody would bring it back
    }
}

}  // namespace peldra::platform
