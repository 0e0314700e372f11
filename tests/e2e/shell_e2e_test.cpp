// The program as a Linux shell user meets it at a real terminal: a tmux
// pane on a private server, sized per case, driven with keys and signals
// and read back as the screen a user sees.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/shell_pane.h"

namespace peldra::e2e {
namespace {

// 1. With standard output redirected, the question and the failure
//    messages still reach the user on standard error; the file gets
//    exactly what it always got.
TEST_F(ShellPane, WhatNeedsTheEyesGoesToStandardErrorToo) {
    struct Case {
        const char* reason;
        std::vector<std::string> arguments;
        std::string keys;
        std::vector<std::string> screen;  // rows 1 on
        std::string log;
        int status;
    };
    const Case cases[] = {
        {"the question", {"a.txt", "notes.pdx"}, "y",
         {"", "NOTES.PDX already exists. Overwrite (y/n)?", ""},
         Banner() + Question("NOTES.PDX") + "\r\nAdding NOTES.PDX\r\n", 0},
        {"a failure, and its cause on a row of its own",
         {"nosuch.txt"},
         "",
         {"", "File not found !!!", "peldra: cannot open 'nosuch.txt' for reading: No such file or directory", ""},
         Banner() + "\r\nFile not found !!!\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        dir.Write("a.txt", Lines(1, 3));
        dir.Write("notes.pdx", "old");
        Pane pane;
        pane.redirect = " > out.log 2>&3";
        Start(c.arguments, pane);
        if (!c.keys.empty()) {
            ASSERT_TRUE(Shows("Overwrite (y/n)?")) << ScreenText();
            MustTmux("send-keys " + c.keys);
        }
        ASSERT_TRUE(Ended()) << ScreenText();
        EXPECT_EQ(Status(), c.status);
        const std::vector<std::string> rows = Screen();
        for (std::size_t row = 0; row < c.screen.size(); ++row) EXPECT_EQ(rows[row + 1], c.screen[row]) << row + 1;
        EXPECT_EQ(dir.Read("out.log"), c.log) << "the redirected stream is as before";
        ExpectRestored();
    }
}

// With standard output and error the one terminal, a failure's cause comes
// after the console has given the terminal back, on a row of its own below
// the message, also after the bar has been drawn.
TEST_F(ShellPane, AFailuresCauseFollowsOnARowOfItsOwn) {
    struct Case {
        const char* reason;
        std::vector<std::string> arguments;
        std::string message;
        std::string cause;
    };
    const Case cases[] = {
        {"before anything was added", {"nosuch.txt"}, "File not found !!!",
         "peldra: cannot open 'nosuch.txt' for reading: No such file or directory"},
        {"after the bar", {"long.txt", "out"}, "Error !!!",
         "peldra: line 201 of 'long.txt' is longer than 32766 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        dir.Write("long.txt", Lines(200) + std::string(40000, 'x') + "\r\n");
        Start(c.arguments, "", " 2>&3");  // standard error on the terminal too
        ASSERT_TRUE(Ended()) << ScreenText();
        EXPECT_EQ(Status(), 1);
        const std::vector<std::string> rows = Screen();
        const int message = RowOf(rows, c.message);
        ASSERT_GT(message, 0) << ScreenText();
        EXPECT_EQ(rows[message], c.message);
        EXPECT_EQ(rows[message - 1], "") << "the empty line before the message";
        EXPECT_EQ(rows[message + 1], c.cause) << ScreenText();
        ExpectRestored();
    }
}

// 2 and 6. A terminal that takes no escape sequences, or has too few rows
//    for a text area and a reserved row, gets a plain stream; keys are
//    still read from it without echo.
TEST_F(ShellPane, DumbAndTinyTerminalsGetAPlainStream) {
    struct Case {
        const char* reason;
        std::string before;
        int height;
        std::vector<std::string> rows;  // the pane's rows after the run, from the top
    };
    const std::vector<std::string> whole = {"", "PELDRA 1.00", "PELDRA.  Makes text friendly visible in FX-880P.",
                                            "", "NOTES.PDX already exists. Overwrite (y/n)?", "",
                                            "Adding NOTES.PDX", ""};
    const Case cases[] = {
        {"TERM=dumb", "export TERM=dumb; ", 25, whole},
        {"TERM unset", "unset TERM; ", 25, whole},
        {"TERM empty", "export TERM=; ", 25, whole},
        {"two rows", "", 2, {"Adding NOTES.PDX", ""}},
        {"one row", "", 1, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        dir.Write("a.txt", Lines(1, 1640));
        dir.Write("notes.pdx", "old");
        ::unlink((dir / "raw").c_str());
        Pane pane;
        pane.before = c.before;
        pane.height = c.height;
        pane.gated = true;
        Start({"a.txt", "notes.pdx"}, pane);
        RecordAndGo();
        ASSERT_TRUE(WaitUntil([&] { return dir.Read("raw").find("(y/n)?") != std::string::npos; })) << ScreenText();
        EXPECT_TRUE(TerminalNow().cursor_shown) << "nothing hides the cursor";
        MustTmux("send-keys q y");
        ASSERT_TRUE(Ended()) << ScreenText();
        EXPECT_EQ(Status(), 0);
        // What the program wrote: all before the shell's title.
        std::string raw = dir.Read("raw");
        raw = raw.substr(0, raw.find("\x1b]2;"));
        EXPECT_EQ(raw.find('\x1b'), std::string::npos) << "no escape sequence: " << raw;
        EXPECT_EQ(raw.find("■"), std::string::npos) << "no bar";
        EXPECT_EQ(raw.find('q'), std::string::npos) << "the keys are not echoed";
        const std::vector<std::string> rows = Screen(c.height);
        for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(rows[i + 1], c.rows[i]) << i + 1;
        EXPECT_EQ(dir.Read("notes.pdx"), Records(1640));
        EXPECT_EQ(dir.Read("stty.after"), dir.Read("stty.before"));
    }
}

// 3. A resize in the middle of a run: whatever the terminal re-wrapped,
//    nothing the program draws afterwards lands on the last row or beside
//    anything but the "Adding" line, and the bar follows the new width.
TEST_F(ShellPane, ResizesAreFollowed) {
    Feeder source(dir / "src");
    Start({"src", "notes.pdx"});
    ASSERT_TRUE(source.Open());
    int fed = source.FeedUntil(1, [&] { return ScreenText().find("Adding NOTES.PDX   ■") != std::string::npos; });
    ASSERT_GT(fed, 0) << ScreenText();

    MustTmux("resize-window -x 30 -y 6");
    ASSERT_TRUE(WaitUntil([&] { return TerminalSize() == "6 30\n"; })) << TerminalSize();
    // Past 12 redraws the field is cut to the 11 columns left of 30.
    fed = source.FeedUntil(fed + 1, [&] {
        const std::vector<std::string> rows = Screen(6);
        return rows[4] == "Adding NOTES.PDX   " + Cells(11) && rows[5].empty();
    });
    ASSERT_GT(fed, 0) << ScreenText();
    std::vector<std::string> rows = Screen(6);
    EXPECT_EQ(rows[6].find("■"), std::string::npos) << "the last row stays clear";

    MustTmux("resize-window -x 80 -y 25");
    // tmux passes the size on to the terminal a moment later; the program
    // can only follow once the terminal has it.
    ASSERT_TRUE(WaitUntil([&] { return TerminalSize() == "25 80\n"; })) << TerminalSize();
    ASSERT_LT(fed, 1640);
    ASSERT_TRUE(source.Write(Lines(fed + 1, 1640)));
    source.Close();
    ASSERT_TRUE(Ended()) << ScreenText();
    EXPECT_EQ(Status(), 0);
    rows = Screen();
    const int adding = RowOf(rows, "Adding NOTES.PDX   " + Cells(40));
    ASSERT_GT(adding, 0) << ScreenText();
    EXPECT_EQ(rows[adding], "Adding NOTES.PDX   " + Cells(40));
    EXPECT_EQ(rows[25].find("■"), std::string::npos) << "the last row stays clear";
    for (int row = adding + 1; row <= 25; ++row) EXPECT_EQ(rows[row], "") << row;
    EXPECT_EQ(TerminalNow().row, adding + 1);
    EXPECT_EQ(dir.Read("notes.pdx"), Records(1640));
    ExpectRestored();
}

// 4. A stop from outside gives the terminal back while stopped; after the
//    continue the bar goes on below whatever was written meanwhile.
TEST_F(ShellPane, AStopGivesTheTerminalBackAndAContinueTakesItAgain) {
    for (const int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        SCOPED_TRACE(signal_number);
        ::unlink((dir / "notes.pdx").c_str());
        ::unlink((dir / "src").c_str());
        ::unlink((dir / "resume").c_str());
        Feeder source(dir / "src");
        Pane pane;
        // As at an interactive shell: the stopped job leaves the terminal
        // to the shell, which writes, and continues the job with fg.
        pane.job_control = true;
        // The pane's shell starts its jobs with SIGTTIN and SIGTTOU ignored,
        // which the program leaves so.
        pane.before = "env --default-signal=TTIN,TTOU ";
        pane.redirect = "; while [ ! -e resume ]; do sleep 0.01; done; printf 'shell was here\\n'; fg > /dev/null";
        Start({"src", "notes.pdx"}, pane);
        ASSERT_TRUE(source.Open());
        const int fed =
            source.FeedUntil(1, [&] { return ScreenText().find("Adding NOTES.PDX   ■") != std::string::npos; });
        ASSERT_GT(fed, 0) << ScreenText();
        ASSERT_LT(fed, 1640);
        const pid_t pid = ProgramPid();
        ASSERT_GT(pid, 0);
        ASSERT_FALSE(TerminalNow().cursor_shown) << "hidden while the run goes on";

        ::kill(pid, signal_number);
        ASSERT_TRUE(InState(pid, 'T'));
        ExpectGivenBack(25, SettingsNow());
        dir.Write("resume", "");
        ASSERT_TRUE(Shows("shell was here"));
        ASSERT_TRUE(WaitUntil([&] { return ProcessState(pid) != 'T'; })) << "fg continues it";
        ASSERT_TRUE(source.Write(Lines(fed + 1, 1640)));
        source.Close();
        ASSERT_TRUE(Ended()) << ScreenText();
        EXPECT_EQ(Status(), 0);
        const std::vector<std::string> rows = Screen();
        const int shell = RowOf(rows, "shell was here");
        ASSERT_GT(shell, 0) << ScreenText();
        EXPECT_EQ(rows[shell], "shell was here") << "nothing is drawn over it";
        EXPECT_EQ(rows[shell - 1], "Adding NOTES.PDX   " + Cells(BarAfter(fed)))
            << "the bar's first place keeps its state";
        EXPECT_EQ(rows[shell + 1], "Adding NOTES.PDX   " + Cells(40)) << "a fresh row below";
        EXPECT_EQ(rows[shell + 2], "");
        EXPECT_EQ(TerminalNow().row, shell + 2);
        EXPECT_EQ(dir.Read("notes.pdx"), Records(1640));
        ExpectRestored();
    }
}

// 5. Every signal that ends the run gives the terminal back first, and the
//    exit status tells of the signal.
TEST_F(ShellPane, EveryEndingSignalGivesTheTerminalBack) {
    for (const int signal_number : {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        dir.Write("a.txt", Lines(1, 1));
        dir.Write("notes.pdx", "old");
        Start({"a.txt", "notes.pdx"});
        ASSERT_TRUE(Shows("Overwrite (y/n)?"));
        const pid_t pid = ProgramPid();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(InState(pid, 'S'));
        ::kill(pid, signal_number);
        ExpectRestored();
        EXPECT_EQ(Status(), 128 + signal_number);
        const Terminal now = TerminalNow();
        EXPECT_EQ(now.row, 6) << "left where the console had it";
        EXPECT_EQ(now.column, 1);
        EXPECT_EQ(dir.Read("notes.pdx"), "old");
    }
}

// 5. A CPU-time limit ends a run that never ends the same way.
TEST_F(ShellPane, ACpuTimeLimitGivesTheTerminalBack) {
    Pane pane;
    pane.before = "mkfifo src; (while :; do printf 'a line that never ends the source\\r\\n'; done) > src & ulimit -S -t 1; ";
    pane.after = "kill %1; ";
    Start({"src", "/dev/null"}, pane);
    ASSERT_TRUE(Shows("Overwrite (y/n)?")) << ScreenText();
    MustTmux("send-keys y");
    ExpectRestored();
    EXPECT_EQ(Status(), 128 + SIGXCPU);
    EXPECT_EQ(Screen()[7].rfind("Adding /DEV/NULL", 0), 0u) << "ended in the middle of the run: " << ScreenText();
}

// 7. Names as a UTF-8 terminal writes them, each character in its cells;
//    bytes that are no character, and controls, show as glyphs; the bar
//    stands three blank cells after the name.
TEST_F(ShellPane, NamesShowInTheUsersCharacterSet) {
    struct Case {
        const char* reason;
        std::string locale;
        std::string source;
        std::string shown;
    };
    const Case cases[] = {
        {"an accented letter", "LANG=C.UTF-8", "café.txt", "CAFé.PDX"},
        {"a Greek letter", "LANG=C.UTF-8", "Ωmega.txt", "ΩMEGA.PDX"},
        {"wide characters take two cells each", "LANG=C.UTF-8", "日本.txt", "日本.PDX"},
        {"a bidirectional mark could reorder the screen: glyphs", "LANG=C.UTF-8", "a\u200Fb.txt", "AΓÇÅB.PDX"},
        {"a byte that is no UTF-8", "LANG=C.UTF-8", "x\xE9.txt", "XΘ.PDX"},
        {"a locale the C library lacks, by its name", "LANG=xx_YY.UTF-8", "café.txt", "CAFé.PDX"},
        {"LC_ALL before LANG", "LANG=C.UTF-8 LC_ALL=C", "café.txt", "CAF├⌐.PDX"},
        {"no UTF-8 locale: code page 437", "LANG=C", "café.txt", "CAF├⌐.PDX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        dir.Write(c.source, Lines(1, 1640));
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().extension() == ".pdx") std::filesystem::remove(entry.path());
        Pane pane;
        pane.before = "unset LC_ALL LC_CTYPE LANG; export " + c.locale + "; ";
        Start({c.source}, pane);
        ExpectRestored();
        EXPECT_EQ(Status(), 0);
        const std::vector<std::string> rows = Screen();
        EXPECT_EQ(rows[5], "Adding " + c.shown + "   " + Cells(40));
        EXPECT_EQ(TerminalNow().row, 6);
    }
}

// 8. A name's control bytes show as glyphs wherever a terminal gets them:
//    nothing is cleared, nothing moves, and the redirected stream keeps
//    the bytes.
TEST_F(ShellPane, ANameNeverDrivesTheTerminal) {
    // A name that holds control bytes is refused before any question (its
    // cause line, with each of them as ?, is the cause table's), and nothing
    // of the name reaches the terminal as a control.
    const std::string name = "a\x1e\x1e\x0c\x07\x1b[2J\tb.pdx";
    struct Case {
        const char* reason;
        std::string redirect;
        int message_row;
    };
    const Case cases[] = {{"on the screen", "", 6}, {"on standard error", " > out.log 2>&3", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        dir.Write("a.txt", Lines(1, 1));
        dir.Write(name, "old");
        Pane pane;
        pane.before = "printf 'earlier line\\n'; ";
        pane.redirect = c.redirect;
        Start({"a.txt", name}, pane);
        ASSERT_TRUE(Shows("File not found !!!")) << ScreenText();
        ExpectRestored();
        EXPECT_EQ(Status(), 1);
        const std::vector<std::string> rows = Screen();
        EXPECT_EQ(rows[1], "earlier line") << "nothing is cleared";
        EXPECT_EQ(rows[c.message_row], "File not found !!!");
        if (!c.redirect.empty()) {
            EXPECT_EQ(dir.Read("out.log"), Banner() + "\r\nFile not found !!!\r\n");
        }
        EXPECT_EQ(dir.Read(name), "old");
    }
}

// 9. Ctrl-\ ends the run at once, at the question or in the middle of a
//    run, keys from the terminal or not: status 131, no core file, the
//    terminal given back, the records already written kept. Ctrl-C and
//    Ctrl-Z stay keys.
TEST_F(ShellPane, CtrlBackslashIsTheWayOut) {
    struct Case {
        const char* reason;
        bool question;
        std::string redirect;
    };
    const Case cases[] = {
        {"at the question", true, ""},
        {"in the middle of a run", false, ""},
        {"in the middle of a run with input redirected", false, " < /dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        ::unlink((dir / "src").c_str());
        ::unlink((dir / "notes.pdx").c_str());
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().filename().string().rfind("core", 0) == 0) std::filesystem::remove(entry.path());
        Feeder source(dir / "src");
        int fed = 0;
        if (c.question) dir.Write("notes.pdx", "old");
        Pane pane;
        // As at an interactive shell: the job alone gets the terminal's
        // signals, the shell stays.
        pane.job_control = true;
        pane.before = "ulimit -c unlimited; ";
        pane.redirect = c.redirect;
        Start({"src", "notes.pdx"}, pane);
        const pid_t pid = ProgramPid();
        ASSERT_GT(pid, 0);
        if (c.question) {
            ASSERT_TRUE(Shows("Overwrite (y/n)?")) << ScreenText();
            MustTmux("send-keys C-c C-z");
            ASSERT_TRUE(InState(pid, 'S'));
        } else {
            ASSERT_TRUE(source.Open());
            fed = source.FeedUntil(1, [&] { return ScreenText().find("■") != std::string::npos; });
            ASSERT_GT(fed, 0) << ScreenText();
            MustTmux("send-keys C-c C-z");
            const int before = BarAfter(fed);
            fed = source.FeedUntil(fed + 1, [&] { return ScreenText().find(Cells(before + 1)) != std::string::npos; });
            ASSERT_GT(fed, 0) << "the run goes on after Ctrl-C and Ctrl-Z: " << ScreenText();
        }
        EXPECT_NE(ProcessState(pid), 'T');
        MustTmux("send-keys 'C-\\'");
        ExpectRestored();
        EXPECT_EQ(Status(), 131);
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
        const std::string kept = dir.Read("notes.pdx");
        if (c.question) {
            EXPECT_EQ(kept, "old");
        } else {
            EXPECT_EQ(kept, Records(fed).substr(0, kept.size())) << "what was written stays";
            EXPECT_EQ(kept.size() % 512, 0u);
        }
    }
}

// 10. Where nobody can read the terminal's answer, its cursor is not asked
//     for: no report is left for the next program.
TEST_F(ShellPane, NoCursorReportIsLeftBehind) {
    dir.Write("a.txt", Lines(1, 1));
    Pane pane;
    pane.redirect = " < /dev/null > /dev/tty";
    pane.after = "stty -icanon min 0 time 3; cat -v > leftover; stty icanon; ";
    Start({"a.txt", "b.pdx"}, pane);
    ExpectRestored();
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(dir.Read("leftover"), "");
    const std::vector<std::string> rows = Screen();
    EXPECT_EQ(rows[23], "Adding B.PDX") << "started as on the last row";
    EXPECT_EQ(dir.Read("b.pdx"), Records(1));
}

// 11. Keys or screen through /dev/tty are the shell's own terminal: its
//     settings are saved once and given back as found, and its cursor is
//     asked through the keyboard.
TEST_F(ShellPane, TheTerminalThroughDevTtyIsGivenBackAsFound) {
    struct Case {
        const char* reason;
        std::string redirect;
    };
    const Case cases[] = {
        {"keys through /dev/tty", " < /dev/tty"},
        {"the screen through /dev/tty", " > /dev/tty"},
        {"both through /dev/tty", " < /dev/tty > /dev/tty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        dir.Write("a.txt", Lines(1, 1));
        dir.Write("b.pdx", "old");
        Pane pane;
        pane.redirect = c.redirect;
        Start({"a.txt", "b.pdx"}, pane);
        ASSERT_TRUE(Shows("Overwrite (y/n)?")) << ScreenText();
        MustTmux("send-keys q y");
        ExpectRestored();
        EXPECT_EQ(Status(), 0);
        const std::vector<std::string> rows = Screen();
        EXPECT_EQ(rows[5], "B.PDX already exists. Overwrite (y/n)?") << ScreenText();
        EXPECT_EQ(rows[7], "Adding B.PDX") << "written from where the cursor was";
        EXPECT_EQ(dir.Read("b.pdx"), Records(1));
    }
}

}  // namespace
}  // namespace peldra::e2e
