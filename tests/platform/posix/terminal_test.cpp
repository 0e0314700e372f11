// Waiting for keys or bytes together with the resize and continue signals:
// one that lands between a look at the flags and the wait is not lost.
// Reading keys: an input that has nothing yet, an interrupted read, the
// end and a failure are four different things.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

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

// The writing end of the pipe a timer's signal puts a byte into.
int late_byte_to = -1;
void PutLateByte(int) {
    const char byte = 'y';
    (void)::write(late_byte_to, &byte, 1);
}

// A signal without SA_RESTART, 30 ms from now, whose handler writes 'y'
// into `fd`: it interrupts the read or the wait, and then brings the byte.
struct LateByte {
    explicit LateByte(int fd) {
        late_byte_to = fd;
        struct sigaction action {};
        action.sa_handler = PutLateByte;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &before);
        itimerval once{};
        once.it_value.tv_usec = 30'000;
        ::setitimer(ITIMER_REAL, &once, nullptr);
    }
    ~LateByte() {
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &before, nullptr);
    }
    struct sigaction before {};
};

TEST(KeyReader, EachOutcomeOfAReadIsTold) {
    struct Case {
        const char* reason;
        // Sets up the input on the pipe `ends` (or replaces its reading
        // end) and returns the descriptor to read.
        std::function<int(int ends[2])> input;
        bool late;  // a byte comes later, by a signal that interrupts
        ReadResult one_byte;
        ReadResult waiting;  // what ReadAvailable says at once
        int error;           // errno of a failure
    };
    const Case cases[] = {
        {"a byte waiting", [](int ends[2]) { (void)::write(ends[1], "y", 1); return ends[0]; }, false,
         ReadResult::Read, ReadResult::Read, 0},
        {"the end: the writer has gone", [](int ends[2]) { ::close(ends[1]); ends[1] = -1; return ends[0]; }, false,
         ReadResult::End, ReadResult::End, 0},
        {"a descriptor set not to block, empty for now: waited for, not its end",
         [](int ends[2]) {
             ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
             return ends[0];
         },
         true, ReadResult::Read, ReadResult::Nothing, 0},
        {"a read interrupted by a signal is made again", [](int ends[2]) { return ends[0]; }, true, ReadResult::Read,
         ReadResult::Nothing, 0},
        {"a directory: a failure, not the end",
         [](int ends[2]) {
             ::close(ends[0]);
             ends[0] = ::open("/", O_RDONLY | O_DIRECTORY);
             return ends[0];
         },
         false, ReadResult::Failed, ReadResult::Failed, EISDIR},
        {"a descriptor open for writing only",
         [](int ends[2]) { return ends[1]; }, false, ReadResult::Failed, ReadResult::Nothing, EBADF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        for (const bool one_byte : {true, false}) {
            SCOPED_TRACE(one_byte ? "ReadOneByte" : "ReadAvailable");
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            const int fd = c.input(ends);
            ASSERT_GE(fd, 0);
            errno = 0;
            if (one_byte) {
                char byte = 0;
                const auto start = std::chrono::steady_clock::now();
                ReadResult result;
                {
                    std::optional<LateByte> late;
                    if (c.late) late.emplace(ends[1]);
                    result = ReadOneByte(fd, byte);
                }
                EXPECT_EQ(result, c.one_byte);
                if (result == ReadResult::Read) {
                    EXPECT_EQ(byte, 'y');
                }
                if (result == ReadResult::Failed) {
                    EXPECT_EQ(errno, c.error);
                }
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            } else {
                std::string bytes;
                const ReadResult result = ReadAvailable(fd, bytes);
                EXPECT_EQ(result, c.waiting);
                if (result == ReadResult::Read) {
                    EXPECT_EQ(bytes, "y");
                }
                if (result == ReadResult::Failed) {
                    EXPECT_EQ(errno, c.error);
                }
            }
            for (const int end : ends)
                if (end >= 0) ::close(end);
        }
    }
}

// A terminal made for the test: `master` is the terminal program's side.
struct LateAnswerTerminal {
    LateAnswerTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            side = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        if (side >= 0) {
            termios raw{};
            ::tcgetattr(side, &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(side, TCSANOW, &raw);
        }
    }
    ~LateAnswerTerminal() {
        if (side >= 0) ::close(side);
        if (master >= 0) ::close(master);
    }
    void Answer(const std::string& bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int master = -1;
    int side = -1;
};

// A question the terminal answers too late: its answer, when it comes, is
// neither taken for the next question's nor left to be read as a key.
TEST(CursorQuestion, AnAnswerThatCameTooLateIsDropped) {
    LateAnswerTerminal t;
    ASSERT_GE(t.side, 0);
    std::string typed;
    int owed = 0;
    EXPECT_EQ(QueryCursor(t.side, t.side, typed, 20, owed).Row, 0) << "no answer in time";
    EXPECT_EQ(owed, 1);
    // The late answer, then the answer to the next question, then a key.
    t.Answer("\x1b[3;1R\x1b[7;9Rk");
    const CursorPosition at = QueryCursor(t.side, t.side, typed, 1000, owed);
    EXPECT_EQ(at.Row, 7);
    EXPECT_EQ(at.Column, 9);
    EXPECT_EQ(owed, 0);
    // Asked for the size shown too and answered neither in time: two owed;
    // one comes while keys are read, the other with the next answer.
    ScreenSize shown{0, 0};
    EXPECT_EQ(QueryCursor(t.side, t.side, typed, 20, owed, &shown).Row, 0);
    EXPECT_EQ(owed, 2);
    typed += "\x1b[4;1Rx";
    DropLateAnswers(typed, owed);
    EXPECT_EQ(owed, 1);
    t.Answer("\x1b[25;80R\x1b[12;2R");
    const CursorPosition next = QueryCursor(t.side, t.side, typed, 1000, owed);
    EXPECT_EQ(next.Row, 12);
    EXPECT_EQ(owed, 0);
    EXPECT_EQ(typed.find("\x1b["), std::string::npos) << "no answer is left as keys";
    EXPECT_NE(typed.find('k'), std::string::npos) << "the keys typed are kept";
    EXPECT_NE(typed.find('x'), std::string::npos);
}

}  // namespace
}  // namespace peldra::platform
