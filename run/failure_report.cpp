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
    StartCopy(state.console);
    WriteLine(state.console, "");
    WriteLine(state.console, FailureMessage(code));
    StopCopy(state.console);
    return ExitFailureReported;
}

int ReportUncaughtFailure(RunState& state, const Failure& failure) {
    AbandonAllFiles(state.files);
    StartCopy(state.console);
    WriteLine(state.console, "");
    WriteLine(state.console, StandardText(failure.Code()));
    std::string detail = "while ";
    detail += failure.Operation().empty() ? "running" : failure.Operation();
    if (!failure.File().empty()) {
        detail += ' ';
        detail += UpperAscii(failure.File());
    }
    WriteLine(state.console, detail);
    StopCopy(state.console);
    PromptForKey(state.console, "Hit any key to return to system");
    return ExitUncaught;
}

}  // namespace peldra
