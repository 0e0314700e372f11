#include "platform/windows/errors.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace peldra::platform {
namespace {

struct Mapped {
    DWORD Error;
    Operation Call;
    bool Device;
    ErrorCode Code;
    const char* Why;
};

const Mapped Codes[] = {
    {ERROR_FILE_NOT_FOUND, Operation::OpenForReading, false, ErrorCode::FileNotFound, "a missing file"},
    {ERROR_FILE_NOT_FOUND, Operation::OpenForWriting, true, ErrorCode::DeviceUnavailable, "a missing unit"},
    {ERROR_FILE_NOT_FOUND, Operation::Read, false, ErrorCode::PathFileAccessError, "gone while read"},
    {ERROR_PATH_NOT_FOUND, Operation::OpenForWriting, false, ErrorCode::PathNotFound, "a missing directory"},
    {ERROR_ACCESS_DENIED, Operation::OpenForWriting, false, ErrorCode::PathFileAccessError, "a read-only file"},
    {ERROR_SHARING_VIOLATION, Operation::OpenForWriting, false, ErrorCode::PermissionDenied, "another writer"},
    {ERROR_LOCK_VIOLATION, Operation::Write, false, ErrorCode::PermissionDenied, "a locked range"},
    {ERROR_WRITE_PROTECT, Operation::Write, false, ErrorCode::PermissionDenied, "a write-protected disk"},
    {ERROR_NOT_READY, Operation::OpenForReading, false, ErrorCode::DiskNotReady, "no disk in the drive"},
    {ERROR_NOT_READY, Operation::Write, true, ErrorCode::DeviceTimeout, "a device not ready"},
    {ERROR_DISK_FULL, Operation::Write, false, ErrorCode::DiskFull, "a full disk"},
    {ERROR_HANDLE_DISK_FULL, Operation::Write, false, ErrorCode::DiskFull, "the same, as a handle says it"},
    {ERROR_DISK_FULL, Operation::Write, true, ErrorCode::DeviceIoError, "a device that takes no more"},
    {ERROR_DISK_FULL, Operation::OpenForWriting, false, ErrorCode::TooManyFiles, "no room for a new entry"},
    {ERROR_TOO_MANY_OPEN_FILES, Operation::OpenForReading, false, ErrorCode::TooManyFiles, "no handle left"},
    {ERROR_INVALID_DRIVE, Operation::OpenForReading, false, ErrorCode::DeviceUnavailable, "no such drive"},
    {ERROR_NOT_DOS_DISK, Operation::Read, false, ErrorCode::DiskMediaError, "an unknown format"},
    {ERROR_WRITE_FAULT, Operation::Write, true, ErrorCode::DeviceFault, "the hardware's write fault"},
    {ERROR_OUT_OF_PAPER, Operation::Write, true, ErrorCode::OutOfPaper, "a printer without paper"},
    {ERROR_CRC, Operation::Read, false, ErrorCode::DeviceIoError, "an unreadable sector"},
    {ERROR_NO_DATA, Operation::Write, true, ErrorCode::DeviceIoError, "a pipe whose reader has gone"},
    {ERROR_INVALID_NAME, Operation::OpenForReading, false, ErrorCode::BadFileName, "a name Windows refuses"},
    {ERROR_NOT_ENOUGH_MEMORY, Operation::OpenForReading, false, ErrorCode::OutOfMemory, "no memory"},
    {ERROR_INVALID_PARAMETER, Operation::OpenForReading, false, ErrorCode::FileNotFound, "an open's other refusal"},
    {ERROR_INVALID_PARAMETER, Operation::OpenForWriting, false, ErrorCode::TooManyFiles, "a creation's other refusal"},
    {ERROR_INVALID_PARAMETER, Operation::Seek, false, ErrorCode::BadRecordNumber, "a move to the end that fails"},
    {ERROR_INVALID_PARAMETER, Operation::Close, false, ErrorCode::PathFileAccessError, "any other failure"},
};

TEST(Win32Errors, MapOntoTheProgramsCodes) {
    for (const Mapped& row : Codes)
        EXPECT_EQ(CodeForWin32Error(row.Error, row.Call, row.Device), row.Code) << row.Error << ": " << row.Why;
}

TEST(Win32Errors, TheReasonIsTheSystemsTextOnOneLineWithoutItsFullStop) {
    // "Access is denied" on Windows, "Access denied" under wine.
    const std::string denied = Win32Error(ERROR_ACCESS_DENIED).message();
    EXPECT_EQ(denied.rfind("Access ", 0), 0u) << denied;
    EXPECT_EQ(denied.substr(denied.size() - 6), "denied") << denied;
    for (const DWORD error : {ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL, ERROR_NOT_READY}) {
        const std::string message = Win32Error(error).message();
        ASSERT_FALSE(message.empty()) << error;
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
        EXPECT_NE(message.back(), '.') << message;
        EXPECT_NE(message.back(), ' ') << message;
    }
}

TEST(Win32Errors, AnErrorWithoutTextIsNamedByItsNumber) {
    EXPECT_EQ(Win32Message(0x2FFFFFFF), "Windows error 805306367");
}

}  // namespace
}  // namespace peldra::platform
