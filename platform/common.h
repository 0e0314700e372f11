// What every layer shares: failures and their codes, the end of a run,
// the exit statuses and the one letter conversion.
//
// 1. A failure is raised where it happens, as a Failure carrying its
//    ErrorCode, and travels to the innermost armed handler.
// 2. Each code has a standard text; it is shown only for a failure that
//    no handler catches.
// 3. A Failure also remembers what was being done and to which file, for
//    the detail line of that report.
// 4. EndOfRun ends the run from wherever it ends (an answer, the end of
//    redirected input); the run sequence turns it into the exit status.
// 5. The only letter conversion anywhere: a to z into A to Z.
#pragma once

#include <string>
#include <string_view>
#include <utility>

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

inline constexpr int ExitNormal = 0;
inline constexpr int ExitFailureReported = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitUncaught = 255;

struct EndOfRun {
    int status = 0;
};

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = UpperAscii(c);
    return upper;
}

}  // namespace peldra
