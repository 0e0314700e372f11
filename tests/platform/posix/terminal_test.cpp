// Waiting for keys or bytes together with the resize and continue signals:
// one that lands between a look at the flags and the wait is not lost.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "platform/posix/terminal.h"
#include "platform/posix/terminal_restore.h"

namespace peldra::platform {
namespace {

void Ignore(int) {}

TEST(WaitForInputOrSignal, ASignalThatLandedWhileHeldEndsTheWaitAtOnce) {
    struct sigaction quiet {}, before_winch {}, before_cont {};
    quiet.sa_handler = Ignore;
    sigemptyset(&quiet.sa_mask);
    ASSERT_EQ(::sigaction(SIGWINCH, &quiet, &before_winch), 0);
    ASSERT_EQ(::sigaction(SIGCONT, &quiet, &before_cont), 0);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    for (const int signal_number : {SIGWINCH, SIGCONT}) {
        SCOPED_TRACE(signal_number);
        const WakeSignalsHeld held;
        // After the flags were looked at and before the wait: the signal
        // waits for the wait.
        ::raise(signal_number);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitForInputOrSignal(&pipe_ends[0], 1, held, 5'000'000'000LL), 0u) << "no bytes came";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the signal was lost";
    }
    // Bytes end the wait as well, and say so.
    {
        const WakeSignalsHeld held;
        ASSERT_EQ(::write(pipe_ends[1], "y", 1), 1);
        EXPECT_EQ(WaitForInputOrSignal(&pipe_ends[0], 1, held), 1u);
    }
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ::sigaction(SIGWINCH, &before_winch, nullptr);
    ::sigaction(SIGCONT, &before_cont, nullptr);
}

}  // namespace
}  // namespace peldra::platform
