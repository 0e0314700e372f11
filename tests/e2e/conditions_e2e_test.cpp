// Real conditions of the system, each reported with its message.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(busy.c_str(), "busy", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The program text is busy once exec has happened; poll until it is.
    RunResult result;
    for (int tries = 0; tries < 200; ++tries) {
        result = RunPeldra(dir, {"a.txt", "busy"}, Answering("y"));
        if (result.out == Asked("BUSY", "Access denied !!!")) break;
        ::usleep(10000);
    }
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
    EXPECT_EQ(result.out, Asked(std::string(300, 'N'), "File not found !!!"));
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
        const std::string expected = arguments[1] == "socket" ? Asked("SOCKET", "Error !!!") : Failed("Error !!!");
        EXPECT_EQ(result.out, expected) << arguments[0];
        EXPECT_EQ(result.status, 1);
    }
    ::close(listener);
}

}  // namespace
}  // namespace peldra::e2e
