// Keys as the console takes them: PollKey over a pipe that stands in for
// the keyboard or for redirected input.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "platform/common.h"

namespace peldra {
namespace {

std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

class Pipe : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
    void TearDown() override {
        ::close(fds_[0]);
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    void Type(const std::string& bytes) { ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void EndInput() {
        ::close(fds_[1]);
        fds_[1] = -1;
    }
    // A console that reads its keys from the pipe, as from a keyboard or as
    // redirected input; its text is kept in `sent`.
    ConsoleState Keys(bool keyboard, ConsoleOutput output = ConsoleOutput::PlainStream) {
        ConsoleSetup setup;
        setup.Output = output;
        setup.Out.Kept = &sent;
        setup.KeysFd = fds_[0];
        setup.Keyboard = keyboard;
        return ConsoleState(setup);
    }
    std::string sent;
    int fds_[2]{-1, -1};
};

TEST_F(Pipe, TheKeyboardGivesOneKeyPerPollAndNeverWaits) {
    ConsoleState console = Keys(true);
    EXPECT_EQ(console.PollKey(), "") << "no key typed";
    Type("ab\x1b[A\x03\x1b");
    const std::string expected[] = {"a", "b", Extended(0x48), "\x03", "\x1b", ""};
    for (const std::string& key : expected) EXPECT_EQ(console.PollKey(), key);
}

TEST_F(Pipe, RedirectedInputIsOneBytePerPollAndItsEndIsTold) {
    ConsoleState console = Keys(false);
    Type("n\x1b[A");
    EndInput();
    for (const char* key : {"n", "\x1b", "[", "A"}) EXPECT_EQ(console.PollKey(), key);
    EXPECT_EQ(console.PollKey(), std::nullopt) << "the end of the input is told, not a key";
}

// After an uncaught failure the user is asked for a key only where there
// is a screen to read the prompt and a keyboard to answer it.
TEST_F(Pipe, PromptForKeyTakesOneKeyOnlyOnAScreenWithAKeyboard) {
    struct Case {
        const char* reason;
        ConsoleOutput output;
        bool keyboard;
        bool prompted;
    };
    const Case cases[] = {
        {"a screen with a keyboard", ConsoleOutput::Screen, true, true},
        {"standard output a stream", ConsoleOutput::PlainStream, true, false},
        {"standard output a terminal taken as a stream", ConsoleOutput::TerminalStream, true, false},
        {"standard input redirected", ConsoleOutput::Screen, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        sent.clear();
        ConsoleState console = Keys(c.keyboard, c.output);
        Type("ab");
        console.PromptForKey("Hit any key to return to system");
        EXPECT_EQ(sent.find("Hit any key to return to system") != std::string::npos, c.prompted);
        EXPECT_EQ(console.PollKey(), c.prompted ? "b" : "a") << "the key taken, if any";
        ConsoleState rest = Keys(true);  // what is left, without waiting
        while (!rest.PollKey().value_or("").empty()) {
        }
    }
    ConsoleState console = Keys(true, ConsoleOutput::Screen);
    EndInput();
    console.PromptForKey("Hit any key to return to system");  // a keyboard gone ends the wait
}

// Opened on a terminal, the console asks where the cursor is; keys typed
// before the answer come first, in their order, and the answer is no key.
TEST(OpenedOnATerminal, KeysTypedBeforeTheCursorReportComeFirst) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    const winsize size{25, 80, 0, 0};
    ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);
    const char* term = ::getenv("TERM");
    const std::string kept_term = term != nullptr ? term : "";
    ::setenv("TERM", "xterm", 1);

    // A key typed, then the terminal's answer to the question the console
    // is about to ask.
    const std::string typed = "a\x1b[5;1R";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ConsoleState console = ConsoleState::Open(terminal, terminal, terminal);
    EXPECT_EQ(console.CursorRow(), 5) << "the answer was read";
    ASSERT_EQ(::write(master, "b", 1), 1);
    ASSERT_EQ(console.NextKey(), "a");
    EXPECT_EQ(console.NextKey(), "b");
    EXPECT_EQ(console.PollKey(), "");
    console.Close();

    if (term != nullptr) {
        ::setenv("TERM", kept_term.c_str(), 1);
    } else {
        ::unsetenv("TERM");
    }
    ::close(terminal);
    ::close(master);
}

}  // namespace
}  // namespace peldra
