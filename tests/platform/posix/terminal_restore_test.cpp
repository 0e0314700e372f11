// Giving a terminal back: only what is still the run's own, the keys typed
// meanwhile taken out of its input, and a signal in the middle of a
// restore finishing it. Each case runs on a pseudo-terminal of its own;
// where the terminal must be a controlling one, or a signal ends the
// process, the case runs in a child, waited for with a deadline.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/terminal_restore.h"
#include "platform/process.h"

namespace peldra::platform {
namespace {

struct Pty {
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        name = ::ptsname(master);
        slave = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    int master = -1;
    int slave = -1;
    std::string name;
};

termios SettingsOf(int fd) {
    termios settings{};
    EXPECT_EQ(::tcgetattr(fd, &settings), 0) << std::strerror(errno);
    return settings;
}

bool Same(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Reads one byte from `fd` within `timeout_ms`; 0 when none came.
char ByteWithin(int fd, int timeout_ms) {
    pollfd ready{fd, POLLIN, 0};
    char byte = 0;
    if (::poll(&ready, 1, timeout_ms) != 1 || ::read(fd, &byte, 1) != 1) return 0;
    return byte;
}

// The wait status of `child` once it has ended, at most `timeout_ms` on;
// the child is killed and -1 returned when it has not.
int EndOf(pid_t child, int timeout_ms) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (handle >= 0) {
        pollfd ended{handle, POLLIN, 0};
        ::poll(&ended, 1, timeout_ms);
        ::close(handle);
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

// Where a restore pauses: the first pause tells the test and waits for
// its signal; the handler's own restore goes on through.
int pause_told = -1;
volatile sig_atomic_t paused_once = 0;
void PauseForTheSignal() {
    if (paused_once) return;
    paused_once = 1;
    const char told = 'p';
    (void)::write(pause_told, &told, 1);
    for (;;) ::pause();
}

TEST(TerminalRestore, ASignalInTheMiddleOfARestoreFinishesIt) {
    for (const int signal_number : {SIGTERM, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        Pty pty;
        ASSERT_GE(pty.slave, 0);
        const termios found = SettingsOf(pty.slave);
        int told[2];
        ASSERT_EQ(::pipe(told), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(told[0]);
            pause_told = told[1];
            InstallSignalDispositions();
            const TerminalHandle handle = TakeTerminal(pty.slave, TerminalUse::Keyboard);
            if (handle < 0) ::_exit(3);
            SetRestorePause(PauseForTheSignal);
            RestoreTerminal(handle);
            ::_exit(4);  // the signal ends the process inside the restore
        }
        ::close(told[1]);
        // The restore has begun: its bytes are out, the settings not yet back.
        ASSERT_EQ(ByteWithin(told[0], 5000), 'p') << "the restore did not reach its pause";
        EXPECT_FALSE(Same(SettingsOf(pty.slave), found)) << "the keyboard's settings were set";
        ASSERT_EQ(::kill(child, signal_number), 0);
        const int status = EndOf(child, 5000);
        ::close(told[0]);
        ASSERT_NE(status, -1) << "the handler did not end the process";
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_TRUE(Same(SettingsOf(pty.slave), found)) << "the handler finished the restore";
    }
}

TEST(TerminalRestore, GivesBackOnlyWhatIsStillItsOwn) {
    struct Case {
        const char* reason;
        std::function<void(int fd)> meanwhile;  // what happens between the take and the restore
        bool given_back;                         // the settings found come back; else those of meanwhile stay
    };
    const auto other = [](int fd) {
        // A pager's settings: no line editing, no echo, but signals on.
        termios pager{};
        ::tcgetattr(fd, &pager);
        pager.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        pager.c_lflag |= ISIG;
        pager.c_cc[VINTR] = 3;
        pager.c_cc[VMIN] = 1;
        pager.c_cc[VTIME] = 1;
        ::tcsetattr(fd, TCSANOW, &pager);
    };
    const Case cases[] = {
        {"nothing changed them: the settings found go back", [](int) {}, true},
        {"the run set them again: still its own", [](int) {}, true},
        {"another program set its own since: they stay", other, false},
    };
    for (const TerminalUse use : {TerminalUse::Keyboard, TerminalUse::Screen, TerminalUse::DataIn, TerminalUse::DataOut}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.reason);
            SCOPED_TRACE(static_cast<int>(use));
            Pty pty;
            ASSERT_GE(pty.slave, 0);
            const termios found = SettingsOf(pty.slave);
            int error = 0;
            const TerminalHandle handle = TakeTerminal(pty.slave, use, -1, &error);
            ASSERT_GE(handle, 0) << std::strerror(error);
            ASSERT_TRUE(TerminalHeld(handle));
            if (c.reason == cases[1].reason) {
                ASSERT_EQ(SetTerminalUse(handle, pty.slave, use), 0);
            }
            c.meanwhile(pty.slave);
            const termios before_restore = SettingsOf(pty.slave);
            RestoreTerminal(handle);
            EXPECT_FALSE(TerminalHeld(handle));
            EXPECT_TRUE(Same(SettingsOf(pty.slave), c.given_back ? found : before_restore));
        }
    }
}

TEST(TerminalRestore, EveryTerminalOfARunHasItsPlace) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    std::vector<TerminalHandle> taken;
    int error = 0;
    for (;;) {
        const TerminalHandle handle = TakeTerminal(pty.slave, TerminalUse::DataOut, -1, &error);
        if (handle < 0) break;
        taken.push_back(handle);
        ASSERT_LT(taken.size(), 100u);
    }
    // The screen, the keyboard, the source and the destination, each a
    // terminal of its own.
    EXPECT_GE(taken.size(), 4u);
    EXPECT_EQ(error, EMFILE) << "a full table is told, not passed over";
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) RestoreTerminal(*it);
    // Given back, the places are free again.
    const TerminalHandle again = TakeTerminal(pty.slave, TerminalUse::DataOut, -1, &error);
    EXPECT_GE(again, 0);
    RestoreTerminal(again);
    // A descriptor that is no terminal is refused with its errno.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    EXPECT_EQ(TakeTerminal(pipe_ends[0], TerminalUse::DataIn, -1, &error), -1);
    EXPECT_EQ(error, ENOTTY);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

// The keys typed during the run, as a shell reads them after it: the
// control keys are gone, the printable ones come (where the system lets a
// program type on its own terminal) and no end of input cuts the line.
TEST(TerminalRestore, KeysTypedDuringTheRunReachTheShellOnlyAsPrintableText) {
    struct Case {
        const char* reason;
        std::string typed;
        std::string printable;
    };
    const Case cases[] = {
        {"Ctrl-D between letters is no end of input", "ab\x04" "c", "abc"},
        {"Ctrl-C, Ctrl-Z and Ctrl-\\ typed as keys are dropped", "\x03x\x1a" "y", "xy"},
        {"a cursor key is dropped whole, not as [A", "p\x1b[Aq\x1bOPr", "pqr"},
        {"Enter and Tab are dropped: nothing runs unasked", "ls\r\t", "ls"},
        {"UTF-8 text stays", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Pty pty;
        ASSERT_GE(pty.slave, 0);
        int talk[2], answer[2];
        ASSERT_EQ(::pipe(talk), 0);
        ASSERT_EQ(::pipe(answer), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The terminal as the controlling one of a session of its own,
            // as at a shell.
            ::setsid();
            const int fd = ::open(pty.name.c_str(), O_RDWR);
            if (fd < 0) ::_exit(3);
            const TerminalHandle handle = TakeTerminal(fd, TerminalUse::Keyboard);
            if (handle < 0) ::_exit(4);
            (void)::write(answer[1], "t", 1);
            // Until every key has come in.
            int waiting = 0;
            for (int look = 0; look < 500 && waiting < static_cast<int>(c.typed.size()); ++look) {
                pollfd ready{fd, POLLIN, 0};
                ::poll(&ready, 1, 10);
                ::ioctl(fd, FIONREAD, &waiting);
            }
            if (waiting < static_cast<int>(c.typed.size())) ::_exit(5);
            RestoreTerminal(handle);
            (void)::write(answer[1], "r", 1);
            // The shell's next line, read as the shell's own settings have
            // it: what was typed again comes first.
            std::string line;
            while (line.find('\n') == std::string::npos) {
                char bytes[256];
                const ssize_t got = ::read(fd, bytes, sizeof bytes);
                if (got <= 0) break;
                line.append(bytes, static_cast<std::size_t>(got));
            }
            (void)::write(answer[1], line.data(), line.size());
            ::_exit(0);
        }
        ::close(answer[1]);
        ASSERT_EQ(ByteWithin(answer[0], 5000), 't');
        ASSERT_EQ(::write(pty.master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
        ASSERT_EQ(ByteWithin(answer[0], 5000), 'r');
        ASSERT_EQ(::write(pty.master, "\n", 1), 1);
        std::string line;
        for (char byte; (byte = ByteWithin(answer[0], 5000)) != 0;) line += byte;
        const int status = EndOf(child, 5000);
        ::close(talk[0]);
        ::close(talk[1]);
        ::close(answer[0]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // Where the system refuses a program typing on its terminal, the
        // keys are gone, controls and text alike.
        if (line != "\n") {
            EXPECT_EQ(line, c.printable + "\n");
        }
        EXPECT_EQ(line.find_first_of("\x03\x04\x1a\x1b"), std::string::npos);
    }
}

}  // namespace
}  // namespace peldra::platform
