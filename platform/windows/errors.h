// The failures of Win32 calls, as the rest of the program knows failures.
//
// 1. A Win32 error travels as a std::error_code of Win32Category(); its
//    message() is the system's own text for it (FormatMessageW, in English
//    where the system has that, else in the user's language), in the form
//    the program shows every system reason: one line, no full stop at its
//    end ("Access is denied").
// 2. Each error stands for one code of the program's, mapped at one place
//    (CodeForWin32Error) as errno is on POSIX systems; what a call's
//    failure means can depend on the call and on whether a device was
//    asked.
#pragma once

#include <string>
#include <system_error>

#include "platform/common.h"

namespace peldra::platform {

const std::error_category& Win32Category();

// The error_code of GetLastError()'s `error`.
std::error_code Win32Error(unsigned long error);

// The system's text for `error`, by rule 1.
std::string Win32Message(unsigned long error);

ErrorCode CodeForWin32Error(unsigned long error, Operation call, bool device);

// Raises the failure of a Win32 call that failed with `error`.
[[noreturn]] void RaiseWin32(unsigned long error, Operation call, const std::string& shown, bool device);

}  // namespace peldra::platform
