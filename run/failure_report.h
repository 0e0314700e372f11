// Reporting a failure.
//
// 1. A failure from the opening of the source on, and a drive found not
//    ready by the destination probe, ends the run with an empty line and
//    one message for its class; the first class that matches wins:
//    53, 64, 76, 75 "File not found !!!"; 61 "Disk full !!!";
//    70 "Access denied !!!"; 71 "Disk not ready !!!"; any other "Error !!!".
// 2. A failure that no handler catches is reported with the code's standard
//    text and a line saying what was being done to which file; every open
//    file is closed without further writing. On a screen with a keyboard,
//    "Hit any key to return to system" follows and one key is awaited.
// 3. Where standard output is no terminal but standard error is, the
//    messages go to standard error as well, so the user sees them.
#pragma once

#include <string_view>

#include "platform/common.h"
#include "run/run_state.h"

namespace peldra {

std::string_view FailureMessage(ErrorCode code);

// Writes the message; returns the exit status. Closing the files is left to
// the end of the run, where a failure is no longer caught.
int ReportFailure(RunState& state, ErrorCode code);

int ReportUncaughtFailure(RunState& state, const Failure& failure);

}  // namespace peldra
