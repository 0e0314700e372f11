// The whole program on a real terminal: an 80 by 25 tmux pane on a server
// of its own, driven with keys and read back as the screen a user sees.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support.h"

namespace peldra::e2e {
namespace {

TEST_F(TmuxPane, BannerAddingRowAndTheBar) {
    struct Case {
        int lines;
        int filled;
    };
    for (const Case c : {Case{80, 1}, Case{1640, 40}, Case{2040, 30}}) {
        SCOPED_TRACE(c.lines);
        dir.Write("status", "");
        dir.Write("notes.txt", Lines(c.lines));
        ::unlink((dir / "notes.pdx").c_str());
        Start({"notes.txt"});
        ASSERT_TRUE(Ended());
        EXPECT_EQ(Status(), 0);
        const std::vector<std::string> rows = Screen();
        EXPECT_EQ(rows[1], "");
        EXPECT_EQ(rows[2], "PELDRA 1.00");
        EXPECT_EQ(rows[3], "PELDRA.  Makes text friendly visible in FX-880P.");
        EXPECT_EQ(rows[4], "");
        EXPECT_EQ(rows[5], "Adding NOTES.PDX   " + Cells(c.filled));
        EXPECT_EQ(rows[6], "");
        const Cursor cursor = CursorNow();
        EXPECT_EQ(cursor.row, 6);
        EXPECT_EQ(cursor.column, 1);
        ExpectRestored();
        EXPECT_EQ(dir.Read("notes.pdx").size(), 33u * static_cast<unsigned>(c.lines));
    }
}

TEST_F(TmuxPane, TheQuestionTakesOnlyYOrN) {
    struct Case {
        const char* answer;
        bool rewritten;
    };
    for (const Case c : {Case{"y", true}, Case{"n", false}}) {
        SCOPED_TRACE(c.answer);
        dir.Write("status", "");
        dir.Write("a.txt", Lines(3));
        dir.Write("notes.pdx", "old");
        Start({"a.txt", "notes.pdx"});
        ASSERT_TRUE(Shows("Overwrite (y/n)?"));
        // Flow-control keys and Alt with y or n are keys like any other.
        Tmux("send-keys q Enter Up C-c F1 C-s M-y M-n");
        Tmux(std::string("send-keys ") + c.answer);
        ASSERT_TRUE(Ended());
        EXPECT_EQ(Status(), 0);
        const std::vector<std::string> rows = Screen();
        EXPECT_EQ(rows[4], "");
        EXPECT_EQ(rows[5], "NOTES.PDX already exists. Overwrite (y/n)?");
        EXPECT_EQ(rows[6], "") << "the keys are not shown";
        EXPECT_EQ(rows[7], c.rewritten ? "Adding NOTES.PDX" : "");
        EXPECT_EQ(dir.Read("notes.pdx"), c.rewritten ? Records(3) : "old");
        ExpectRestored();
    }
}

TEST_F(TmuxPane, RedirectedInputAnswersWhileTheScreenShows) {
    dir.Write("a.txt", Lines(1));
    dir.Write("notes.pdx", "old");
    dir.Write("answers", "xy");
    Start({"a.txt", "notes.pdx"}, "", " < answers");
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Status(), 0);
    const std::vector<std::string> rows = Screen();
    EXPECT_EQ(rows[5], "NOTES.PDX already exists. Overwrite (y/n)?");
    EXPECT_EQ(rows[7], "Adding NOTES.PDX");
    EXPECT_EQ(dir.Read("notes.pdx"), Records(1));
    ExpectRestored();
}

TEST_F(TmuxPane, InputThatIsTheDestinationLeavesTheAnswerToTheKeyboard) {
    dir.Write("a.txt", Lines(2));
    dir.Write("notes.pdx", "yes, old notes\r\n");
    Start({"a.txt", "notes.pdx"}, "", " < notes.pdx");
    ASSERT_TRUE(Shows("Overwrite (y/n)?"));
    Tmux("send-keys q y");
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Status(), 0);
    const std::vector<std::string> rows = Screen();
    EXPECT_EQ(rows[5], "NOTES.PDX already exists. Overwrite (y/n)?");
    EXPECT_EQ(rows[6], "") << "the keys are not shown";
    EXPECT_EQ(rows[7], "Adding NOTES.PDX");
    EXPECT_EQ(dir.Read("notes.pdx"), Records(2));
    ExpectRestored();
}

