// File names through the whole program: bad names, one file under several
// names, letter case, device names and the terminal as a device.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
        {"through .", {"notes.txt", "./notes.txt"}},
        {"through ../dir/", {"notes.txt", "../" + here + "/notes.txt"}},
        {"through a directory and .. with backslashes", {"notes.txt", "sub\\..\\notes.txt"}},
        {"by the absolute name", {"notes.txt", dir / "notes.txt"}},
        {"through a symbolic link", {"notes.txt", "link.txt"}},
        {"the source through the link, the destination by name", {"link.txt", "notes.txt"}},
        {"through a hard link", {"notes.txt", "hard.txt"}},
        {"through a link to the directory", {"notes.txt", "dirlink/notes.txt"}},
        {"the default destination is the source", {"notes.pdx"}},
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
    // A destination whose name differs from the source's in letter case
    // alone is another file: it is made, and the source is left alone.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"notes.txt", "NOTES.TXT"}, std::vector<std::string>{"NOTES.PDX"}}) {
        SCOPED_TRACE(arguments.back());
        const RunResult result = RunPeldra(dir, arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(dir.Read("notes.txt"), source);
        EXPECT_EQ(dir.Read("notes.pdx"), source);
    }
    EXPECT_TRUE(dir.Exists("NOTES.TXT"));
    EXPECT_TRUE(dir.Exists("NOTES.pdx")) << "the default destination takes the source's name as typed";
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
    EXPECT_EQ(dir.Read("notes.PDX"), Pad("m")) << "a destination is its name as typed, made new";
    EXPECT_EQ(dir.Read("NOTES.pdx"), "old") << "never its twin in other case";

    ::mkdir((dir / "Docs").c_str(), 0777);
    ::mkdir((dir / "out").c_str(), 0777);
    dir.Write("Docs/ReadMe.txt", "r\r\n");
    EXPECT_EQ(RunPeldra(dir, {"docs/README.TXT", "OUT/Read.Pdx"}).status, 0);
    EXPECT_EQ(dir.Read("out/Read.Pdx"), Pad("r")) << "directories are found in other case too";
}

TEST(Names, AsTypedFirstThenBackslashesAsSlashes) {
    struct Reading {
        const char* reason;
        std::vector<std::string> arguments;
        std::string written;  // the destination, as it lies on the disk
        std::string shown;    // the name after "Adding "
    };
    const Reading readings[] = {
        {"a backslash in a source that exists as typed; the default keeps it", {"a\\b.txt"}, "a\\b.pdx", "A\\B.PDX"},
        {"nothing as typed: the backslash is a slash; the default drops the directory", {"docs\\notes.txt"},
         "notes.pdx", "NOTES.PDX"},
        {"a new destination in a directory that exists", {"a\\b.txt", "out\\x.pdx"}, "out/x.pdx", "OUT\\X.PDX"},
    };
    for (const Reading& r : readings) {
        TempDir dir;
        ::mkdir((dir / "docs").c_str(), 0777);
        ::mkdir((dir / "out").c_str(), 0777);
        dir.Write("a\\b.txt", "backslash\r\n");
        dir.Write("docs/notes.txt", "notes\r\n");
        const std::string content = r.arguments[0] == "a\\b.txt" ? "backslash" : "notes";
        const RunResult result = RunPeldra(dir, r.arguments);
        EXPECT_EQ(result.status, 0) << r.reason << ": " << result.err;
        EXPECT_EQ(result.out, Banner() + AddingLine(r.shown)) << r.reason;
        EXPECT_EQ(dir.Read(r.written), Pad(content)) << r.reason;
    }

    // Without out/, the slash reading fails, and nothing is created under
    // the name as typed either.
    TempDir dir;
    dir.Write("a.txt", "a\r\n");
    const RunResult result = RunPeldra(dir, {"a.txt", "out\\x.pdx"}, Answering("y"));
    EXPECT_EQ(result.out, Banner() + "\r\nFile not found !!!\r\n") << "no question for a run that cannot go ahead";
    EXPECT_EQ(result.err, "peldra: cannot open 'out\\x.pdx' for writing: No such file or directory\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{".", "..", "a.txt"}));
}

TEST(Names, DotDotAboveTheRootIsTheRoot) {
    TempDir dir;
    dir.Write("up.txt", "up\r\n");
    std::string climb;
    for (int i = 0; i < 20; ++i) climb += "../";
    const std::string below_root = dir.Path().substr(1);
    struct Climb {
        const char* reason;
        std::vector<std::string> arguments;
        std::string written;
    };
    const Climb climbs[] = {
        {"/../ before an absolute source", {"/.." + (dir / "up.txt"), "a.pdx"}, "a.pdx"},
        {"/../ before an absolute destination", {"up.txt", "/../.." + (dir / "b.pdx")}, "b.pdx"},
        {"more .. than there are directories", {climb + below_root + "/up.txt", climb + below_root + "/c.pdx"},
         "c.pdx"},
    };
    for (const Climb& c : climbs) {
        const RunResult result = RunPeldra(dir, c.arguments);
        EXPECT_EQ(result.status, 0) << c.reason << ": " << result.err;
        EXPECT_EQ(dir.Read(c.written), Pad("up")) << c.reason;
    }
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
// standard input a file holding "y", its output and error going to
// console.out; `typed` reaches the terminal once it has been switched to
// raw input.
TerminalRun RunRedirectedOnATerminal(const TempDir& dir, const std::vector<std::string>& arguments,
                                     const std::string& typed) {
    dir.Write("answers", "y");
    ChildSetUp setup;
    setup.in = ::open((dir / "answers").c_str(), O_RDONLY);
    setup.out = ::open((dir / "console.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    setup.err = setup.out;
    setup.directory = dir.Path();
    const TerminalRun run = RunOnATerminal(arguments, setup, typed);
    ::close(setup.in);
    ::close(setup.out);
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
    const TerminalRun run = RunRedirectedOnATerminal(dir, {"a.txt", "SCRN:"}, "");
    ASSERT_TRUE(run.before.c_oflag & ONLCR) << "a new terminal turns LF into CR LF";
    EXPECT_EQ(run.status, 0) << dir.Read("console.out");
    // With output processing on, an LF would reach the screen as CR LF.
    EXPECT_NE(run.screen.find(Pad("first") + Pad("an LF\nand\ta tab")), std::string::npos) << run.screen;
    ExpectSameSettings(run.before, run.after);
}

TEST(DeviceTerminal, TheKeyboardIsReadAsTypedUntilTheEndOfFileKey) {
    TempDir dir;
    const TerminalRun run = RunRedirectedOnATerminal(dir, {"KYBD:", "out"}, "one\rtwo\x03\x1a\r\x04" "after\r");
    EXPECT_EQ(run.status, 0) << dir.Read("console.out");
    EXPECT_EQ(dir.Read("out"), Pad("one") + Pad("two\x03\x1a")) << "Ctrl-C and Ctrl-Z are data, CR ends a line";
    EXPECT_EQ(run.screen, "") << "nothing typed is echoed";
    ExpectSameSettings(run.before, run.after);
}

}  // namespace
}  // namespace peldra::e2e
