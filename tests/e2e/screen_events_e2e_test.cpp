// What happens to the screen when something happens in the middle of a
// run: a resize, a stop, a continue, a stalled source, the quit key. Each
// row is a sequence of events and the screen or status it must end with;
// each runs in a pane on a tmux server of its own.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/shell_pane.h"

namespace peldra::e2e {
namespace {

class ScreenEvents;
using Row = SequenceRow<ScreenEvents>;

class ScreenEvents : public ShellPane, public ::testing::WithParamInterface<Row> {
public:
    static std::vector<Row> Rows();

protected:
    // Starts the program at the pane's shell, which stops and continues
    // jobs and stays when the job gets the terminal's signals.
    void StartJob(const std::vector<std::string>& arguments, Pane pane = {}) {
        pane.job_control = true;
        Start(arguments, pane);
    }
    // The program's process, once it waits in the kernel.
    pid_t WaitingProgram() {
        const pid_t pid = ProgramPid();
        EXPECT_GT(pid, 0) << ScreenText();
        if (pid > 0) {
            EXPECT_TRUE(InState(pid, 'S')) << ProcessState(pid);
        }
        return pid;
    }
    // A run of "src" into notes.pdx in a pane of `width` by `height` that
    // prints a prompt after it; `lines` lines are fed, and the source then
    // stalls with the bar drawn and the program waiting: nothing it writes
    // is on its way when the test acts.
    pid_t StartStalled(Feeder& source, int lines, int width = 80, int height = 25) {
        Pane pane;
        pane.width = width;
        pane.height = height;
        pane.after = "printf '$ '; ";
        StartJob({"src", "notes.pdx"}, pane);
        if (!source.Open() || !source.Write(Lines(1, lines))) {
            ADD_FAILURE() << "the source could not be fed";
            return 0;
        }
        const std::string bar = Bar(BarAfter(lines), width);
        if (!WaitUntil([&] { return RowOf(Screen(height), bar) > 0; })) {
            ADD_FAILURE() << "no bar of " << lines << " lines";
            return 0;
        }
        return WaitingProgram();
    }
    // After the end: bar cells on one row only, the "Adding" row with the
    // bar of `lines` lines; the prompt on the row below it at column 1,
    // nothing of the run on it or below it.
    void ExpectOneBarAndAFreshPrompt(int lines, int width, int height) {
        const std::vector<std::string> rows = Screen(height);
        const int adding = RowOf(rows, "Adding NOTES.PDX");
        ASSERT_GT(adding, 0) << ScreenText();
        EXPECT_EQ(rows[adding], Bar(BarAfter(lines), width)) << ScreenText();
        for (int row = 1; row <= height; ++row) {
            if (row != adding) {
                EXPECT_EQ(rows[row].find("■"), std::string::npos) << row << ": " << ScreenText();
            }
        }
        for (int row = adding + 1; row <= height; ++row) {
            EXPECT_EQ(rows[row].find("Adding"), std::string::npos) << row << ": " << ScreenText();
            EXPECT_EQ(rows[row], row == adding + 1 ? "$" : "") << row << ": " << ScreenText();
        }
        EXPECT_EQ(TerminalNow().column, 3) << "after the prompt";
    }
};

std::vector<Row> ScreenEvents::Rows() {
    return {
        {"QuitKeyAtTheQuestionWithATerminalAsDestination",
         "the probe opens no terminal, so the quit key still works at the question", [](ScreenEvents& t) {
             t.dir.Write("notes.txt", Lines(3));
             t.StartJob({"notes.txt", "/dev/tty"});
             ASSERT_TRUE(t.Shows("/DEV/TTY already exists. Overwrite (y/n)?")) << t.ScreenText();
             ASSERT_GT(t.WaitingProgram(), 0);
             t.MustTmux("send-keys 'C-\\'");
             t.ExpectRestored();
             EXPECT_EQ(t.Status(), 131);
         }},
        {"StalledSourceShowsTheBarOfEveryLineRead",
         "a frame held back by the display interval is drawn while the source keeps the run waiting",
         [](ScreenEvents& t) {
             Feeder source(t.dir / "src");
             t.StartJob({"src", "notes.pdx"});
             ASSERT_TRUE(source.Open());
             // Three redraws in moments: only the first may reach the
             // terminal at once.
             ASSERT_TRUE(source.Write(Lines(1, 120)));
             const std::string stalled = "Adding NOTES.PDX   " + Cells(BarAfter(120));
             ASSERT_TRUE(t.WaitUntil([&] { return t.Screen()[5] == stalled; })) << t.ScreenText();
             ASSERT_TRUE(source.Write(Lines(121, 130)));
             source.Close();
             ASSERT_TRUE(t.Ended()) << t.ScreenText();
             EXPECT_EQ(t.Status(), 0);
             EXPECT_EQ(t.Screen()[5], stalled);
             EXPECT_EQ(t.dir.Read("notes.pdx"), Records(130));
             t.ExpectRestored();
         }},
        {"ResizeBelowThreeRowsAndBack",
         "a screen that shrinks below 3 rows turns into a stream on a fresh row", [](ScreenEvents& t) {
             Feeder source(t.dir / "src");
             ASSERT_GT(t.StartStalled(source, 200), 0);
             t.Resize(80, 2);
             // As a stream the program shows the cursor again.
             ASSERT_TRUE(t.WaitUntil([&] { return t.TerminalNow().cursor_shown; })) << t.ScreenText();
             t.Resize(80, 25);
             t.FinishRun(source, 201, 400);
             const std::vector<std::string> rows = t.Screen();
             const int prompt = RowOf(rows, "$");
             ASSERT_GT(prompt, 1) << t.ScreenText();
             EXPECT_EQ(rows[prompt], "$") << t.ScreenText();
             EXPECT_EQ(rows[prompt - 1].rfind("Adding NOTES.PDX", 0), 0u) << t.ScreenText();
             EXPECT_EQ(t.TerminalNow().column, 3);
         }},
        {"NarrowTo31Columns", "a width that re-wraps the bar's line leaves one bar, above a clean prompt",
         [](ScreenEvents& t) {
             Feeder source(t.dir / "src");
             ASSERT_GT(t.StartStalled(source, 1200), 0);  // 29 cells: the line is 48 wide
             t.Resize(31, 5);
             ASSERT_TRUE(t.WaitUntil([&] { return RowOf(t.Screen(5), t.Bar(BarAfter(1200), 31)) == 3; }))
                 << t.ScreenText();
             t.FinishRun(source, 1201, 1600);
             t.ExpectOneBarAndAFreshPrompt(1600, 31, 5);
         }},
        {"ShrinkTo3Rows", "a height that pushes the bar's line onto the last row leaves that row clean",
         [](ScreenEvents& t) {
             Feeder source(t.dir / "src");
             ASSERT_GT(t.StartStalled(source, 400), 0);
             t.Resize(80, 3);
             ASSERT_TRUE(t.WaitUntil([&] { return t.Screen(3)[1] == t.Bar(BarAfter(400), 80); })) << t.ScreenText();
             t.FinishRun(source, 401, 800);
             t.ExpectOneBarAndAFreshPrompt(800, 80, 3);
         }},
        {"SeriesOfResizes", "every resize takes the bar's line back: one bar at the end", [](ScreenEvents& t) {
             Feeder source(t.dir / "src");
             ASSERT_GT(t.StartStalled(source, 1200), 0);
             int lines = 1200;
             for (const auto& [width, height] : {std::pair{40, 10}, {120, 30}, {31, 5}, {80, 24}, {50, 8}}) {
                 t.Resize(width, height);
                 // A redraw on the new screen shows that the resize is taken.
                 ASSERT_TRUE(source.Write(Lines(lines + 1, lines + 40)));
                 lines += 40;
                 ASSERT_TRUE(t.WaitUntil([&, w = width, h = height] {
                     return RowOf(t.Screen(h), t.Bar(BarAfter(lines), w)) > 0;
                 })) << width << "x" << height << "\n" << t.ScreenText();
             }
             t.FinishRun(source, lines + 1, lines + 40);
             t.ExpectOneBarAndAFreshPrompt(lines + 40, 50, 8);
         }},
        {"ContinueWithoutAStop", "a SIGCONT that follows no stop changes nothing", [](ScreenEvents& t) {
             Feeder source(t.dir / "src");
             const pid_t pid = t.StartStalled(source, 200);
             ASSERT_GT(pid, 0);
             const std::string before = t.ScreenText();
             ASSERT_EQ(::kill(pid, SIGCONT), 0);
             ASSERT_TRUE(t.InState(pid, 'S'));
             EXPECT_EQ(t.ScreenText(), before);
             t.FinishRun(source, 201, 400);
             const std::vector<std::string> rows = t.Screen();
             int adding_rows = 0;
             for (const std::string& row : rows) adding_rows += row.rfind("Adding", 0) == 0 ? 1 : 0;
             EXPECT_EQ(adding_rows, 1) << t.ScreenText();
             t.ExpectOneBarAndAFreshPrompt(400, 80, 25);
         }},
        {"StopAtTheQuestion", "after a stop at the question and fg, the question stands below what the shell wrote",
         [](ScreenEvents& t) {
             t.dir.Write("a.txt", Lines(3));
             t.dir.Write("notes.pdx", "old");
             Pane pane;
             pane.before = "env --default-signal=TTIN,TTOU ";
             pane.redirect = "; while [ ! -e resume ]; do sleep 0.01; done; printf 'shell was here\\n'; fg > /dev/null";
             t.StartJob({"a.txt", "notes.pdx"}, pane);
             ASSERT_TRUE(t.Shows("Overwrite (y/n)?")) << t.ScreenText();
             const pid_t pid = t.WaitingProgram();
             ASSERT_GT(pid, 0);
             ASSERT_EQ(::kill(pid, SIGTSTP), 0);
             ASSERT_TRUE(t.InState(pid, 'T'));
             t.dir.Write("resume", "");
             ASSERT_TRUE(t.Shows("shell was here"));
             const std::string question = "NOTES.PDX already exists. Overwrite (y/n)?";
             ASSERT_TRUE(t.WaitUntil([&] {
                 const std::vector<std::string> rows = t.Screen();
                 const int shell = RowOf(rows, "shell was here");
                 return shell > 0 && rows[shell + 1] == question;
             })) << t.ScreenText();
             ASSERT_TRUE(t.InState(pid, 'S'));
             t.MustTmux("send-keys y");
             t.ExpectRestored();
             EXPECT_EQ(t.Status(), 0);
             const std::vector<std::string> rows = t.Screen();
             const int shell = RowOf(rows, "shell was here");
             ASSERT_GT(shell, 0);
             EXPECT_EQ(rows[shell + 1], question);
             EXPECT_EQ(rows[shell + 2], "") << "the empty row before the \"Adding\" line";
             EXPECT_EQ(rows[shell + 3], "Adding NOTES.PDX");
             EXPECT_EQ(t.dir.Read("notes.pdx"), Records(3));
         }},
        {"ResizeThatRewrapsTheQuestion", "a question re-wrapped by a resize keeps the empty row below it",
         [](ScreenEvents& t) {
             t.dir.Write("a.txt", Lines(3));
             t.dir.Write("notes.pdx", "old");
             t.StartJob({"a.txt", "notes.pdx"});
             ASSERT_TRUE(t.Shows("Overwrite (y/n)?")) << t.ScreenText();
             ASSERT_GT(t.WaitingProgram(), 0);
             t.Resize(30, 25);
             t.MustTmux("send-keys y");
             t.ExpectRestored();
             EXPECT_EQ(t.Status(), 0);
             const std::vector<std::string> rows = t.Screen();
             const int question = RowOf(rows, "NOTES.PDX already exists.");
             ASSERT_GT(question, 0) << t.ScreenText();
             EXPECT_EQ(rows[question] + rows[question + 1], "NOTES.PDX already exists. Overwrite (y/n)?")
                 << t.ScreenText();
             EXPECT_EQ(rows[question + 2], "") << t.ScreenText();
             EXPECT_EQ(rows[question + 3], "Adding NOTES.PDX") << t.ScreenText();
         }},
        {"NamesWithMarksAndJoiners",
         "a decomposed accent, a variation selector and a joined emoji are shown as Unicode, the bar three cells on",
         [](ScreenEvents& t) {
             const std::string e_acute = "E\xCC\x81";
             const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";
             const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";
             const std::string source = "caf" + std::string("e\xCC\x81") + heart + family + ".txt";
             t.dir.Write(source, Lines(1640));
             Pane pane;
             pane.before = "unset LC_ALL LC_CTYPE LANG; export LANG=C.UTF-8; ";
             t.StartJob({source}, pane);
             t.ExpectRestored();
             EXPECT_EQ(t.Status(), 0);
             EXPECT_EQ(t.Screen()[5], "Adding CAF" + e_acute + heart + family + ".PDX   " + Cells(40));
             EXPECT_EQ(t.TerminalNow().row, 6);
         }},
    };
}

TEST_P(ScreenEvents, EndsAsTheRowSays) {
    SCOPED_TRACE(GetParam().reason);
    GetParam().sequence(*this);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScreenEvents, ::testing::ValuesIn(ScreenEvents::Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace peldra::e2e
