// What every layer shares: failures and their codes, the exit statuses
// and the one letter conversion.
//
// 1. A failure is raised where it happens, as a Failure carrying its
//    ErrorCode, and travels to the innermost armed handler.
// 2. Each code has a standard text; it is shown only for a failure that
//    no handler catches.
// 3. A Failure also remembers what was being done and to which file, for
//    the detail line of that report, and why: the system's errno for a
//    call that failed, or the program's own refusal (with the line or the
//    other file it names), for the line of cause on standard error.
// 4. The only letter conversion anywhere: a to z into A to Z.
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

// What was being done when a failure happened, the one list of the
// operations a failure names; the same errno means different things for
// different calls. None: nothing named.
enum class FileCall { None, OpenForReading, OpenForWriting, Read, Write, Truncate, Seek, Close, MoveCursor };

// The one text for each call that a failure's report names.
inline const char* OperationName(FileCall call) {
    switch (call) {
    case FileCall::None: break;
    case FileCall::OpenForReading: return "opening for reading";
    case FileCall::OpenForWriting: return "opening for writing";
    case FileCall::Read: return "reading";
    case FileCall::Write: return "writing";
    case FileCall::Truncate: return "emptying";
    case FileCall::Seek: return "moving to the end of";
    case FileCall::Close: return "closing";
    case FileCall::MoveCursor: return "moving the cursor";
    }
    return "running";
}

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
    NotSupported,      // a device name of a device this system has not
    WrongWay,          // a device opened the way it does not go
    Changed,           // the file under the name is not the one the question asked about
    PlantedLink,       // a link another user left in a shared directory
};

class Failure {
public:
    // What was under way comes from the one list of calls; a failure of
    // no call (a slot out of range, memory that ran out) names none.
    explicit Failure(ErrorCode code, FileCall call = FileCall::None, std::string file = {})
        : RaisedCode(code),
          OperationText(call == FileCall::None ? "" : OperationName(call)),
          FileName(std::move(file)),
          CallMade(call) {}

    // The errno of the call that failed.
    Failure& WithError(int error) {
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
    // What was under way ("opening for reading"), and the file's name as
    // typed; either may be empty.
    const std::string& Operation() const { return OperationText; }
    const std::string& File() const { return FileName; }
    FileCall Call() const { return CallMade; }
    int Error() const { return SystemError; }  // 0: none
    Refusal Reason() const { return RefusalMade; }
    unsigned long long Line() const { return LineNumber; }
    const std::string& Other() const { return OtherFile; }

private:
    ErrorCode RaisedCode;
    std::string OperationText;
    std::string FileName;
    FileCall CallMade = FileCall::None;
    int SystemError = 0;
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
