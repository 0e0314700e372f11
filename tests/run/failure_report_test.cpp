#include "run/failure_report.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace peldra {
namespace {

TEST(FailureReport, EachCodeFindsItsMessage) {
    struct Case {
        ErrorCode code;
        const char* message;
    };
    const Case cases[] = {
        {ErrorCode::FileNotFound, "File not found !!!"},
        {ErrorCode::BadFileName, "File not found !!!"},
        {ErrorCode::PathNotFound, "File not found !!!"},
        {ErrorCode::PathFileAccessError, "File not found !!!"},
        {ErrorCode::DiskFull, "Disk full !!!"},
        {ErrorCode::PermissionDenied, "Access denied !!!"},
        {ErrorCode::DiskNotReady, "Disk not ready !!!"},
        {ErrorCode::IllegalFunctionCall, "Error !!!"},
        {ErrorCode::FileAlreadyOpen, "Error !!!"},
        {ErrorCode::InputPastEnd, "Error !!!"},
        {ErrorCode::DeviceIoError, "Error !!!"},
        {ErrorCode::TooManyFiles, "Error !!!"},
        {ErrorCode::DeviceUnavailable, "Error !!!"},
    };
    for (const Case& c : cases) EXPECT_EQ(FailureMessage(c.code), c.message) << static_cast<int>(c.code);
}

// What a report puts on a redirected stream.
class Reports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(pipe_), 0);
        state.Console.OutputFd = pipe_[1];
        state.Console.InputFd = pipe_[0];
        state.Console.OutputRedirected = true;
        state.Console.InputRedirected = true;
    }
    void TearDown() override {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    std::string Written() {
        ::close(pipe_[1]);
        pipe_[1] = -1;
        std::string bytes;
        char buffer[256];
        ssize_t got;
        while ((got = ::read(pipe_[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
        return bytes;
    }
    RunState state;
    int pipe_[2]{-1, -1};
};

TEST_F(Reports, AReportedFailureIsAnEmptyLineAndItsMessage) {
    EXPECT_EQ(ReportFailure(state, Failure(ErrorCode::DiskFull)), ExitFailureReported);
    EXPECT_EQ(Written(), "\r\nDisk full !!!\r\n");
}

TEST_F(Reports, AnUncaughtFailureShowsItsTextAndWhatWasBeingDone) {
    EXPECT_EQ(ReportUncaughtFailure(state, Failure(ErrorCode::DiskFull, "closing", "notes.pdx")), ExitUncaught);
    EXPECT_EQ(Written(), "\r\nDisk full\r\nwhile closing NOTES.PDX\r\n");
}

// With standard output redirected and standard error a terminal, the user
// sees the message there too, the name shown, never obeyed; the stream
// keeps its bytes.
TEST_F(Reports, TheMessagesAreCopiedToStandardErrorAsShown) {
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    state.Console.ErrorFd = err[1];
    state.Console.CopyToError = true;
    WriteLine(state.Console, "not copied");
    ReportFailure(state, Failure(ErrorCode::FileNotFound));
    ReportUncaughtFailure(state, Failure(ErrorCode::DiskFull, "closing", "a\fb"));
    ::close(err[1]);
    std::string copied;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(err[0], buffer, sizeof buffer)) > 0) copied.append(buffer, static_cast<std::size_t>(got));
    ::close(err[0]);
    EXPECT_EQ(copied, "\r\nFile not found !!!\r\n\r\nDisk full\r\nwhile closing A♀B\r\n");
    EXPECT_EQ(Written(), "not copied\r\n\r\nFile not found !!!\r\n\r\nDisk full\r\nwhile closing A\fB\r\n");
}

}  // namespace
}  // namespace peldra