TEST_F(TmuxPane, ARunStartedOnTheLastRow) {
    dir.Write("a.txt", Lines(1));
    // 24 rows of earlier output, and a prompt on row 25.
    Start({"a.txt", "x.pdx"}, "i=1; while [ $i -le 24 ]; do echo earlier $i; i=$((i+1)); done; printf 'prompt$ '; ");
    ASSERT_TRUE(Ended());
    const std::vector<std::string> rows = Screen();
    // One scroll at the first touch, then one for each of the five lines.
    for (int row = 1; row <= 18; ++row) EXPECT_EQ(rows[row], "earlier " + std::to_string(row + 6)) << row;
    EXPECT_EQ(rows[19], "");
    EXPECT_EQ(rows[20], "PELDRA 1.00");
    EXPECT_EQ(rows[22], "");
    EXPECT_EQ(rows[23], "Adding X.PDX");
    EXPECT_EQ(rows[24], "");
    EXPECT_EQ(rows[25], "prompt$") << "the last row is left as it was";
    const Cursor cursor = CursorNow();
    EXPECT_EQ(cursor.row, 24);
    EXPECT_EQ(cursor.column, 1);
    ExpectRestored();
}

TEST_F(TmuxPane, ANameTooLongForTheBar) {
    struct Case {
        std::size_t length;
        int filled;  // cells shown after 1,640 lines
    };
    for (const Case c : {Case{31, 39}, Case{70, 0}}) {
        SCOPED_TRACE(c.length);
        dir.Write("status", "");
        dir.Write("a.txt", Lines(1640));
        const std::string name(c.length, 'n');
        Start({"a.txt", name});
        ASSERT_TRUE(Ended());
        EXPECT_EQ(Status(), 0) << "the bar never ends the run";
        const std::vector<std::string> rows = Screen();
        const std::string adding = "Adding " + std::string(c.length, 'N');
        EXPECT_EQ(rows[5], c.filled > 0 ? adding + "   " + Cells(c.filled) : adding);
        EXPECT_EQ(rows[6], "");
        EXPECT_EQ(CursorNow().row, 6);
        ExpectRestored();
    }
}

// However a signal ends the run, the terminal is given back as found.
TEST_F(TmuxPane, GivenBackAfterASignal) {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal_number);
        dir.Write("status", "");
        dir.Write("a.txt", Lines(1));
        dir.Write("notes.pdx", "old");
        Start({"a.txt", "notes.pdx"});
        ASSERT_TRUE(Shows("Overwrite (y/n)?"));
        ASSERT_FALSE(CursorNow().shown) << "hidden while the run goes on";
        const pid_t pid = ProgramPid();
        ASSERT_GT(pid, 0);
        // The question waits in the kernel rather than spinning.
        std::string state;
        ASSERT_TRUE(WaitUntil([&] {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            state = line.substr(line.rfind(')') + 2, 1);
            return state == "S";
        })) << state;
        ::kill(pid, signal_number);
        ASSERT_TRUE(Ended());
        EXPECT_EQ(Status(), 128 + signal_number);
        const Cursor cursor = CursorNow();
        EXPECT_EQ(cursor.row, 6) << "left where the console had it";
        EXPECT_EQ(cursor.column, 1);
        ExpectRestored();
        EXPECT_EQ(dir.Read("notes.pdx"), "old");
    }
}

// Whether the process `pid` waits in the kernel in a write.
bool WaitsInAWrite(pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    syscall >> number;
    return number == SYS_write;
}

