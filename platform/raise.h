// Raising a failure where it happens: what was being done, to which file,
// and why.
#pragma once

#include <string>
#include <system_error>
#include <utility>

#include "platform/common.h"

namespace peldra {

[[noreturn]] inline void Raise(ErrorCode code, Operation call, std::string file) {
    throw Failure(code, call, std::move(file));
}

// A call that the system refused with `error`.
[[noreturn]] inline void RaiseFromSystem(ErrorCode code, Operation call, std::string file, std::error_code error) {
    throw Failure(code, call, std::move(file)).WithError(error);
}

// A refusal of the program's own.
[[noreturn]] inline void Refuse(ErrorCode code, Refusal refusal, Operation call, std::string file) {
    throw Failure(code, call, std::move(file)).Because(refusal);
}

}  // namespace peldra
