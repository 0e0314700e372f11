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

#include <chrono>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/shell_pane.h"

namespace peldra::e2e {
namespace {

class AtTheShell;

struct Row {
    const char* name;    // the test's name
    const char* reason;  // what the row shows
    std::function<void(AtTheShell&)> sequence;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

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
    int CurrentHeight() {
        const std::string size = TerminalSize();
        return size.empty() ? 25 : std::stoi(size);
    }
    // A run of "src" into notes.pdx that has formatted `lines` lines and
    // waits for more with its bar drawn.
    pid_t StartStalled(Feeder& source, int lines, Pane pane = {}) {
        StartAtTheShell({"src", "notes.pdx"}, pane);
        if (!source.Open() || !source.Write(Lines(1, lines))) {
            ADD_FAILURE() << "the source could not be fed";
            return 0;
        }
        const std::string bar = "Adding NOTES.PDX   " + Cells(BarAfter(lines));
        if (!WaitUntil([&] { return RowOf(Screen(pane.height), bar) > 0; })) {
            ADD_FAILURE() << "no bar of " << lines << " lines";
            return 0;
        }
        const pid_t pid = ProgramPid();
        if (pid > 0 && !InState(pid, 'S')) ADD_FAILURE() << "the program does not wait: " << ProcessState(pid);
        return pid;
    }
    void FinishRun(Feeder& source, int from, int to) {
        ASSERT_TRUE(source.Write(Lines(from, to)));
        source.Close();
        ExpectRestored(CurrentHeight());
        EXPECT_EQ(Status(), 0);
        EXPECT_EQ(dir.Read("notes.pdx"), Records(to));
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

std::vector<Row> AtTheShell::Rows() {
    return {
        {"ControlKeysTypedDuringARun",
         "Ctrl-D, Ctrl-C and Ctrl-Z typed during a run never reach the shell; the printable keys do",
         [](AtTheShell& t) {
             Feeder source(t.dir / "src");
             ASSERT_GT(t.StartStalled(source, 200), 0);
             // Ctrl-D first: on an empty line the shell would take it for
             // the end of its input and log out.
             t.MustTmux("send-keys C-d");
             t.MustTmux("send-keys -l 'echo ty'");
             t.MustTmux("send-keys C-c C-z");
             t.MustTmux("send-keys -l ped");
             t.FinishRun(source, 201, 400);
             // What was typed stands at the prompt, as the shell's own input.
             t.MustTmux("send-keys Enter");
             if (ProgramsMayType()) {
                 ASSERT_TRUE(t.WaitUntil([&] { return t.ShowsRow("typed"); })) << t.ScreenText();
             }
             t.ExpectTheShellGoesOn();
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
