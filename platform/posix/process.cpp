// What the run needs of its process (platform/process.h), but its signal
// dispositions (platform/posix/signals.cpp).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"
#include "platform/posix/job_control.h"
#include "platform/posix/native.h"
#include "platform/posix/terminal.h"

namespace peldra::platform {

namespace {

// What keeps the place of the closed standard descriptor `fd`. Standard
// output's is the reading end of a pipe whose writer is gone: a write
// fails there as on the closed descriptor, and no name but standard
// output's own (/dev/stdout) leads to it, so /dev/null named as the
// destination is the null device, not standard output.
int PlaceKeeper(int fd) {
    if (fd == STDOUT_FILENO) {
        int ends[2] = {-1, -1};
        if (::pipe(ends) == 0) {
            ::close(ends[1]);
            return ends[0];
        }
    }
    const int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    if (opened >= 0) return opened;
    // Without /dev/null (a bare chroot) a handle that can neither be read
    // nor written still keeps the place.
    return ::open("/", DirectoryFlags);
}

}  // namespace

ClosedStandardHandles OpenMissingStandardHandles() noexcept {
    ClosedStandardHandles closed;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        (fd == STDIN_FILENO ? closed.Input : fd == STDOUT_FILENO ? closed.Output : closed.Error) = true;
        // The lowest free descriptor is `fd` itself, the ones below it being
        // open, unless the pipe's other end took it first.
        const int opened = PlaceKeeper(fd);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return closed;
}

void RaiseClosedStandardHandle(Operation call, const std::string& shown) {
    RaiseFromErrno(EBADF, call, shown);
}

bool StandardErrorIsForegroundTerminal() { return IsTerminal(STDERR_FILENO) && InForeground(STDERR_FILENO); }

}  // namespace peldra::platform
