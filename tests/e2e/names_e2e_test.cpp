// File names through the whole program: bad names, one file under several
// names, letter case, device names and the terminal as a device.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/support.h"

namespace peldra::e2e {
namespace {

TEST(Names, BadNamesAreRefusedAndNothingIsCreated) {
    const FailureCase cases[] = {
        {"a source in a missing directory, in other case", {"NODIR/A.TXT", "out"}, "File not found !!!"},
        {"an unexpanded wildcard as the source", {"*.txt", "out"}, "File not found !!!"},
        {"a wildcard in the destination", {"a.txt", "*.pdx"}, "File not found !!!"},
        {"a question mark in the destination", {"a.txt", "out?"}, "File not found !!!"},
        {"a control byte in a source that exists", {"a\x01.txt", "out"}, "File not found !!!"},
        {"an escape sequence in the destination", {"a.txt", "out\x1b[2J"}, "File not found !!!"},
        {"a destination above the root",
         {"a.txt", "../../../../../../../../../../../../../../../../../../../../out"},
         "File not found !!!"},
    };
    for (const FailureCase& c : cases) {
        TempDir dir;
        dir.Write("a.txt", "a\r\n");
        dir.Write("a\x01.txt", "control\r\n");
        const std::set<std::string> before = Entries(dir.Path());
        const RunResult result = RunPeldra(dir, c.arguments, Answering("y"));
        EXPECT_TRUE(EndedWith(result, c.message)) << c.reason;
        EXPECT_EQ(Entries(dir.Path()), before) << c.reason;
    }
}

TEST(Names, TheSourceUnderAnyOfItsNamesIsNotTheDestination) {
    struct Alias {
        const char* reason;
        std::vector<std::string> arguments;
    };
    TempDir dir;
    const std::string source = "the source\r\nkeeps its content\r\n";
    const std::string here = dir.Path().substr(dir.Path().rfind('/') + 1);
    const Alias aliases[] = {
        {"the same name", {"notes.txt", "notes.txt"}},
        {"in other letter case", {"notes.txt", "NOTES.TXT"}},
        {"through .", {"notes.txt", "./notes.txt"}},
        {"through ../dir/", {"notes.txt", "../" + here + "/notes.txt"}},
        {"through a directory and .. with backslashes", {"notes.txt", "sub\\..\\notes.txt"}},
        {"by the absolute name", {"notes.txt", dir / "notes.txt"}},
        {"through a symbolic link", {"notes.txt", "link.txt"}},
        {"the source through the link, the destination by name", {"link.txt", "notes.txt"}},
        {"through a hard link", {"notes.txt", "hard.txt"}},
        {"through a link to the directory", {"notes.txt", "dirlink/notes.txt"}},
        {"the default destination is the source", {"NOTES.PDX"}},
    };
    dir.Write("notes.txt", source);
    dir.Write("notes.pdx", source);
    ::mkdir((dir / "sub").c_str(), 0777);
    ASSERT_EQ(::symlink("notes.txt", (dir / "link.txt").c_str()), 0);
    ASSERT_EQ(::link((dir / "notes.txt").c_str(), (dir / "hard.txt").c_str()), 0);
    ASSERT_EQ(::symlink(".", (dir / "dirlink").c_str()), 0);
    for (const Alias& a : aliases) {
        const RunResult result = RunPeldra(dir, a.arguments, Answering("y"));
        EXPECT_TRUE(EndedWith(result, "Error !!!")) << a.reason;
        EXPECT_EQ(dir.Read("notes.txt"), source) << a.reason;
        EXPECT_EQ(dir.Read("notes.pdx"), source) << a.reason;
    }
}

TEST(Names, NamesThatDoNotExistAsSpelledAreFoundInOtherCase) {
    TempDir dir;
    dir.Write("notes.txt", "n\r\n");
    const RunResult first = RunPeldra(dir, {"NOTES.TXT"});
    EXPECT_EQ(first.out, Banner() + AddingLine("NOTES.PDX"));
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(dir.Read("NOTES.pdx"), Pad("n")) << "a new destination is created as typed";

    dir.Write("NOTES.pdx", "old");
    dir.Write("notes.txt", "m\r\n");
    EXPECT_EQ(RunPeldra(dir, {"Notes.Txt", "notes.PDX"}, Answering("y")).status, 0);
    EXPECT_EQ(dir.Read("NOTES.pdx"), Pad("m")) << "an existing destination in other case is overwritten";
    EXPECT_FALSE(dir.Exists("notes.PDX"));

    ::mkdir((dir / "Docs").c_str(), 0777);
    ::mkdir((dir / "out").c_str(), 0777);
    dir.Write("Docs/ReadMe.txt", "r\r\n");
    EXPECT_EQ(RunPeldra(dir, {"docs/README.TXT", "OUT/Read.Pdx"}).status, 0);
    EXPECT_EQ(dir.Read("out/Read.Pdx"), Pad("r")) << "directories are found in other case too";
}

TEST(Names, ColonsAndPunctuationAreOrdinaryCharacters) {
    TempDir dir;
    dir.Write("a.txt", "a\r\n");
    for (const std::string name : {"SCRNX:", "SCRN", "c:out", "a+b,c;d=e[1]|f.g.h", ".hidden"}) {
        const RunResult result = RunPeldra(dir, {"a.txt", name}, Answering("y"));
        EXPECT_EQ(result.status, 0) << name << result.out;
        EXPECT_EQ(dir.Read(name), Pad("a")) << name;
    }
}

TEST(Names, DevicesThatCannotBeUsedThatWay) {
    const FailureCase cases[] = {
        {"PIPE: as the source", {"PIPE:", "out"}, "Error !!!"},
        {"pipe: as the destination", {"a.txt", "pipe:"}, "Error !!!"},
        {"the keyboard as the destination", {"a.txt", "KYBD:"}, "Error !!!"},
        {"a printer as the source", {"LPT1:", "out"}, "Error !!!"},
        {"the screen as the source, with more after the colon", {"scrn:xyz", "out"}, "Error !!!"},
    };
    for (const FailureCase& c : cases) {
        TempDir dir;
        dir.Write("a.txt", "a\r\n");
        const std::set<std::string> before = Entries(dir.Path());
        const RunResult result = RunPeldra(dir, c.arguments, Answering("y"));
        EXPECT_TRUE(EndedWith(result, c.message)) << c.reason;
        EXPECT_EQ(Entries(dir.Path()), before) << c.reason;
    }
}

TEST(Names, AMissingDeviceIsNeverCreated) {
    struct stat info {};
    if (::stat("/dev/lp2", &info) == 0) GTEST_SKIP() << "this machine has a third printer port";
    TempDir dir;
    dir.Write("a.txt", "a\r\n");
    EXPECT_TRUE(EndedWith(RunPeldra(dir, {"a.txt", "LPT3:"}, Answering("y")), "Error !!!"));
    EXPECT_NE(::stat("/dev/lp2", &info), 0) << "the device was created as a file";
}

// The program with a pseudo-terminal as its controlling terminal, its
// standard streams redirected to files; `typed` reaches the terminal once
// it has been switched to raw input.
struct TerminalRun {
    int status = -1;
    std::string screen;  // what reached the terminal
    termios before{};
    termios after{};
};

TerminalRun RunOnATerminal(const TempDir& dir, const std::vector<std::string>& arguments, const std::string& typed) {
    TerminalRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
    const std::string slave_name = ::ptsname(master);
    const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    ::tcgetattr(slave, &run.before);
    dir.Write("answers", "y");

    CommandLine command(arguments);

    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int tty = ::open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
        if (tty < 0 || ::chdir(dir.Path().c_str()) != 0) ::_exit(120);
        const int in = ::open("answers", O_RDONLY);
        const int out = ::open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        ::execv(command.Argv()[0], command.Argv());
        ::_exit(122);
    }
    bool sent = typed.empty();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int wstatus = 0;
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) run.screen.append(buffer, static_cast<std::size_t>(got));
        }
        termios now{};
        if (!sent && ::tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON)) {
            sent = ::write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
        }
        if (::waitpid(child, &wstatus, WNOHANG) == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &wstatus, 0);
            break;
        }
    }
    pollfd ready{master, POLLIN, 0};
    while (::poll(&ready, 1, 50) > 0 && (ready.revents & POLLIN)) {
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        run.screen.append(buffer, static_cast<std::size_t>(got));
    }
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    ::tcgetattr(slave, &run.after);
    ::close(slave);
    ::close(master);
    return run;
}

