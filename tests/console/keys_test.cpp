// Keys: the decoding of what a keyboard sends, and PollKey over a pipe
// that stands in for the keyboard or for redirected input.
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "platform/common.h"
#include "platform/terminal.h"
#include "tests/support/support.h"

namespace peldra {
namespace {

std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

TEST(DecodeKey, OneTableOfSequences) {
    struct Case {
        const char* sent;
        std::string key;
    };
    const Case cases[] = {
        {"y", "y"},
        {"\r", "\r"},
        {"\x03", "\x03"},
        {"\x7f", "\x08"},
        {"\x1b[A", Extended(0x48)},
        {"\x1bOA", Extended(0x48)},
        {"\x1b[1;5A", Extended(0x48)},
        {"\x1bO5A", Extended(0x48)},
        {"\x1b[B", Extended(0x50)},
        {"\x1b[C", Extended(0x4D)},
        {"\x1b[D", Extended(0x4B)},
        {"\x1b[H", Extended(0x47)},
        {"\x1bOH", Extended(0x47)},
        {"\x1b[1~", Extended(0x47)},
        {"\x1b[F", Extended(0x4F)},
        {"\x1b[4~", Extended(0x4F)},
        {"\x1b[2~", Extended(0x52)},
        {"\x1b[3~", Extended(0x53)},
        {"\x1b[3;2~", Extended(0x53)},
        {"\x1b[5~", Extended(0x49)},
        {"\x1b[6~", Extended(0x51)},
        {"\x1bOP", Extended(0x3B)},
        {"\x1b[1;2P", Extended(0x3B)},
        {"\x1b[11~", Extended(0x3B)},
        {"\x1b[[A", Extended(0x3B)},
        {"\x1bOS", Extended(0x3E)},
        {"\x1b[15~", Extended(0x3F)},
        {"\x1b[15;5~", Extended(0x3F)},
        {"\x1b[17~", Extended(0x40)},
        {"\x1b[20~", Extended(0x43)},
        {"\x1b[21~", Extended(0x44)},
        {"\x1b[200~", ""},  // no key: dropped whole
        {"\x1by", Extended(0x15)},  // Alt and a letter is an extended key, never the letter
        {"\x1bN", Extended(0x31)},
        {"\x1bq", Extended(0x10)},
        {"\x1b" "1", ""},
    };
    for (const Case& c : cases) {
        const std::string sent = c.sent;
        const platform::DecodedKey key = platform::DecodeKey(sent, false);
        EXPECT_EQ(key.key, c.key) << "sent " << sent.substr(1);
        EXPECT_EQ(key.length, sent.size()) << "sent " << sent.substr(1);
    }
}

TEST(DecodeKey, EscapeAloneOrBeforeAnOrdinaryKey) {
    EXPECT_EQ(platform::DecodeKey("\x1b", false).length, 0u) << "a sequence may follow";
    EXPECT_EQ(platform::DecodeKey("\x1b[1;", false).length, 0u);
    const platform::DecodedKey lone = platform::DecodeKey("\x1b", true);
    EXPECT_EQ(lone.key, "\x1b");
    EXPECT_EQ(lone.length, 1u);
    const platform::DecodedKey before = platform::DecodeKey("\x1b\r", false);
    EXPECT_EQ(before.key, "\x1b");
    EXPECT_EQ(before.length, 1u) << "Enter stays for the next poll";
    const platform::DecodedKey brk = platform::DecodeKey(std::string(1, '\0'), false);
    EXPECT_EQ(brk.key, std::string(2, '\0')) << "a line break reads as NUL: the break key";
    EXPECT_EQ(brk.length, 1u);
    const platform::DecodedKey cut = platform::DecodeKey("\x1b[1;", true);
    EXPECT_EQ(cut.key, "\x1b");
    EXPECT_EQ(cut.length, 1u);
}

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
