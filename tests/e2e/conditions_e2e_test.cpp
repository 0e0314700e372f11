// Real conditions of the system, each reported with its message.
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/e2e/support.h"

namespace peldra::e2e {
namespace {

std::string Failed(const std::string& message) { return Banner() + "\r\n" + message + "\r\n"; }

// The question for an existing destination, answered y, then the message.
std::string Asked(const std::string& name, const std::string& message) {
    return Banner() + Question(name) + "\r\n" + message + "\r\n";
}

TEST(Conditions, ARunningProgramCannotBeTheDestination) {
    TempDir dir;
    dir.Write("a.txt", "a\r\n");
    const std::string busy = dir / "busy";
    ASSERT_EQ(::system(("cp /bin/sleep '" + busy + "'").c_str()), 0);
    // The program text is busy from the moment exec has taken it, which is
    // before the descriptors marked close-on-exec are closed: the end of
    // that pipe says the exec has happened. Nothing may open the copy for
    // writing meanwhile, or the exec itself would fail as busy.
    int exec_done[2];
    ASSERT_EQ(::pipe2(exec_done, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(exec_done[0]);
        ::execl(busy.c_str(), "busy", "30", static_cast<char*>(nullptr));
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(exec_done[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(exec_done[1]);
    int exec_error = 0;
    ssize_t got;
    do got = ::read(exec_done[0], &exec_error, sizeof exec_error);
    while (got < 0 && errno == EINTR);
    ::close(exec_done[0]);
    if (got != 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        FAIL() << "the copy of sleep did not start: " << std::strerror(exec_error);
    }
    const RunResult result = RunPeldra(dir, {"a.txt", "busy"}, Answering("y"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(result.out, Asked("BUSY", "Access denied !!!"));
    EXPECT_EQ(result.status, 1);
}

TEST(Conditions, NoFreeHandleIsTooManyFiles) {
    TempDir dir;
    dir.Write("a.txt", "a\r\n");
    RunOptions options;
    options.open_files_limit = 4;  // standard streams and the source
    const RunResult result = RunPeldra(dir, {"a.txt", "out"}, options);
    EXPECT_EQ(result.out, Failed("Error !!!"));
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(dir.Exists("out"));
}

TEST(Conditions, ANameTooLongForTheSystemIsABadName) {
    TempDir dir;
    dir.Write("a.txt", "a\r\n");
    const RunResult result = RunPeldra(dir, {"a.txt", std::string(300, 'n')}, Answering("y"));
    EXPECT_EQ(result.out, Failed("File not found !!!")) << "refused before any question";
    EXPECT_EQ(result.status, 1);
}

TEST(Conditions, ASocketIsAnUnavailableDevice) {
    TempDir dir;
    dir.Write("a.txt", "a\r\n");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir / "socket";
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"socket", "out"}, {"a.txt", "socket"}}) {
        const RunResult result = RunPeldra(dir, arguments, Answering("y"));
        // Nothing written into a socket replaces anything: no question.
        const std::string expected = Failed("Error !!!");
        EXPECT_EQ(result.out, expected) << arguments[0];
        EXPECT_EQ(result.status, 1);
    }
    ::close(listener);
}

TEST(Conditions, AFifoAsTheDestinationTakesTheRecords) {
    TempDir dir;
    dir.Write("a.txt", "one\r\ntwo\r\n");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
    // A reader at the other end, as a user would have one.
    const pid_t reader = ::fork();
    if (reader == 0) {
        const int in = ::open((dir / "fifo").c_str(), O_RDONLY);
        const int out = ::open((dir / "received").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buffer[512];
        ssize_t got;
        while ((got = ::read(in, buffer, sizeof buffer)) > 0)
            if (::write(out, buffer, static_cast<std::size_t>(got)) != got) ::_exit(1);
        ::_exit(0);
    }
    const RunResult result = RunPeldra(dir, {"a.txt", "fifo"}, Answering("y"));
    ::waitpid(reader, nullptr, 0);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(dir.Read("received"), "one" + std::string(28, ' ') + "\r\ntwo" + std::string(28, ' ') + "\r\n");
}

TEST(Conditions, ANameEndingInASeparatorIsADirectory) {
    TempDir dir;
    dir.Write("a.txt", "a\r\n");
    const struct {
        const char* reason;
        std::vector<std::string> arguments;
        std::string input;
    } cases[] = {
        {"a destination with a trailing slash", {"a.txt", "out/"}, "y"},
        {"a destination with a trailing backslash", {"a.txt", "out\\"}, "y"},
        {"a source with a trailing slash", {"a.txt/", "out"}, ""},
    };
    for (const auto& c : cases) {
        const RunResult result = RunPeldra(dir, c.arguments, Answering(c.input));
        EXPECT_NE(result.out.find("\r\nFile not found !!!\r\n"), std::string::npos) << c.reason << ": " << result.out;
        EXPECT_EQ(result.status, 1) << c.reason;
        EXPECT_FALSE(dir.Exists("out")) << c.reason << ": no file other than the one named";
    }
}

}  // namespace
}  // namespace peldra::e2e
