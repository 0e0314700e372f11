#include "run/failure_texts.h"

namespace peldra {

std::string_view StandardText(ErrorCode code) {
    switch (code) {
    case ErrorCode::None: return "No error";
    case ErrorCode::IllegalFunctionCall: return "Illegal function call";
    case ErrorCode::OutOfMemory: return "Out of memory";
    case ErrorCode::DeviceTimeout: return "Device timeout";
    case ErrorCode::DeviceFault: return "Device fault";
    case ErrorCode::OutOfPaper: return "Out of paper";
    case ErrorCode::BadFileNameOrNumber: return "Bad file name or number";
    case ErrorCode::FileNotFound: return "File not found";
    case ErrorCode::BadFileMode: return "Bad file mode";
    case ErrorCode::FileAlreadyOpen: return "File already open";
    case ErrorCode::DeviceIoError: return "Device I/O error";
    case ErrorCode::DiskFull: return "Disk full";
    case ErrorCode::InputPastEnd: return "Input past end of file";
    case ErrorCode::BadRecordNumber: return "Bad record number";
    case ErrorCode::BadFileName: return "Bad file name";
    case ErrorCode::TooManyFiles: return "Too many files";
    case ErrorCode::DeviceUnavailable: return "Device unavailable";
    case ErrorCode::PermissionDenied: return "Permission denied";
    case ErrorCode::DiskNotReady: return "Disk not ready";
    case ErrorCode::DiskMediaError: return "Disk-media error";
    case ErrorCode::PathFileAccessError: return "Path/File access error";
    case ErrorCode::PathNotFound: return "Path not found";
    case ErrorCode::FeatureRemoved: return "Feature removed";
    }
    return "Unprintable error";
}

OperationTexts TextsOf(Operation operation) {
    switch (operation) {
    case Operation::None: break;
    case Operation::OpenForReading: return {"opening for reading", "cannot open", " for reading"};
    case Operation::OpenForWriting: return {"opening for writing", "cannot open", " for writing"};
    case Operation::Read: return {"reading", "cannot read", ""};
    case Operation::Write: return {"writing", "cannot write", ""};
    case Operation::Truncate: return {"emptying", "cannot empty", ""};
    case Operation::Seek: return {"moving to the end of", "cannot move to the end of", ""};
    case Operation::Close: return {"closing", "cannot close", ""};
    case Operation::SetRawTransfer: return {"setting to raw transfer", "cannot set", " to raw transfer"};
    case Operation::ReadStandardInput: return {"reading standard input", "cannot read standard input", ""};
    case Operation::ReadKeyboard: return {"reading the keyboard", "cannot read the keyboard", ""};
    }
    return {"running", "running", ""};
}

}  // namespace peldra
