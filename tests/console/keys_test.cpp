// Keys as the console takes them: PollKey over a pipe that stands in for
// the keyboard or for redirected input.
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "platform/common.h"
#include "tests/support/support.h"

namespace peldra {
namespace {

std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

class Pipe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(fds_), 0);
        console.InputFd = fds_[0];
    }
    void TearDown() override {
        ::close(fds_[0]);
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    void Type(const std::string& bytes) { ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void EndInput() {
        ::close(fds_[1]);
        fds_[1] = -1;
    }
    ConsoleState console;
    int fds_[2]{-1, -1};
};

TEST_F(Pipe, TheKeyboardGivesOneKeyPerPollAndNeverWaits) {
    console.InputRedirected = false;
    EXPECT_EQ(PollKey(console), "") << "no key typed";
    console.Typed.assign(1, 'a');  // typed before the console asked where its cursor was
    Type("b\x1b[A\x03\x1b");
    const std::string expected[] = {"a", "b", Extended(0x48), "\x03", "\x1b", ""};
    for (const std::string& key : expected) EXPECT_EQ(PollKey(console), key);
}

TEST_F(Pipe, RedirectedInputIsOneBytePerPollAndItsEndIsTold) {
    console.InputRedirected = true;
    Type("n\x1b[A");
    EndInput();
    for (const char* key : {"n", "\x1b", "[", "A"}) EXPECT_EQ(PollKey(console), key);
    EXPECT_EQ(PollKey(console), std::nullopt) << "the end of the input is told, not a key";
}

// After an uncaught failure the user is asked for a key only where there
// is a screen to read the prompt and a keyboard to answer it.
TEST_F(Pipe, PromptForKeyTakesOneKeyOnlyOnAScreenWithAKeyboard) {
    struct Case {
        const char* reason;
        bool output_redirected;
        bool input_redirected;
        bool prompted;
    };
    const Case cases[] = {
        {"a screen with a keyboard", false, false, true},
        {"standard output redirected", true, false, false},
        {"standard input redirected", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        console = ConsoleState{};
        console.InputFd = fds_[0];
        console.OutputRedirected = c.output_redirected;
        console.InputRedirected = c.input_redirected;
        SetUpScreen(console, 80, 25, 1, 1);
        BeginFrame(console);  // kept here, never written
        Type("ab");
        PromptForKey(console, "Hit any key to return to system");
        EXPECT_EQ(console.Frame.find("Hit any key to return to system") != std::string::npos, c.prompted);
        EXPECT_EQ(PollKey(console), c.prompted ? "b" : "a") << "the key taken, if any";
        console.InputRedirected = false;  // what is left, without waiting
        while (!PollKey(console).value_or("").empty()) {
        }
    }
    console = ConsoleState{};
    console.InputFd = fds_[0];
    console.OutputRedirected = false;
    console.InputRedirected = false;
    SetUpScreen(console, 80, 25, 1, 1);
    BeginFrame(console);
    EndInput();
    PromptForKey(console, "Hit any key to return to system");  // a keyboard gone ends the wait
}

}  // namespace
}  // namespace peldra
