// What happens to the screen when something happens in the middle of a
// run: a resize, a stop, a continue, a stalled source, the quit key. Each
// row is a sequence of events and the screen or status it must end with;
// each runs in a pane on a tmux server of its own.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/shell_pane.h"

namespace peldra::e2e {
namespace {

class ScreenEvents;

struct Row {
    const char* name;    // the test's name
    const char* reason;  // what the row shows
    std::function<void(ScreenEvents&)> sequence;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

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