// The wait status of `child` once it has ended within `timeout`; -1 (and
// the child killed) when it has not.
int EndWithin(pid_t child, std::chrono::milliseconds timeout) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (handle >= 0) {
        pollfd ended{handle, POLLIN, 0};
        ::poll(&ended, 1, static_cast<int>(timeout.count()));
        ::close(handle);
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

// A terminal whose output nobody takes (a pane frozen, a serial line held
// by its far end): the quit key and SIGTERM still end the run at once, and
// the terminal gets its settings back.
TEST(HeldOutput, TheWayOutNeverWaitsForTheTerminal) {
    struct Case {
        const char* reason;
        std::vector<std::string> arguments;
        bool quit_key;  // Ctrl-\ typed; else SIGTERM from outside
    };
    const Case cases[] = {
        {"the quit key, the records going to the terminal itself", {"notes.txt", "/dev/tty"}, true},
        {"SIGTERM, the records going to the terminal by its device name", {"notes.txt", "SCRN:"}, false},
    };
    TempDir dir;
    dir.Write("notes.txt", Lines(20000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        ChildSetUp setup;
        setup.new_session = true;
        setup.terminal = ::ptsname(master);
        const int slave = ::open(setup.terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        termios found{};
        ASSERT_EQ(::tcgetattr(slave, &found), 0);
        setup.in = setup.out = setup.err = slave;
        setup.directory = dir.Path();
        const pid_t child = StartProgram(c.arguments, setup);
        // The destination exists: y once keys are read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        termios now{};
        while (::tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) != 0 &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 5);
        }
        ASSERT_EQ(::write(master, "y", 1), 1);
        // Nobody reads the terminal: the run soon waits in a write.
        bool held = false;
        while (!(held = WaitsInAWrite(child)) && std::chrono::steady_clock::now() < deadline) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 10);
        }
        EXPECT_TRUE(held) << "the run never waited in a write";
        const auto start = std::chrono::steady_clock::now();
        if (c.quit_key) {
            ASSERT_EQ(::write(master, "\x1c", 1), 1);
        } else {
            ASSERT_EQ(::kill(child, SIGTERM), 0);
        }
        const int status = EndWithin(child, std::chrono::seconds(1));
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_NE(status, -1) << "the run did not end within 1 s";
        EXPECT_EQ(StatusOf(status), c.quit_key ? 131 : 143);
        EXPECT_LT(took, std::chrono::seconds(1));
        termios after{};
        ASSERT_EQ(::tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_iflag, found.c_iflag);
        EXPECT_EQ(after.c_oflag, found.c_oflag);
        EXPECT_EQ(after.c_lflag, found.c_lflag);
        EXPECT_EQ(std::memcmp(after.c_cc, found.c_cc, sizeof found.c_cc), 0);
        ::close(slave);
        ::close(master);
    }
}

// Keys that cannot be read end the run as a failure: the message, the
// cause naming the input as it is, status 1, the destination as it was.
TEST(KeysThatCannotBeRead, EndTheRunAsAFailure) {
    TempDir dir;
    dir.Write("a.txt", Lines(3));
    dir.Write("notes.pdx", "old");
    ChildSetUp setup;
    setup.in = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // reads fail with EISDIR
    ASSERT_GE(setup.in, 0);
    setup.out = TempFile();
    setup.err = TempFile();
    setup.directory = dir.Path();
    const pid_t child = StartProgram({"a.txt", "notes.pdx"}, setup);
    const int status = EndWithin(child, std::chrono::seconds(10));
    ASSERT_NE(status, -1);
    EXPECT_EQ(StatusOf(status), 1);
    EXPECT_EQ(Slurp(setup.out), Banner() + Question("NOTES.PDX") + "\r\nError !!!\r\n");
    EXPECT_EQ(Slurp(setup.err), "peldra: cannot read standard input: Is a directory\n");
    EXPECT_EQ(dir.Read("notes.pdx"), "old");
    for (const int fd : {setup.in, setup.out, setup.err}) ::close(fd);
}

}  // namespace
}  // namespace peldra::e2e
