// System calls that a signal can interrupt.
#pragma once

#include <cerrno>

namespace peldra::platform {

// Makes `call` (a system call returning -1 with errno set on failure) again
// for as long as it fails with EINTR; its last result, errno as it left it.
template <class Call>
auto RetryOnEintr(Call&& call) {
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR)) return result;
    }
}

}  // namespace peldra::platform
