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
// 4. After the run, once the console has given the terminal back, the
//    first failure reported has one line of cause on standard error,
//    whatever standard error is: "peldra: ", what was being done, the name
//    as typed in single quotes and why: the system's text for the errno of
//    a failed call ("cannot open 'notes.txt' for reading: Permission
//    denied"), or the program's own for its refusals ("'notes.txt' is
//    empty"). Control and bidirectional characters of a name show as "?".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/common.h"
#include <optional>

#include "console/console.h"
#include "format/text_files.h"

namespace peldra {

std::string_view FailureMessage(ErrorCode code);

// Writes the message and keeps the failure for its cause; returns the exit
// status. Closing the files is left to the end of the run, where a failure
// is no longer caught.
// `first` keeps the first failure reported, for the line of its cause.
int ReportFailure(Console& console, std::optional<Failure>& first, const Failure& failure);
// Every file of `files` is closed first without a word.
int ReportUncaughtFailure(Console& console, RunFiles& files, std::optional<Failure>& first, const Failure& failure);

// Writes all of `text` to a standard stream; false when it could not.
bool PrintWhole(std::FILE* stream, std::string_view text);

// The line of cause of a failure, "peldra: " to its LF.
std::string CauseLine(const Failure& failure);

// Writes the line of cause of the failure reported, if any, to standard
// error; for the end of the run, after the console is closed.
void WriteCause(const std::optional<Failure>& first);

}  // namespace peldra
