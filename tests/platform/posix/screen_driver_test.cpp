// The POSIX screen driver: keys decoded from what a terminal sends, bytes
// of redirected input, the cursor report, and what a VT terminal makes of
// the frames it writes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "console/progress_bar.h"
#include "platform/posix/screen_driver.h"
#include "tests/support/vt_screen.h"

namespace peldra {
namespace {

std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// A terminal of 80 by 25 made for the test: `master` is what the terminal
// program holds, `terminal` what the run is given. TERM is xterm while it
// lives.
class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        const winsize size{25, 80, 0, 0};
        ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);
        const char* term = ::getenv("TERM");
        had_term = term != nullptr;
        if (had_term) kept_term = term;
        ::setenv("TERM", "xterm", 1);
        null_out = ::open("/dev/null", O_WRONLY);
        ASSERT_GE(null_out, 0);
    }
    void TearDown() override {
        if (had_term) {
            ::setenv("TERM", kept_term.c_str(), 1);
        } else {
            ::unsetenv("TERM");
        }
        ::close(null_out);
        ::close(terminal);
        ::close(master);
    }
    void Type(const std::string& bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int master = -1;
    int terminal = -1;
    int null_out = -1;
    bool had_term = false;
    std::string kept_term;
};

// Whether a look at the keys, which does not wait, finds none.
bool NoKeyWaiting(platform::ScreenDriver& driver) {
    return driver.Wait({true, nullptr, 0}).Kind == platform::ScreenEventKind::IntervalEnded;
}

TEST_F(Terminal, TheKeyboardGivesOneKeyPerWaitDecoded) {
    std::unique_ptr<platform::ScreenDriver> driver = platform::OpenScreenDriverOn(terminal, null_out, null_out);
    platform::ScreenDriver& keys = *driver;
    Console console = Console::Open(std::move(driver));
    EXPECT_TRUE(NoKeyWaiting(keys)) << "no key typed: a look does not wait";
    Type("ab\x1b[A\x03\x7f\x1b");
    const std::string expected[] = {"a", "b", Extended(0x48), "\x03", "\x08", "\x1b"};
    for (const std::string& key : expected) EXPECT_EQ(console.NextKey(), key);
    EXPECT_TRUE(NoKeyWaiting(keys)) << "each key was taken once";
    console.Close();
}

TEST(RedirectedInput, IsOneBytePerKeyAndItsEndIsTold) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int null_out = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(null_out, 0);
    Console console = Console::Open(platform::OpenScreenDriverOn(fds[0], null_out, null_out));
    ASSERT_EQ(::write(fds[1], "n\x1b[A", 4), 4);
    ::close(fds[1]);
    for (const char* key : {"n", "\x1b", "[", "A"}) EXPECT_EQ(console.NextKey(), key);
    EXPECT_EQ(console.NextKey(), std::nullopt) << "the end of the input is told, not a key";
    console.Close();
    ::close(fds[0]);
    ::close(null_out);
}

// Opened on a terminal, the console asks where the cursor is; keys typed
// before the answer come first, in their order, and the answer is no key.
TEST_F(Terminal, KeysTypedBeforeTheCursorReportComeFirst) {
    // A key typed, then the terminal's answer to the question the console
    // is about to ask.
    Type("a\x1b[5;1R");
    std::unique_ptr<platform::ScreenDriver> driver = platform::OpenScreenDriverOn(terminal, terminal, terminal);
    platform::ScreenDriver& keys = *driver;
    Console console = Console::Open(std::move(driver));
    EXPECT_EQ(console.CursorRow(), 5) << "the answer was read";
    Type("b");
    ASSERT_EQ(console.NextKey(), "a");
    EXPECT_EQ(console.NextKey(), "b");
    EXPECT_TRUE(NoKeyWaiting(keys)) << "the answer is no key";
    console.Close();
}

