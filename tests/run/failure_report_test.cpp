#include "run/failure_report.h"
#include "tests/support/fake_screen.h"

#include <cerrno>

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

TEST(FailureReport, EachFailureHasOneLineOfCause) {
    struct Case {
        const char* reason;
        Failure failure;
        const char* line;
    };
    const Case cases[] = {
        {"a failed call: what was done, the name as typed, the system's text",
         Failure(ErrorCode::PathFileAccessError, Operation::OpenForReading, "notes.txt").WithError(std::error_code(EACCES, std::generic_category())),
         "peldra: cannot open 'notes.txt' for reading: Permission denied\n"},
        {"a read", Failure(ErrorCode::PathFileAccessError, Operation::Read, "notes.txt").WithError(std::error_code(EISDIR, std::generic_category())),
         "peldra: cannot read 'notes.txt': Is a directory\n"},
        {"a write", Failure(ErrorCode::DiskFull, Operation::Write, "out.pdx").WithError(std::error_code(ENOSPC, std::generic_category())),
         "peldra: cannot write 'out.pdx': No space left on device\n"},
        {"an opening for writing", Failure(ErrorCode::PermissionDenied, Operation::OpenForWriting, "o").WithError(std::error_code(EROFS, std::generic_category())),
         "peldra: cannot open 'o' for writing: Read-only file system\n"},
        {"the emptying", Failure(ErrorCode::DeviceIoError, Operation::Truncate, "o").WithError(std::error_code(EIO, std::generic_category())),
         "peldra: cannot empty 'o': Input/output error\n"},
        {"without an errno, the code's own text", Failure(ErrorCode::BadRecordNumber, Operation::Seek, "o"),
         "peldra: cannot move to the end of 'o': Bad record number\n"},
        {"a terminal that cannot be set to raw transfer",
         Failure(ErrorCode::DeviceIoError, Operation::SetRawTransfer, "/dev/ttyUSB0")
             .WithError(std::error_code(EINVAL, std::generic_category())),
         "peldra: cannot set '/dev/ttyUSB0' to raw transfer: Invalid argument\n"},
        {"keys that cannot be read: the input named as it is",
         Failure(ErrorCode::DeviceIoError, Operation::ReadStandardInput, "")
             .WithError(std::error_code(EISDIR, std::generic_category())),
         "peldra: cannot read standard input: Is a directory\n"},
        {"the keyboard",
         Failure(ErrorCode::DeviceIoError, Operation::ReadKeyboard, "").WithError(std::error_code(EIO, std::generic_category())),
         "peldra: cannot read the keyboard: Input/output error\n"},
        {"an empty source", Failure(ErrorCode::InputPastEnd, Operation::Read, "notes.txt").Because(Refusal::EmptySource),
         "peldra: 'notes.txt' is empty\n"},
        {"a line too long names its number",
         Failure(ErrorCode::IllegalFunctionCall, Operation::Read, "notes.txt")
             .Because(Refusal::LineTooLong)
             .AtLine(1204),
         "peldra: line 1204 of 'notes.txt' is longer than 32766 bytes\n"},
        {"the destination is the source",
         Failure(ErrorCode::FileAlreadyOpen, Operation::OpenForWriting, "out.pdx")
             .Because(Refusal::SameFile)
             .Against("notes.txt"),
         "peldra: 'out.pdx' is 'notes.txt' itself\n"},
        {"a dangling link",
         Failure(ErrorCode::PermissionDenied, Operation::OpenForWriting, "out.pdx").Because(Refusal::DanglingLink),
         "peldra: not writing through the dangling symbolic link 'out.pdx'\n"},
        {"a file that came after the look",
         Failure(ErrorCode::PermissionDenied, Operation::OpenForWriting, "out.pdx").Because(Refusal::Appeared),
         "peldra: 'out.pdx' appeared after it was found missing\n"},
        {"a destination other than the one asked about",
         Failure(ErrorCode::PermissionDenied, Operation::OpenForWriting, "exist.pdx").Because(Refusal::Changed),
         "peldra: 'exist.pdx' changed while the question waited\n"},
        {"a file swapped in where no question waited",
         Failure(ErrorCode::PermissionDenied, Operation::OpenForWriting, "p.pdx").Because(Refusal::Replaced),
         "peldra: 'p.pdx' was replaced after it was looked at\n"},
        {"a link another user planted",
         Failure(ErrorCode::PermissionDenied, Operation::OpenForWriting, "src.pdx").Because(Refusal::PlantedLink),
         "peldra: not following 'src.pdx', a link another user left in a shared directory\n"},
        {"a lock", Failure(ErrorCode::PermissionDenied, Operation::OpenForWriting, "s.out").Because(Refusal::Locked),
         "peldra: 's.out' is locked by another process\n"},
        {"a device the wrong way",
         Failure(ErrorCode::BadFileMode, Operation::OpenForWriting, "KYBD:").Because(Refusal::WrongWay),
         "peldra: 'KYBD:' cannot be written\n"},
        {"controls and bidirectional marks of a name show as ?",
         Failure(ErrorCode::BadFileName, Operation::OpenForReading, "a\x1b[2J\xE2\x80\xAE" "b")
             .Because(Refusal::ControlCharacter),
         "peldra: 'a?[2J?b' holds a control character\n"},
        {"no file: what was being done", Failure(ErrorCode::DeviceIoError, Operation::ReadKeyboard, ""),
         "peldra: cannot read the keyboard: Device I/O error\n"},
        {"memory", Failure(ErrorCode::OutOfMemory), "peldra: memory exhausted\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(CauseLine(c.failure), c.line) << c.reason;
}

// What a report puts on a redirected stream, and on standard error where
// that is a terminal.
class Reports : public ::testing::Test {
protected:
    void SetUp() override { UseConsole(false); }
    void UseConsole(bool error_terminal) {
        console = Console();
        screen.emplace();
        ConsoleSetup setup;
        setup.CopyToError = error_terminal;
        console = Console(setup, *screen);
    }
    const std::string& Written() const { return screen->Sent; }
    const std::string& Copied() const { return screen->ErrorSent; }
    int Report(const Failure& failure) { return ReportFailure(console, first, failure); }
    int ReportUncaught(const Failure& failure) { return ReportUncaughtFailure(console, files, first, failure); }
    std::optional<test::FakeScreen> screen;
    Console console;
    RunFiles files;
    std::optional<Failure> first;
};

TEST_F(Reports, AReportedFailureIsAnEmptyLineAndItsMessage) {
    EXPECT_EQ(Report(Failure(ErrorCode::DiskFull)), ExitFailureReported);
    EXPECT_EQ(Written(), "\r\nDisk full !!!\r\n");
}

TEST_F(Reports, TheFirstFailureReportedIsTheOneWhoseCauseIsGiven) {
    Report(Failure(ErrorCode::DiskFull, Operation::Write, "first"));
    ReportUncaught(Failure(ErrorCode::DeviceIoError, Operation::Close, "second"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->File(), "first");
}

TEST_F(Reports, AnUncaughtFailureShowsItsTextAndWhatWasBeingDone) {
    EXPECT_EQ(ReportUncaught(Failure(ErrorCode::DiskFull, Operation::Close, "notes.pdx")), ExitUncaught);
    EXPECT_EQ(Written(), "\r\nDisk full\r\nwhile closing NOTES.PDX\r\n");
}

// With standard output redirected and standard error a terminal, the user
// sees the message there too, the name shown, never obeyed; the stream
// keeps its bytes.
TEST_F(Reports, TheMessagesAreCopiedToStandardErrorAsShown) {
    UseConsole(true);
    console.WriteLine("not copied");
    Report(Failure(ErrorCode::FileNotFound));
    ReportUncaught(Failure(ErrorCode::DiskFull, Operation::Close, "a\fb"));
    EXPECT_EQ(Copied(), "\r\nFile not found !!!\r\n\r\nDisk full\r\nwhile closing A♀B\r\n");
    EXPECT_EQ(Written(), "not copied\r\n\r\nFile not found !!!\r\n\r\nDisk full\r\nwhile closing A\fB\r\n");
}

}  // namespace
}  // namespace peldra
