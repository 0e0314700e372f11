// What the run needs of its process before and around everything else.
//
// 1. Standard input, output and error that are closed are opened again,
//    so no file opened later can take their place: input and error on the
//    null device (input for reading, error for writing); output, where the
//    system can, on a handle that takes no byte and that no file's name
//    leads to, so that the null device named as a destination is never
//    taken for standard output (else on the null device too). Which of them
//    were closed is told to the run: what stands in their place is not what
//    a user gave it.
// 2. The signal dispositions of the run are set once, before the console
//    takes a terminal: every way out gives the terminals back, the
//    keyboard's interrupt and stop keys are keys, a reader that went away
//    and a file-size limit come back as failed or short writes.
// 3. A standard handle that was closed at the start, taken as the source or
//    the destination, fails as a read or a write of the closed handle does:
//    with the system's own error for a handle that is not open.
#pragma once

#include <string>

#include "platform/common.h"

namespace peldra::platform {

// The standard handles that were closed when the run started (rule 1).
struct ClosedStandardHandles {
    bool Input = false;
    bool Output = false;
    bool Error = false;
};

ClosedStandardHandles OpenMissingStandardHandles() noexcept;
void InstallSignalDispositions() noexcept;
// Whether standard error is a terminal that the run is in the foreground
// of, for a line meant for a person: a run that ends in the background of
// its terminal ends without a word there.
bool StandardErrorIsForegroundTerminal();
// Raises the failure of `call` (a read or a write) on the closed standard
// handle named `shown` (rule 3).
[[noreturn]] void RaiseClosedStandardHandle(Operation call, const std::string& shown);

}  // namespace peldra::platform