void ExpectSameSettings(const termios& before, const termios& after) {
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i) EXPECT_EQ(before.c_cc[i], after.c_cc[i]) << "c_cc[" << i << "]";
}

TEST(DeviceTerminal, TheScreenTakesTheRecordsUnprocessed) {
    TempDir dir;
    dir.Write("a.txt", "first\r\nan LF\nand\ta tab\r\n");
    const TerminalRun run = RunOnATerminal(dir, {"a.txt", "SCRN:"}, "");
    ASSERT_TRUE(run.before.c_oflag & ONLCR) << "a new terminal turns LF into CR LF";
    EXPECT_EQ(run.status, 0) << dir.Read("console.out");
    // With output processing on, an LF would reach the screen as CR LF.
    EXPECT_NE(run.screen.find(Pad("first") + Pad("an LF\nand\ta tab")), std::string::npos) << run.screen;
    ExpectSameSettings(run.before, run.after);
}

TEST(DeviceTerminal, TheKeyboardIsReadAsTypedUntilTheEndOfFileKey) {
    TempDir dir;
    const TerminalRun run = RunOnATerminal(dir, {"KYBD:", "out"}, "one\rtwo\x03\x1a\r\x04" "after\r");
    EXPECT_EQ(run.status, 0) << dir.Read("console.out");
    EXPECT_EQ(dir.Read("out"), Pad("one") + Pad("two\x03\x1a")) << "Ctrl-C and Ctrl-Z are data, CR ends a line";
    EXPECT_EQ(run.screen, "") << "nothing typed is echoed";
    ExpectSameSettings(run.before, run.after);
}

}  // namespace
}  // namespace peldra::e2e
