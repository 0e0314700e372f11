#include "run/failure_report.h"

#include "platform/common.h"

namespace peldra {

std::string_view FailureMessage(ErrorCode code) {
    switch (code) {
    case ErrorCode::FileNotFound:
    case ErrorCode::BadFileName:
    case ErrorCode::PathNotFound:
    case ErrorCode::PathFileAccessError: return "File not found !!!";
    case ErrorCode::DiskFull: return "Disk full !!!";
    case ErrorCode::PermissionDenied: return "Access denied !!!";
    case ErrorCode::DiskNotReady: return "Disk not ready !!!";
    default: return "Error !!!";
    }
}

int ReportFailure(RunState& state, ErrorCode code) {
    StartCopy(state.Console);
    WriteLine(state.Console, "");
    WriteLine(state.Console, FailureMessage(code));
    StopCopy(state.Console);
    return ExitFailureReported;
}

int ReportUncaughtFailure(RunState& state, const Failure& failure) {
    AbandonAllFiles(state.Files);
    StartCopy(state.Console);
    WriteLine(state.Console, "");
    WriteLine(state.Console, StandardText(failure.Code()));
    std::string detail = "while ";
    detail += failure.Operation().empty() ? "running" : failure.Operation();
    if (!failure.File().empty()) {
        detail += ' ';
        detail += UpperAscii(failure.File());
    }
    WriteLine(state.Console, detail);
    StopCopy(state.Console);
    PromptForKey(state.Console, "Hit any key to return to system");
    return ExitUncaught;
}

}  // namespace peldra
