// The terminal as people use it, under their own shell: an interactive
// bash with job control and its line editor, in a tmux pane on a server of
// its own for each row. A row drags a window edge, sends a job to the
// background and back, pipes into a pager, types keys during the run,
// or writes the records to the terminal itself, and says what the pane
// and the terminal's settings must be afterwards.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/shell_pane.h"

namespace peldra::e2e {
namespace {

class AtTheShell;
using Row = SequenceRow<AtTheShell>;

// Whether a program may type on its own terminal here (TIOCSTI): then the
// printable keys typed during a run reach the shell.
bool ProgramsMayType() {
    if (::geteuid() == 0) return true;
    std::ifstream legacy("/proc/sys/dev/tty/legacy_tiocsti");
    int allowed = 1;  // kernels without the switch allow it
    legacy >> allowed;
    return allowed == 1;
}

class AtTheShell : public ShellPane, public ::testing::WithParamInterface<Row> {
public:
    static std::vector<Row> Rows();
    static Row ResizeRow(const char* when, int width, int height);
    static Row TypedKeysRow(const char* name, const char* reason, const char* before, const char* redirect,
                            const char* source);

protected:
    // The program started at the user's shell as `pane` says.
    void StartAtTheShell(const std::vector<std::string>& arguments, Pane pane = {}) {
        pane.interactive = true;
        Start(arguments, pane);
    }
    // A line typed at the shell, with Enter.
    void Type(const std::string& line) {
        MustTmux("send-keys -l " + Quote(line));
        MustTmux("send-keys Enter");
    }
    // The shell is still there and runs what it is given: a command whose
    // output differs from its own text.
    void ExpectTheShellGoesOn() {
        Type("echo al''ive");
        ASSERT_TRUE(WaitUntil([&] { return ShowsRow("alive"); })) << ScreenText();
    }
    // Whether a row of the pane is `text` and nothing else.
    bool ShowsRow(const std::string& text) {
        for (const std::string& row : Screen(CurrentHeight()))
            if (row == text) return true;
        return false;
    }
    // A run of "src" into notes.pdx (or of `arguments`) that has formatted
    // `lines` lines and waits for more with its bar drawn.
    pid_t StartStalled(Feeder& source, int lines, Pane pane = {},
                       const std::vector<std::string>& arguments = {"src", "notes.pdx"}) {
        StartAtTheShell(arguments, pane);
        if (!source.Open() || !source.Write(Lines(1, lines))) {
            ADD_FAILURE() << "the source could not be fed";
            return 0;
        }
        const std::string bar = Bar(BarAfter(lines), pane.width);
        if (!WaitUntil([&] { return RowOf(Screen(pane.height), bar) > 0; })) {
            ADD_FAILURE() << "no bar of " << lines << " lines";
            return 0;
        }
        const pid_t pid = ProgramPid();
        if (pid > 0 && !InState(pid, 'S')) ADD_FAILURE() << "the program does not wait: " << ProcessState(pid);
        return pid;
    }
    // For a job the shell started alone on its line and brought back:
    // feeds lines `from` to `to`, ends the source, waits for the job's end
    // and checks it: the terminal given back, status 0, every record.
    void FinishInTheForeground(Feeder& source, pid_t pid, int from, int to) {
        ASSERT_TRUE(source.Write(Lines(from, to)));
        source.Close();
        ASSERT_TRUE(WaitUntil([&] { return ProcessState(pid) == '?'; })) << ProcessState(pid);
        TypeRest();
        ExpectRestored(25);
        EXPECT_EQ(Status(), 0);
        EXPECT_EQ(dir.Read("notes.pdx"), Records(to));
    }
    // A run of "src" into notes.pdx started with &: it gets to its source
    // without stopping, and the shell's prompt stands below its job line.
    pid_t StartInTheBackground(Feeder& source) {
        Pane pane;
        pane.program_alone = true;
        pane.redirect = " &";
        StartAtTheShell({"src", "notes.pdx"}, pane);
        const pid_t pid = ProgramPid();
        if (pid <= 0) {
            ADD_FAILURE() << "no program\n" << ScreenText();
            return 0;
        }
        if (!source.Open()) {
            ADD_FAILURE() << "the run never got to its source: " << ProcessState(pid) << "\n" << ScreenText();
            return 0;
        }
        if (!WaitUntil([&] {
                const std::vector<std::string> rows = Screen();
                const Terminal cursor = TerminalNow();
                return rows[2].rfind("[1] ", 0) == 0 && rows[3] == "$" && cursor.row == 3 && cursor.column == 3;
            })) {
            ADD_FAILURE() << "no prompt below the job's line";
            return 0;
        }
        return pid;
    }
    // A series of sizes as a window edge dragged by hand gives them, one
    // every `step`, without waiting for the program.
    void Drag(const std::vector<std::pair<int, int>>& sizes, std::chrono::milliseconds step) {
        for (const auto& [width, height] : sizes) {
            MustTmux("resize-window -x " + std::to_string(width) + " -y " + std::to_string(height));
            std::this_thread::sleep_for(step);  // the pace of the hand, not a wait for the program
        }
    }
    // After the end: the banner, then below it one "Adding" row with the
    // bar of `lines` lines and no bar cell on any other row; the prompt on
    // the row below the "Adding" row, at column 3, nothing below it.
    void ExpectOneBarAndAFreshPrompt(int lines, int width, int height) {
        const std::vector<std::string> rows = Screen(height);
        int adding = 0;
        for (int row = 1; row <= height; ++row)
            if (rows[row].rfind("Adding", 0) == 0) adding = row;
        ASSERT_GT(adding, 0) << ScreenText();
        EXPECT_EQ(rows[adding], Bar(BarAfter(lines), width)) << ScreenText();
        for (int row = 1; row <= height; ++row) {
            if (row != adding) {
                EXPECT_EQ(rows[row].find("\u25a0"), std::string::npos) << row << ": " << ScreenText();
            }
        }
        EXPECT_EQ(rows[adding + 1], "$") << ScreenText();
        for (int row = adding + 2; row <= height; ++row) EXPECT_EQ(rows[row], "") << row << ": " << ScreenText();
        EXPECT_EQ(TerminalNow().row, adding + 1);
        EXPECT_EQ(TerminalNow().column, 3) << "after the prompt";
    }
    // Nothing of the run written while `during` runs: the screen and the
    // cursor are as they were.
    void ExpectNothingWritten(const std::function<void()>& during) {
        const std::string screen = ScreenText();
        const Terminal cursor = TerminalNow();
        during();
        EXPECT_EQ(ScreenText(), screen);
        EXPECT_EQ(TerminalNow().row, cursor.row);
        EXPECT_EQ(TerminalNow().column, cursor.column);
    }
    // The rows below the last row that holds `text`.
    std::vector<std::string> RowsBelow(const std::string& text) {
        const std::vector<std::string> rows = Screen(CurrentHeight());
        int last = 0;
        for (std::size_t row = 1; row < rows.size(); ++row)
            if (rows[row].find(text) != std::string::npos) last = static_cast<int>(row);
        return {rows.begin() + last + 1, rows.end()};
    }
    // Keys sent until `done` holds, each after the last had its chance:
    // for a key that two programs wait for on one terminal.
    bool SendUntil(const std::string& keys, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            MustTmux("send-keys " + keys);
            const auto look_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (std::chrono::steady_clock::now() < look_until) {
                if (done()) return true;
                ::usleep(5000);
            }
        }
        return done();
    }
    // Waits until the pane's terminal holds settings that `wanted` takes
    // (stty -g's fields: the flags in hex, then the control characters);
    // returns them.
    std::string SettingsWhere(const std::function<bool(const std::vector<unsigned long>&)>& wanted) {
        std::string now;
        EXPECT_TRUE(WaitUntil([&] {
            now = SettingsNow();
            std::vector<unsigned long> fields;
            std::size_t start = 0;
            for (std::size_t colon; (colon = now.find(':', start)) != std::string::npos; start = colon + 1)
                fields.push_back(std::stoul(now.substr(start, colon - start), nullptr, 16));
            return fields.size() > 5 && wanted(fields);
        })) << "the settings stayed " << now;
        return now;
    }
    // A pager's, started from the shell's: keys at once, and Ctrl-C still
    // interrupts.
    std::string PagersSettings() {
        return SettingsWhere([](const std::vector<unsigned long>& f) { return (f[3] & ICANON) == 0 && f[4] == 3; });
    }
    // The run's: keys at once, Ctrl-C a key.
    std::string RunsSettings() {
        return SettingsWhere([](const std::vector<unsigned long>& f) { return (f[3] & ICANON) == 0 && f[4] == 0; });
    }
};

// One resize from 80 by 25 to `width` by `height`: at the question (then
// y), during a run (the program busy with a long source) or during a stall
// (the program waiting for its source with the bar drawn).
Row AtTheShell::ResizeRow(const char* when, int width, int height) {
    static std::vector<std::string> names;
    names.push_back(std::string("Resize") + when + "To" + std::to_string(width) + "x" + std::to_string(height));
    const std::string kind = when;
    return {names.back().c_str(), "a resize in every direction at every moment of the run", [=](AtTheShell& t) {
                if (kind == "AtTheQuestion") {
                    t.dir.Write("a.txt", Lines(3));
                    t.dir.Write("notes.pdx", "old");
                    t.StartAtTheShell({"a.txt", "notes.pdx"});
                    ASSERT_TRUE(t.Shows("Overwrite (y/n)?")) << t.ScreenText();
                    ASSERT_GT(t.ProgramPid(), 0);
                    ASSERT_TRUE(t.InState(t.ProgramPid(), 'S'));
                    t.Resize(width, height);
                    const std::string question = "NOTES.PDX already exists. Overwrite (y/n)?";
                    ASSERT_TRUE(t.WaitUntil([&] {
                        return t.RowOf(t.Screen(height), question.substr(0, std::min<std::size_t>(width, 40))) > 0;
                    })) << t.ScreenText();
                    t.MustTmux("send-keys y");
                    t.ExpectRestored(height);
                    EXPECT_EQ(t.Status(), 0);
                    const std::vector<std::string> rows = t.Screen(height);
                    const int adding = t.RowOf(rows, "Adding NOTES.PDX");
                    ASSERT_GT(adding, 2) << t.ScreenText();
                    EXPECT_EQ(rows[adding - 1], "") << t.ScreenText();
                    EXPECT_EQ(rows[adding + 1], "$") << t.ScreenText();
                    EXPECT_EQ(t.dir.Read("notes.pdx"), Records(3));
                    return;
                }
                Feeder source(t.dir / "src");
                ASSERT_GT(t.StartStalled(source, 200), 0);
                int lines = 200;
                if (kind == "DuringARun") {
                    ASSERT_TRUE(source.Write(Lines(201, 20000)));
                    lines = 20000;
                }
                t.Resize(width, height);
                t.FinishRun(source, lines + 1, lines + 40);
                t.ExpectOneBarAndAFreshPrompt(lines + 40, width, height);
            }};
}

// Ctrl-D, Ctrl-C and Ctrl-Z typed during a run, among printable keys,
// with the program's standard input as `before` and `redirect` make it
// and its source named `source`: the control keys never reach the shell
// nor act as signals on the job (a Ctrl-C would end a program that feeds
// the run, a Ctrl-Z stop it); the printable keys reach the shell.
Row AtTheShell::TypedKeysRow(const char* name, const char* reason, const char* before, const char* redirect,
                             const char* source_name) {
    return {name, reason, [=](AtTheShell& t) {
                Feeder source(t.dir / "src");
                Pane pane;
                pane.before = before;
                pane.redirect = redirect;
                ASSERT_GT(t.StartStalled(source, 200, pane, {source_name, "notes.pdx"}), 0);
                // Ctrl-D first: on an empty line the shell would take it for
                // the end of its input and log out.
                t.MustTmux("send-keys C-d");
                t.MustTmux("send-keys -l 'echo ty'");
                t.MustTmux("send-keys C-c C-z");
                t.MustTmux("send-keys -l ped");
                // Whatever feeds the run is still there: every line arrives.
                t.FinishRun(source, 201, 400);
                // What was typed stands at the prompt, as the shell's own input.
                t.MustTmux("send-keys Enter");
                if (ProgramsMayType()) {
                    ASSERT_TRUE(t.WaitUntil([&] { return t.ShowsRow("typed"); })) << t.ScreenText();
                }
                t.ExpectTheShellGoesOn();
            }};
}

std::vector<Row> AtTheShell::Rows() {
    return {
        TypedKeysRow("ControlKeysTypedDuringARun", "the keys come from the terminal", "", "", "src"),
        TypedKeysRow("ControlKeysTypedWithInputFromNothing", "standard input is /dev/null: nobody reads the keys",
                     "", " </dev/null", "src"),
        TypedKeysRow("ControlKeysTypedWithInputFromAPipe",
                     "the source comes through a pipe from another program of the job", "cat src | ", "", "-"),
        // The model never reads outside itself, whatever the sizes; the
        // sanitizer build runs these rows too.
        ResizeRow("AtTheQuestion", 60, 40), ResizeRow("AtTheQuestion", 60, 15),
        ResizeRow("AtTheQuestion", 100, 40), ResizeRow("AtTheQuestion", 100, 15),
        ResizeRow("DuringARun", 60, 40), ResizeRow("DuringARun", 60, 15),
        ResizeRow("DuringARun", 100, 40), ResizeRow("DuringARun", 100, 15),
        ResizeRow("DuringAStall", 60, 40), ResizeRow("DuringAStall", 60, 15),
        ResizeRow("DuringAStall", 100, 40), ResizeRow("DuringAStall", 100, 15),
        {"DragInHeight", "5 rows, and 0.1 s later 24: the bar's line and the prompt where they belong",
         [](AtTheShell& t) {
             Feeder source(t.dir / "src");
             ASSERT_GT(t.StartStalled(source, 200), 0);
             int lines = 200;
             // The run goes on through the drag, and until the terminal has
             // told the last size, which it may do some time after it took it.
             const auto feed = [&] {
                 ASSERT_TRUE(source.Write(Lines(lines + 1, lines + 200)));
                 lines += 200;
             };
             feed();
             t.Drag({{80, 5}}, std::chrono::milliseconds(50));
             feed();
             t.Drag({{80, 24}}, std::chrono::milliseconds(50));
             ASSERT_TRUE(t.WaitUntil([&] {
                 feed();
                 return t.TerminalSize() == "24 80\n";
             }));
             feed();
             ASSERT_TRUE(t.WaitUntil([&] { return source.Drained(); }));
             t.FinishRun(source, lines + 1, lines + 40);
             t.ExpectOneBarAndAFreshPrompt(lines + 40, 80, 24);
             EXPECT_EQ(t.RowOf(t.Screen(24), "PELDRA.  Makes text"), t.RowOf(t.Screen(24), "PELDRA 1.00") + 1);
         }},
        {"DragInWidth", "78 to 36 and back to 80 columns, 3 at a time every 30 ms: one bar, nothing left over",
         [](AtTheShell& t) {
             Feeder source(t.dir / "src");
             ASSERT_GT(t.StartStalled(source, 200), 0);
             std::vector<std::pair<int, int>> sizes;
             for (int width = 78; width >= 36; width -= 3) sizes.push_back({width, 25});
             for (int width = 39; width <= 80; width += 3) sizes.push_back({width, 25});
             sizes.push_back({80, 25});
             int lines = 200;
             for (const auto& size : sizes) {
                 ASSERT_TRUE(source.Write(Lines(lines + 1, lines + 400)));
                 lines += 400;
                 t.Drag({size}, std::chrono::milliseconds(30));
             }
             t.Resize(80, 25);
             ASSERT_TRUE(source.Write(Lines(lines + 1, lines + 400)));
             lines += 400;
             ASSERT_TRUE(t.WaitUntil([&] { return source.Drained(); }));
             t.FinishRun(source, lines + 1, lines + 40);
             t.ExpectOneBarAndAFreshPrompt(lines + 40, 80, 25);
         }},
        {"ShrinkBelowThreeRowsAndBack",
         "a screen of 2 rows is a stream; at 25 rows again it is a screen on a fresh row and the bar moves",
         [](AtTheShell& t) {
             Feeder source(t.dir / "src");
             ASSERT_GT(t.StartStalled(source, 200), 0);
             t.Resize(80, 2);
             ASSERT_TRUE(source.Write(Lines(201, 400)));
             ASSERT_TRUE(t.WaitUntil([&] { return source.Drained(); }));
             t.Resize(80, 25);
             ASSERT_TRUE(source.Write(Lines(401, 800)));
             ASSERT_TRUE(t.WaitUntil([&] { return t.RowOf(t.Screen(), t.Bar(BarAfter(800), 80)) > 0; }))
                 << "the bar moves again\n" << t.ScreenText();
             t.FinishRun(source, 801, 1200);
             t.ExpectOneBarAndAFreshPrompt(1200, 80, 25);
         }},
        {"WideAndBackMendsTheAddingLine", "a line split by 12 columns is drawn whole on one row at 80 again",
         [](AtTheShell& t) {
             // A shrink and its way back can both come before the run gets
             // to look: the terminal has re-wrapped the line and joined it
             // again meanwhile, its cursor elsewhere on it.
             Feeder source(t.dir / "src");
             ASSERT_GT(t.StartStalled(source, 200), 0);
             int lines = 200;
             for (const int width : {12, 25}) {
                 for (const int now : {width, 80}) {
                     t.Resize(now, 25);
                     // Redraws at this width, as a run goes on.
                     ASSERT_TRUE(source.Write(Lines(lines + 1, lines + 400)));
                     lines += 400;
                     ASSERT_TRUE(t.WaitUntil([&] { return source.Drained(); }));
                 }
             }
             t.FinishRun(source, lines + 1, lines + 40);
             t.ExpectOneBarAndAFreshPrompt(lines + 40, 80, 25);
         }},
        {"StopBackgroundAndForegroundDuringARun",
         "after bg the run formats on and writes nothing; fg draws the Adding line once, below the shell's lines",
         [](AtTheShell& t) {
             Feeder source(t.dir / "src");
             Pane pane;
             pane.program_alone = true;
             const pid_t pid = t.StartStalled(source, 200, pane);
             ASSERT_GT(pid, 0);
             ASSERT_EQ(::kill(pid, SIGTSTP), 0);
             ASSERT_TRUE(t.InState(pid, 'T'));
             ASSERT_TRUE(t.Shows("Stopped")) << t.ScreenText();
             t.Type("bg");
             ASSERT_TRUE(t.InState(pid, 'S'));
             ASSERT_TRUE(t.WaitUntil([&] { return t.ShowsRow("$"); })) << t.ScreenText();
             // A resize in the background is not drawn either.
             t.Resize(70, 25);
             t.ExpectNothingWritten([&] {
                 ASSERT_TRUE(source.Write(Lines(201, 400)));
                 ASSERT_TRUE(t.WaitUntil([&] { return source.Drained() && ProcessState(pid) == 'S'; }));
                 ASSERT_EQ(ProcessState(pid), 'S') << "the job runs on";
             });
             t.Type("fg");
             ASSERT_TRUE(t.WaitUntil([&] {
                 return t.RowsBelow("fg").size() > 1 && t.RowOf(t.RowsBelow("fg"), "Adding") >= 0 &&
                        t.ScreenText().find(t.Bar(BarAfter(400), 70)) != std::string::npos;
             })) << t.ScreenText();
             ASSERT_NO_FATAL_FAILURE(t.FinishInTheForeground(source, pid, 401, 440));
             // Below the shell's "fg" and the job's name it prints: the
             // "Adding" line once, with the bar of every line, cut at the
             // width set in the background; then the shell's prompt.
             const std::vector<std::string> rows = t.Screen();
             const int fg = t.RowOf(rows, "$ fg");
             ASSERT_GT(fg, 0) << t.ScreenText();
             EXPECT_EQ(rows[fg + 2], t.Bar(BarAfter(440), 70)) << t.ScreenText();
             EXPECT_EQ(rows[fg + 3].rfind("$ ", 0), 0u) << t.ScreenText();
         }},
        {"StartedInTheBackgroundEndsThere",
         "started with &, the run formats on and ends in the background without a word, not even the hint",
         [](AtTheShell& t) {
             Feeder source(t.dir / "src");
             const pid_t pid = t.StartInTheBackground(source);
             ASSERT_GT(pid, 0);
             // UTF-8 read without -a: in the foreground the end would say so.
             const std::string utf8 = "Caf\xc3\xa9";
             t.ExpectNothingWritten([&] {
                 ASSERT_TRUE(source.Write(Lines(1, 2000) + utf8 + "\r\n"));
                 source.Close();
                 ASSERT_TRUE(t.WaitUntil([&] {
                     const char state = ProcessState(pid);
                     return state == 'Z' || state == '?';
                 })) << ProcessState(pid);
             });
             EXPECT_EQ(t.ScreenText().find("PELDRA 1.00"), std::string::npos) << "no banner\n" << t.ScreenText();
             EXPECT_EQ(t.ScreenText().find("peldra:"), std::string::npos) << "no hint\n" << t.ScreenText();
             EXPECT_EQ(t.dir.Read("notes.pdx"), Records(2000) + Pad(utf8));
             // The job's status, then the settings as the shell has them.
             t.Type("wait $!");
             t.TypeRest();
             t.ExpectRestored(25);
             EXPECT_EQ(t.Status(), 0);
         }},
        {"StartedInTheBackgroundThenForegroundDuringAStall",
         "started with &, the run writes nothing until fg; then its banner and Adding line, once, below the shell's",
         [](AtTheShell& t) {
             Feeder source(t.dir / "src");
             const pid_t pid = t.StartInTheBackground(source);
             ASSERT_GT(pid, 0);
             t.ExpectNothingWritten([&] {
                 ASSERT_TRUE(source.Write(Lines(1, 200)));
                 ASSERT_TRUE(t.WaitUntil([&] { return source.Drained() && ProcessState(pid) == 'S'; }))
                     << "the job runs on: " << ProcessState(pid);
             });
             // Brought back while it waits for its source: no signal comes.
             t.Type("fg");
             ASSERT_TRUE(t.WaitUntil([&] { return t.RowOf(t.RowsBelow("fg"), t.Bar(BarAfter(200), 80)) > 0; }))
                 << t.ScreenText();
             ASSERT_NO_FATAL_FAILURE(t.FinishInTheForeground(source, pid, 201, 440));
             // Below the shell's "fg" and the job's name it prints: the
             // banner and the Adding line with the bar of every line, once
             // each; then the shell's prompt.
             const std::vector<std::string> rows = t.Screen();
             const int fg = t.RowOf(rows, "$ fg");
             ASSERT_GT(fg, 0) << t.ScreenText();
             EXPECT_EQ(t.RowOf(rows, "PELDRA 1.00"), fg + 3) << t.ScreenText();
             EXPECT_EQ(rows[fg + 2], "") << t.ScreenText();
             EXPECT_EQ(rows[fg + 4], "PELDRA.  Makes text friendly visible in FX-880P.") << t.ScreenText();
             EXPECT_EQ(rows[fg + 5], "") << t.ScreenText();
             EXPECT_EQ(rows[fg + 6], t.Bar(BarAfter(440), 80)) << t.ScreenText();
             EXPECT_EQ(rows[fg + 7].rfind("$ ", 0), 0u) << t.ScreenText();
             for (const char* once : {"PELDRA 1.00", "Adding"}) {
                 EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                         [&](const std::string& row) { return row.find(once) != std::string::npos; }),
                           1)
                     << once << "\n" << t.ScreenText();
             }
         }},
        {"StopBackgroundAndForegroundAtTheQuestion",
         "in the background the question waits for the foreground; fg shows it once and y goes on",
         [](AtTheShell& t) {
             t.dir.Write("a.txt", Lines(3));
             t.dir.Write("notes.pdx", "old");
             Pane pane;
             pane.program_alone = true;
             t.StartAtTheShell({"a.txt", "notes.pdx"}, pane);
             ASSERT_TRUE(t.Shows("Overwrite (y/n)?")) << t.ScreenText();
             const pid_t pid = t.ProgramPid();
             ASSERT_GT(pid, 0);
             ASSERT_TRUE(t.InState(pid, 'S'));
             ASSERT_EQ(::kill(pid, SIGTSTP), 0);
             ASSERT_TRUE(t.InState(pid, 'T'));
             ASSERT_TRUE(t.Shows("Stopped")) << t.ScreenText();
             t.Type("bg");
             ASSERT_TRUE(t.WaitUntil([&] { return t.RowOf(t.Screen(), "&") > 0; })) << t.ScreenText();
             // Waiting for keys it cannot read, the job stops again, without
             // a word to the terminal.
             ASSERT_TRUE(t.InState(pid, 'T'));
             t.Type("fg");
             const std::string question = "NOTES.PDX already exists. Overwrite (y/n)?";
             ASSERT_TRUE(t.WaitUntil([&] { return t.RowOf(t.RowsBelow("fg"), question) > 0; })) << t.ScreenText();
             ASSERT_TRUE(t.InState(pid, 'S'));
             t.MustTmux("send-keys y");
             ASSERT_TRUE(t.WaitUntil([&] { return ProcessState(pid) == '?'; })) << ProcessState(pid);
             EXPECT_EQ(t.RowOf(t.RowsBelow(question), "Adding NOTES.PDX"), 1) << t.ScreenText();
             t.TypeRest();
             t.ExpectRestored(25);
             EXPECT_EQ(t.Status(), 0);
             EXPECT_EQ(t.dir.Read("notes.pdx"), Records(3));
         }},
        {"TheTerminalAsDestination", "the records are the screen's content: no bar on them, the prompt below the last",
         [](AtTheShell& t) {
             t.dir.Write("a.txt", Lines(400));
             t.StartAtTheShell({"a.txt", "/dev/tty"});
             ASSERT_TRUE(t.Shows("Overwrite (y/n)?")) << t.ScreenText();
             t.MustTmux("send-keys y");
             t.ExpectRestored(25);
             EXPECT_EQ(t.Status(), 0);
             const std::vector<std::string> rows = t.Screen();
             for (int row = 1; row <= 25; ++row) EXPECT_EQ(rows[row].find("\u25a0"), std::string::npos) << row;
             EXPECT_EQ(rows[23], "line 399");
             EXPECT_EQ(rows[24], "line 400");
             EXPECT_EQ(rows[25], "$");
             EXPECT_EQ(t.TerminalNow().row, 25);
         }},
        {"PagerThatTookTheTerminalFirst",
         "a pager that had the terminal before: its settings while it runs, the shell's after it",
         [](AtTheShell& t) {
             t.dir.Write("a.txt", Lines(3));
             t.dir.Write("out.pdx", "old");
             Pane pane;
             pane.before = "export LESS= LESSHISTFILE=-; { until [ -e go ]; do sleep 0.01; done; ";
             pane.redirect = "; echo $? > peldra.status; } | less";
             t.StartAtTheShell({"a.txt", "out.pdx"}, pane);
             const std::string pager = t.PagersSettings();
             t.dir.Write("go", "");
             ASSERT_TRUE(t.Shows("Overwrite (y/n)?")) << t.ScreenText();
             ASSERT_TRUE(t.SendUntil("y", [&] { return t.dir.Exists("peldra.status"); })) << t.ScreenText();
             ASSERT_TRUE(t.WaitUntil([&] { return t.dir.Read("peldra.status") == "0\n"; }));
             EXPECT_EQ(t.dir.Read("out.pdx"), Records(3));
             EXPECT_EQ(t.SettingsNow(), pager) << "the pager's own settings while it runs";
             t.MustTmux("send-keys q");
             t.ExpectRestored();
             t.ExpectTheShellGoesOn();
         }},
        {"PagerStartedDuringARun",
         "a pager that starts while a run that asks nothing goes on: the run never changes the settings it saves",
         [](AtTheShell& t) {
             Feeder source(t.dir / "src");
             Pane pane;
             pane.before = "export LESS= LESSHISTFILE=-; { ";
             pane.redirect = "; echo $? > peldra.status; } | { until [ -e go ]; do sleep 0.01; done; less; }";
             t.StartAtTheShell({"src", "out.pdx"}, pane);
             ASSERT_TRUE(source.Open() && source.Write(Lines(1, 200)));
             ASSERT_TRUE(t.WaitUntil([&] { return source.Drained(); })) << t.ScreenText();
             // The pager saves what it finds, and gives it back at its end.
             t.dir.Write("go", "");
             EXPECT_FALSE(t.PagersSettings().empty()) << "the pager's own settings while it runs";
             ASSERT_TRUE(source.Write(Lines(201, 400)));
             source.Close();
             ASSERT_TRUE(t.WaitUntil([&] { return t.dir.Read("peldra.status") == "0\n"; })) << t.ScreenText();
             EXPECT_EQ(t.dir.Read("out.pdx"), Records(400));
             t.MustTmux("send-keys q");
             t.ExpectRestored();
             t.ExpectTheShellGoesOn();
         }},
        {"PagerThatTookTheTerminalLater",
         "a pager that took the terminal after the run had: the run leaves the pager's settings alone",
         [](AtTheShell& t) {
             t.dir.Write("a.txt", Lines(3));
             t.dir.Write("out.pdx", "old");
             Pane pane;
             pane.before = "export LESS= LESSHISTFILE=-; { ";
             pane.redirect = "; echo $? > peldra.status; } | { until [ -e go ]; do sleep 0.01; done; less; }";
             t.StartAtTheShell({"a.txt", "out.pdx"}, pane);
             ASSERT_TRUE(t.Shows("Overwrite (y/n)?")) << t.ScreenText();
             const std::string run = t.RunsSettings();
             t.dir.Write("go", "");
             // The pager starts from the run's settings and changes them.
             std::string pager;
             ASSERT_TRUE(t.WaitUntil([&] {
                 pager = t.SettingsNow();
                 return !pager.empty() && pager != run;
             })) << pager;
             ASSERT_TRUE(t.SendUntil("y", [&] { return t.dir.Exists("peldra.status"); })) << t.ScreenText();
             ASSERT_TRUE(t.WaitUntil([&] { return t.dir.Read("peldra.status") == "0\n"; }));
             EXPECT_EQ(t.SettingsNow(), pager) << "the pager's own settings while it runs";
             // The pager gives back what it found, which was the run's: that
             // is the pager's doing, so only its end is waited for.
             t.MustTmux("send-keys q");
             ASSERT_TRUE(t.Ended()) << t.ScreenText();
         }},
    };
}

TEST_P(AtTheShell, EndsAsTheRowSays) {
    SCOPED_TRACE(GetParam().reason);
    GetParam().sequence(*this);
}

INSTANTIATE_TEST_SUITE_P(Rows, AtTheShell, ::testing::ValuesIn(AtTheShell::Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace peldra::e2e
