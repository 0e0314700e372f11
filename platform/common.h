// What every layer shares: failures and their codes, the exit statuses
// and the one letter conversion.
//
// 1. A failure is raised where it happens, as a Failure carrying its
//    ErrorCode, and travels to the innermost armed handler.
// 2. Each code has a standard text; it is shown only for a failure that
//    no handler catches.
// 3. A Failure also remembers what was being done (from the one list of
//    operations, with their texts) and to which file, for
//    the detail line of that report, and why: the system's error for a
//    call that failed, or the program's own refusal (with the line or the
//    other file it names), for the line of cause on standard error.
// 4. The only letter conversion anywhere: a to z into A to Z.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace peldra {

enum class ErrorCode : int {
    None = 0,
    IllegalFunctionCall = 5,
    OutOfMemory = 7,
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

// What was being done when a failure happened: the one list of the
// operations a failure names (their texts are the report's, in
// run/failure_texts.h). The same system error means different things for
// different operations. None: nothing named.
enum class Operation {
    None,
    OpenForReading,
    OpenForWriting,
    Read,
    Write,
    Truncate,
    Seek,
    Close,
    SetRawTransfer,
    // The keys of the question, named as they stand (no file).
    ReadStandardInput,
    ReadKeyboard,
};

// The program's own refusals, where no call of the system failed.
enum class Refusal {
    None,
    EmptySource,       // nothing to read at the start of the first line
    LineTooLong,       // a line of 32,767 bytes or more
    SameFile,          // the file is one the run has open already
    Locked,            // another process holds the file's lock
    DanglingLink,      // the name is a symbolic link to nothing
    Appeared,          // a file came under a name found missing moments ago
    ControlCharacter,  // a byte below 20h in the name
    Wildcard,          // "*" or "?" in the name's last part
    RefusedCharacter,  // a character the system's names cannot hold
    MisplacedColon,    // a colon that is neither a drive's nor ends a device's name
    NotSupported,      // a device name of a device this system has not
    WrongWay,          // a device opened the way it does not go
    Changed,           // the file under the name is not the one the question asked about
    Replaced,          // ... not the one the look found, where no question was asked
    PlantedLink,       // a link another user left in a shared directory
    NoDevice,          // a name under the device directory that is not there
};

class Failure {
public:
    // What was under way comes from the one list of operations; a failure
    // of none (a slot out of range, memory that ran out) names none.
    explicit Failure(ErrorCode code, Operation doing = Operation::None, std::string file = {})
        : RaisedCode(code), FileName(std::move(file)), Doing(doing) {}

    // The system's error of the call that failed.
    Failure& WithError(std::error_code error) {
        SystemError = error;
        return *this;
    }
    Failure& Because(Refusal refusal) {
        RefusalMade = refusal;
        return *this;
    }
    // The number of the line a refusal names, counted from 1.
    Failure& AtLine(unsigned long long line) {
        LineNumber = line;
        return *this;
    }
    // The other file a refusal names, as typed.
    Failure& Against(std::string other) {
        OtherFile = std::move(other);
        return *this;
    }

    ErrorCode Code() const { return RaisedCode; }
    // What was under way, and the file's name as typed (may be empty).
    Operation Under() const { return Doing; }
    const std::string& File() const { return FileName; }
    const std::error_code& Error() const { return SystemError; }  // none: no call failed
    Refusal Reason() const { return RefusalMade; }
    unsigned long long Line() const { return LineNumber; }
    const std::string& Other() const { return OtherFile; }

private:
    ErrorCode RaisedCode;
    std::string FileName;
    Operation Doing = Operation::None;
    std::error_code SystemError;
    Refusal RefusalMade = Refusal::None;
    unsigned long long LineNumber = 0;
    std::string OtherFile;
};

[[noreturn]] inline void Raise(ErrorCode code) { throw Failure(code); }

inline constexpr int ExitNormal = 0;
inline constexpr int ExitFailureReported = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitUncaught = 255;

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = UpperAscii(c);
    return upper;
}

}  // namespace peldra
