#include "run/failure_report.h"

#include "run/failure_texts.h"

#include <cstdio>

#include "format/line_reader.h"
#include "platform/common.h"
#include "platform/glyphs.h"

namespace peldra {

namespace {

using platform::Quoted;

// "cannot open 'x' for reading", "cannot write 'x'", ...
std::string WhatFailed(const Failure& failure) {
    const OperationTexts texts = TextsOf(failure.Under());
    std::string what(texts.Cannot);
    if (!failure.File().empty()) what += " " + Quoted(failure.File());
    what += texts.After;
    return what;
}

std::string Why(const Failure& failure) {
    const std::string name = Quoted(failure.File());
    switch (failure.Reason()) {
    case Refusal::EmptySource: return name + " is empty";
    case Refusal::LineTooLong:
        return "line " + std::to_string(failure.Line()) + " of " + name + " is longer than " +
               std::to_string(LongestLine) + " bytes";
    case Refusal::SameFile: return name + " is " + Quoted(failure.Other()) + " itself";
    case Refusal::Locked: return name + " is locked by another process";
    case Refusal::DanglingLink: return "not writing through the dangling symbolic link " + name;
    case Refusal::Appeared: return name + " appeared after it was found missing";
    case Refusal::ControlCharacter: return name + " holds a control character";
    case Refusal::Wildcard: return name + " holds a wildcard in its last part";
    case Refusal::RefusedCharacter: return name + " holds a character that file names cannot hold";
    case Refusal::MisplacedColon: return name + " holds a colon that is neither a drive's nor ends a device's name";
    case Refusal::NotSupported: return name + " names a device that is not supported";
    case Refusal::WrongWay:
        return name + (failure.Under() == Operation::OpenForWriting ? " cannot be written" : " cannot be read");
    case Refusal::Changed: return name + " changed while the question waited";
    case Refusal::Replaced: return name + " was replaced after it was looked at";
    case Refusal::PlantedLink: return "not following " + name + ", a link another user left in a shared directory";
    case Refusal::NoDevice: return "no device " + name + " (is it plugged in?)";
    case Refusal::None: break;
    }
    if (failure.Code() == ErrorCode::OutOfMemory && failure.File().empty()) return "memory exhausted";
    const std::string reason = failure.Error() ? failure.Error().message() : std::string(StandardText(failure.Code()));
    return WhatFailed(failure) + ": " + reason;
}

}  // namespace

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

int ReportFailure(Console& console, std::optional<Failure>& first, const Failure& failure) {
    if (!first) first = failure;
    console.StartCopy();
    console.WriteLine("");
    console.WriteLine(FailureMessage(failure.Code()));
    console.StopCopy();
    return ExitFailureReported;
}

int ReportUncaughtFailure(Console& console, RunFiles& files, std::optional<Failure>& first, const Failure& failure) {
    if (!first) first = failure;
    files.AbandonAll();
    console.StartCopy();
    console.WriteLine("");
    console.WriteLine(StandardText(failure.Code()));
    std::string detail = "while ";
    detail += TextsOf(failure.Under()).Doing;
    if (!failure.File().empty()) {
        detail += ' ';
        detail += UpperAscii(failure.File());
    }
    console.WriteLine(detail);
    console.StopCopy();
    console.PromptForKey("Hit any key to return to system");
    return ExitUncaught;
}

bool PrintWhole(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

std::string CauseLine(const Failure& failure) { return "peldra: " + Why(failure) + "\n"; }

void WriteCause(const std::optional<Failure>& first) {
    if (!first) return;
    PrintWhole(stderr, CauseLine(*first));
}

}  // namespace peldra
