// A tmux pane driven as a Linux shell user drives it: a FIFO as the
// source, the terminal's own state (cursor, autowrap, scroll region,
// settings) read back, the program's process state watched.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support.h"

namespace peldra::e2e {

// The filled cells the bar shows after `lines` source lines.
inline int BarAfter(int lines) {
    const int step = (lines / 40 - 1) % 80;
    return step <= 40 ? step : 80 - step;
}

// The writing end of a FIFO that the program reads as its source, so a
// test decides when the run goes on and when it ends.
class Feeder {
public:
    explicit Feeder(const std::string& path) : path_(path) { ::mkfifo(path.c_str(), 0644); }
    ~Feeder() { Close(); }
    // Waits for the program to open the FIFO; false after ten seconds.
    bool Open() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fd_ < 0 && std::chrono::steady_clock::now() < deadline) {
            fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) ::usleep(5000);
        }
        if (fd_ >= 0) ::fcntl(fd_, F_SETFL, 0);
        return fd_ >= 0;
    }
    // Feeds lines from `next` on, 40 at a time (one redraw each), until
    // `done` holds: the bar reaches the terminal at most once a display
    // interval, so a redraw may only come with a later one. Returns the
    // last line fed, 0 when `done` never held.
    int FeedUntil(int next, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (; std::chrono::steady_clock::now() < deadline; next += 40) {
            if (!Write(Lines(next, next + 39))) return 0;
            for (int look = 0; look < 3; ++look) {
                if (done()) return next + 39;
                ::usleep(5000);
            }
        }
        return 0;
    }
    bool Write(const std::string& bytes) {
        return fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Whether the program has taken every byte fed so far.
    bool Drained() const {
        int left = -1;
        return fd_ >= 0 && ::ioctl(fd_, FIONREAD, &left) == 0 && left == 0;
    }

private:
    std::string path_;
    int fd_ = -1;
};

class ShellPane : public TmuxPane {
protected:
    void SetUp() override {
        TmuxPane::SetUp();
        // A program killed by SIGPIPE would end the test run: writes to a
        // FIFO whose reader is gone fail instead.
        ::signal(SIGPIPE, SIG_IGN);
    }

    void MustTmux(const std::string& arguments) {
        Tmux(arguments);
        ASSERT_FALSE(Broken()) << "tmux " << arguments;
    }
    // Lets a gated program start once everything it writes is recorded.
    void RecordAndGo() {
        MustTmux("pipe-pane -o " + Quote("cat >> " + Quote(dir / "raw")));
        dir.Write("go", "");
    }

    struct Terminal {
        int row, column;
        bool cursor_shown, autowrap;
        int region_top, region_bottom;  // 1-based
    };
    Terminal TerminalNow() {
        std::istringstream in(Tmux("display -p '#{cursor_x} #{cursor_y} #{cursor_flag} #{wrap_flag} "
                                   "#{scroll_region_upper} #{scroll_region_lower}'"));
        int x = -1, y = -1, flag = -1, wrap = -1, upper = -1, lower = -1;
        in >> x >> y >> flag >> wrap >> upper >> lower;
        return {y + 1, x + 1, flag == 1, wrap == 1, upper + 1, lower + 1};
    }
    // The terminal as the shell wants it: its settings, the cursor shown,
    // autowrap on, the whole pane scrolling.
    void ExpectGivenBack(int height, const std::string& settings) {
        const Terminal now = TerminalNow();
        EXPECT_EQ(settings, dir.Read("stty.before")) << "terminal settings given back";
        EXPECT_TRUE(now.cursor_shown) << "cursor shown";
        EXPECT_TRUE(now.autowrap) << "autowrap on";
        EXPECT_EQ(now.region_top, 1);
        EXPECT_EQ(now.region_bottom, height) << "scroll region reset";
    }
    void ExpectRestored(int height = 25) {
        ASSERT_TRUE(Ended()) << ScreenText();
        ExpectGivenBack(height, dir.Read("stty.after"));
    }
    std::string PaneTty() {
        std::string tty = Tmux("display -p '#{pane_tty}'");
        return tty.substr(0, tty.find('\n'));
    }
    // The settings of the pane's terminal now, as stty -g writes them, and
    // its size as the system has it.
    std::string SettingsNow() { return Stty("-g"); }
    std::string TerminalSize() { return Stty("size"); }
    std::string Stty(const std::string& what) {
        std::string out;
        if (FILE* pipe = ::popen(("stty " + what + " < " + Quote(PaneTty())).c_str(), "r")) {
            char buffer[512];
            std::size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
            ::pclose(pipe);
        }
        return out;
    }
    static char ProcessState(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t paren = line.rfind(')');
        return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
    }
    bool InState(pid_t pid, char state) {
        return WaitUntil([&] { return ProcessState(pid) == state; });
    }
    // The row holding `text`, 0 where none does.
    static int RowOf(const std::vector<std::string>& rows, const std::string& text) {
        for (std::size_t row = 1; row < rows.size(); ++row)
            if (rows[row].find(text) != std::string::npos) return static_cast<int>(row);
        return 0;
    }
    // The pane's height as its terminal has it now.
    int CurrentHeight() {
        const std::string size = TerminalSize();
        return size.empty() ? 25 : std::stoi(size);
    }
    // Resizes the pane and waits until its terminal has the size: the
    // program is told once it has.
    void Resize(int width, int height) {
        MustTmux("resize-window -x " + std::to_string(width) + " -y " + std::to_string(height));
        const std::string size = std::to_string(height) + " " + std::to_string(width) + "\n";
        ASSERT_TRUE(WaitUntil([&] { return TerminalSize() == size; })) << TerminalSize();
    }
    // Feeds lines `from` to `to`, ends the source and checks the end: the
    // terminal given back, status 0, every record written.
    void FinishRun(Feeder& source, int from, int to) {
        ASSERT_TRUE(source.Write(Lines(from, to)));
        source.Close();
        ExpectRestored(CurrentHeight());
        EXPECT_EQ(Status(), 0);
        EXPECT_EQ(dir.Read("notes.pdx"), Records(to));
    }
    // The "Adding" row with `filled` cells, cut at `width`, as Screen
    // gives it: without trailing blanks, so a bar with no cell filled yet
    // (a swing back at its start) ends at the name.
    static std::string Bar(int filled, int width) {
        const std::string adding = "Adding NOTES.PDX   ";
        const int room = std::max(0, width - static_cast<int>(adding.size()));
        const int shown = std::min(filled, room);
        return shown > 0 ? adding + Cells(shown) : "Adding NOTES.PDX";
    }
};

// A row of a table of event sequences run on `Fixture`: what happens in
// the pane, and the screen or status it must end with.
template <class Fixture>
struct SequenceRow {
    const char* name;    // the test's name
    const char* reason;  // what the row shows
    std::function<void(Fixture&)> sequence;
};

template <class Fixture>
void PrintTo(const SequenceRow<Fixture>& row, std::ostream* out) {
    *out << row.name;
}

}  // namespace peldra::e2e
