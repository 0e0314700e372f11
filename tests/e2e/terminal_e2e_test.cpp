// The whole program on a real terminal: an 80 by 25 tmux pane on a private
// server, driven with keys and read back as the screen a user sees.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support.h"

namespace peldra::e2e {
namespace {

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

bool TmuxThere() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

std::string Cells(int count) {
    std::string cells;
    for (int i = 0; i < count; ++i) cells += "■";
    return cells;
}

std::string Lines(int count) {
    std::string source;
    for (int i = 1; i <= count; ++i) source += "line " + std::to_string(i) + "\r\n";
    return source;
}

// The destination of Lines(count).
std::string Records(int count) {
    std::string records;
    for (int i = 1; i <= count; ++i) {
        const std::string line = "line " + std::to_string(i);
        records += line + std::string(31 - line.size(), ' ') + "\r\n";
    }
    return records;
}

class TmuxPane : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxThere()) GTEST_SKIP() << "tmux is not installed: the terminal tests need it";
    }
    void TearDown() override {
        if (started_) Tmux("kill-server");
    }

    std::string Tmux(const std::string& arguments) {
        return Output("tmux -S " + Quote(dir / "tmux.sock") + " " + arguments + " 2>/dev/null");
    }

    // Runs `before`, then the program with `arguments` (and `redirect`) in
    // the pane; the status and the terminal settings before and after go
    // to files.
    void Start(const std::vector<std::string>& arguments, const std::string& before = "",
               const std::string& redirect = "") {
        // The shell's own word about a signal goes to a file, off the screen.
        std::string command = "exec 2> shell.err; stty -g > stty.before; ";
        command += before;
        command += Quote(PELDRA_BINARY);
        for (const std::string& argument : arguments) {
            command += ' ';
            command += Quote(argument);
        }
        command += redirect;
        // The settings are saved before the status, which the test waits for.
        command += "; code=$?; stty -g > stty.after; echo $code > status; exec sleep 600";
        Tmux("-f /dev/null new-session -d -x 80 -y 25 -c " + Quote(dir.Path()) + " " + Quote(command));
        started_ = true;
    }

    // Polls until `done` holds; false after ten seconds.
    bool WaitUntil(const std::function<bool()>& done) {
        for (int tries = 0; tries < 1000; ++tries) {
            if (done()) return true;
            ::usleep(10000);
        }
        return false;
    }
    bool Ended() {
        return WaitUntil([&] { return dir.Read("status").find('\n') != std::string::npos; });
    }
    int Status() { return std::stoi(dir.Read("status")); }

    // The pane's rows, 1 to 25, trailing blanks removed.
    std::vector<std::string> Screen() {
        std::vector<std::string> rows{""};
        std::istringstream lines(Tmux("capture-pane -p"));
        for (std::string line; std::getline(lines, line);) rows.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        rows.resize(26);
        return rows;
    }
    bool Shows(const std::string& text) {
        return WaitUntil([&] { return Tmux("capture-pane -p").find(text) != std::string::npos; });
    }
    struct Cursor {
        int row, column;
        bool shown;
    };
    Cursor CursorNow() {
        std::istringstream in(Tmux("display -p '#{cursor_x} #{cursor_y} #{cursor_flag}'"));
        int x = -1, y = -1, flag = -1;
        in >> x >> y >> flag;
        return {y + 1, x + 1, flag == 1};
    }
    void ExpectRestored() {
        EXPECT_EQ(dir.Read("stty.after"), dir.Read("stty.before")) << "terminal settings given back";
        EXPECT_TRUE(CursorNow().shown) << "cursor shown again";
    }
    // The program's process, a child of the pane's shell.
    pid_t ProgramPid() {
        const std::string shell = Tmux("display -p '#{pane_pid}'");
        std::ifstream children("/proc/" + std::to_string(std::stoi(shell)) + "/task/" +
                               std::to_string(std::stoi(shell)) + "/children");
        pid_t pid = 0;
        children >> pid;
        return pid;
    }

    TempDir dir;
    bool started_ = false;
};

TEST_F(TmuxPane, BannerAddingRowAndTheBar) {
    struct Case {
        int lines;
        int filled;
    };
    for (const Case c : {Case{80, 1}, Case{1640, 40}, Case{2040, 30}}) {
        SCOPED_TRACE(c.lines);
        if (started_) Tmux("kill-server");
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
        if (started_) Tmux("kill-server");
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
        if (started_) Tmux("kill-server");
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
        if (started_) Tmux("kill-server");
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

}  // namespace
}  // namespace peldra::e2e
