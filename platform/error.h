// Failures and their codes.
//
// 1. A failure is raised where it happens, as a Failure carrying its
//    ErrorCode, and travels to the innermost armed handler.
// 2. Each code has a standard text; it is shown only for a failure that
//    no handler catches.
// 3. A Failure also remembers what was being done and to which file, for
//    the detail line of that report.
#pragma once

#include <string>
#include <string_view>

namespace peldra {

enum class ErrorCode : int {
    None = 0,
    IllegalFunctionCall = 5,
    OutOfMemory = 7,
    OutOfStringSpace = 14,
    DeviceTimeout = 24,
    DeviceFault = 25,
    OutOfPaper = 27,
    BadFileNameOrNumber = 52,
    FileNotFound = 53,
    BadFileMode = 54,
    FileAlreadyOpen = 55,
    DeviceIoError = 57,
    DiskFull = 61,
    InputPastEnd = 62,
    BadRecordNumber = 63,
    BadFileName = 64,
    TooManyFiles = 67,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    DiskNotReady = 71,
    DiskMediaError = 72,
    PathFileAccessError = 75,
    PathNotFound = 76,
    FeatureRemoved = 80,
};

// The standard text of a code ("Disk full"); "Unprintable error" for a
// code that has none.
std::string_view StandardText(ErrorCode code);

class Failure {
public:
    explicit Failure(ErrorCode code, std::string operation = {}, std::string file = {})
        : code_(code), operation_(std::move(operation)), file_(std::move(file)) {}

    ErrorCode Code() const { return code_; }
    // What was under way ("opening for reading"), and the file's name as
    // typed; either may be empty.
    const std::string& Operation() const { return operation_; }
    const std::string& File() const { return file_; }

private:
    ErrorCode code_;
    std::string operation_;
    std::string file_;
};

[[noreturn]] inline void Raise(ErrorCode code, std::string operation = {}, std::string file = {}) {
    throw Failure(code, std::move(operation), std::move(file));
}

}  // namespace peldra