// Which terminal the console takes as its keyboard, and when, by what the
// streams are: where keys can be typed at the terminal the run is shown
// on, Ctrl-C is a key there (no signal to the job) and nothing echoes;
// where standard output goes into a pipe, the keyboard is left alone until
// a key is asked for. Everything goes back at the end.
TEST_F(Terminal, TheKeyboardIsTakenWhereKeysCanBeTypedAndWhenTheyAreAsked) {
    enum class Stream { Terminal, Null, Pipe };
    struct Row {
        const char* reason;
        Stream input, output;
        bool taken_at_open;  // Ctrl-C a key as soon as the console is open
    };
    const Row rows[] = {
        {"keyboard and screen are one terminal", Stream::Terminal, Stream::Terminal, true},
        {"the keys come from elsewhere, the screen is the terminal: its keys are sorted too", Stream::Null,
         Stream::Terminal, true},
        {"the keyboard is the terminal, the output a file", Stream::Terminal, Stream::Null, true},
        {"the output goes into a pipe: another program of the job may use the keyboard", Stream::Terminal,
         Stream::Pipe, false},
    };
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal, &before), 0);
    const auto takes_keys = [&] {
        termios now{};
        EXPECT_EQ(::tcgetattr(terminal, &now), 0);
        return now.c_cc[VINTR] == _POSIX_VDISABLE && (now.c_lflag & (ICANON | ECHO)) == 0;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        const int null_in = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(null_in, 0);
        const auto fd = [&](Stream stream, int null_fd) {
            return stream == Stream::Terminal ? terminal : stream == Stream::Null ? null_fd : pipe_ends[1];
        };
        // The terminal's answer to the cursor question, where it is asked.
        if (row.output == Stream::Terminal) Type("\x1b[5;1R");
        Console console = Console::Open(
            platform::OpenScreenDriverOn(fd(row.input, null_in), fd(row.output, null_out), null_out));
        EXPECT_EQ(takes_keys(), row.taken_at_open) << "once the console is open";
        if (row.input == Stream::Terminal) {
            Type("k");
            EXPECT_EQ(console.NextKey(), "k");
            EXPECT_TRUE(takes_keys()) << "once a key is asked for";
        }
        console.Close();
        termios after{};
        ASSERT_EQ(::tcgetattr(terminal, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_cc[VINTR], before.c_cc[VINTR]);
        ::tcflush(terminal, TCIOFLUSH);
        ::close(null_in);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
    }
}

// What the terminal shows of the frames the driver writes: the bar's
// redraws one write each, the text area set, the cursor hidden, nothing
// the terminal does not understand; given back on the way out.
TEST(ScreenOnAPacketSocket, EachFrameIsOneWriteAndTheTerminalUnderstandsIt) {
    // Each write is one packet on a packet socket, so the packets count
    // the writes.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    const int null_in = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null_in, 0);
    std::unique_ptr<platform::ScreenDriver> driver = platform::OpenScreenDriverOn(null_in, pair[0], pair[0]);
    ConsoleSetup setup;
    setup.Output = ConsoleOutput::Screen;
    ProgressState progress;
    Console console(setup, *driver);
    StartAdding(progress, console, "OUT");
    test::VtScreen vt{80, 25};
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        vt.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    EXPECT_FALSE(vt.CursorVisible());
    EXPECT_FALSE(vt.Autowrap());
    EXPECT_EQ(vt.ScrollTop(), 1);
    EXPECT_EQ(vt.ScrollBottom(), 24);
    EXPECT_EQ(vt.Row(2), "Adding OUT");
    for (int i = 0; i < 40 * 3; ++i) ShowProgress(progress, console);
    int writes = 0;
    while ((got = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        ++writes;
        vt.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        EXPECT_LT(got, 80) << "only the cells that change are sent";
    }
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(vt.CellAt(2, 14), "■");
    EXPECT_EQ(vt.CellAt(2, 15), "■");
    EXPECT_EQ(vt.CellAt(2, 16), " ");
    console.WriteText("x");
    while ((got = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        vt.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    EXPECT_EQ(vt.Row(3), "x");
    EXPECT_EQ(vt.Unknown(), "");
    ::close(pair[0]);
    ::close(pair[1]);
    ::close(null_in);
}

}  // namespace
}  // namespace peldra
