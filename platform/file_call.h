// The calls on a file that can fail, and the one text for each that a
// failure's report names.
#pragma once

#include <string>

#include "platform/common.h"

namespace peldra {

// What was being done when a failure happened; the same errno means
// different things for different calls.
enum class FileCall { OpenForReading, OpenForWriting, Read, Write, Truncate, Seek, Close };

inline const char* OperationName(FileCall call) {
    switch (call) {
    case FileCall::OpenForReading: return "opening for reading";
    case FileCall::OpenForWriting: return "opening for writing";
    case FileCall::Read: return "reading";
    case FileCall::Write: return "writing";
    case FileCall::Truncate: return "emptying";
    case FileCall::Seek: return "moving to the end of";
    case FileCall::Close: return "closing";
    }
    return "using";
}

[[noreturn]] inline void Raise(ErrorCode code, FileCall call, std::string file) {
    Raise(code, OperationName(call), std::move(file));
}

}  // namespace peldra
