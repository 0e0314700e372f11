#include "run/run.h"

#include <cstdio>
#include <new>
#include <string>

#include "console/overwrite_question.h"
#include "console/progress_bar.h"
#include "format/record_formatter.h"
#include "platform/common.h"
#include "platform/file.h"
#include "platform/terminal_restore.h"
#include "run/command_tail.h"
#include "run/destination_name.h"
#include "run/failure_report.h"
#include "run/run_state.h"

namespace peldra {

namespace {

constexpr std::string_view TitleLine = "PELDRA 1.00";
constexpr std::string_view DescriptionLine = "PELDRA.  Makes text friendly visible in FX-880P.";
constexpr std::string_view UsageLine = "Usage: PELDRA source-file [destination]";

int FormatFile(RunState& state) {
    try {
        CloseFile(state.Files, SourceSlot);
        state.Files.line_feed_ends = state.LineFeedEnds;
        OpenForReading(state.Files, SourceSlot, state.SourceName);
        WatchSource(state.Console, state.Files.slots[SourceSlot]->handle);
        CloseFile(state.Files, DestinationSlot);
        OpenForWriting(state.Files, DestinationSlot, state.DestinationName);

        WriteLine(state.Console, "");
        WriteText(state.Console, "Adding ");
        WriteLine(state.Console, UpperAscii(state.DestinationName));

        // The two files are found once; each line goes from the source's
        // block through the formatter into the destination's block.
        auto& source = ReaderOf(state.Files, SourceSlot);
        auto& destination = WriterOf(state.Files, DestinationSlot);
        do {
            ShowProgress(state.Progress, state.Console, state.DestinationName);
            FormatLine(source.ReadLine(), destination);
        } while (!source.AtEnd());
        CloseFile(state.Files, DestinationSlot);
    } catch (const Failure& failure) {
        return ReportFailure(state, failure.Code());
    } catch (const std::bad_alloc&) {
        return ReportFailure(state, ErrorCode::OutOfMemory);
    }
    return ExitNormal;
}

int RunSequence(RunState& state, std::span<const std::string_view> arguments) {
    WriteLine(state.Console, "");
    WriteLine(state.Console, TitleLine);
    WriteLine(state.Console, DescriptionLine);

    PrepareTail(state, arguments);
    if (state.CommandTail.empty()) {
        WriteLine(state.Console, "");
        WriteLine(state.Console, UsageLine);
        return ExitUsage;
    }
    SplitTail(state);
    if (state.DestinationName.find_first_not_of(' ') == std::string::npos)
        DefaultDestination(state, state.TypedTail);
    const ErrorCode probed =
        ProbeDestination(state.Console, state.Files, DestinationSlot, state.DestinationName, state.SourceName);
    if (probed != ErrorCode::None) return ReportFailure(state, probed);
    return FormatFile(state);
}

// Writes all of a text to a standard stream; false when it could not.
bool WriteAll(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

}  // namespace

int Run(int argc, char** argv) {
    // Before anything is opened: a closed standard handle would be taken by
    // the first file opened, and the console would then read keys from it
    // or write its text into it.
    platform::OpenMissingStandardHandles();

    const Options options = ReadOptions(argc, argv);
    switch (options.Action) {
    case OptionAction::Help: return WriteAll(stdout, HelpText) ? ExitNormal : ExitFailureReported;
    case OptionAction::Version: return WriteAll(stdout, "peldra 1.00\n") ? ExitNormal : ExitFailureReported;
    case OptionAction::Unknown: {
        std::string message = "peldra: unknown option " + options.UnknownOption + "\n";
        message += HelpText.substr(0, HelpText.find('\n') + 1);
        WriteAll(stderr, message);
        return ExitUsage;
    }
    case OptionAction::Run: break;
    }

    platform::InstallSignalDispositions();
    RunState state;
    state.LineFeedEnds = options.LineFeedEnds;
    OpenConsole(state.Console);
    int status = ExitNormal;
    try {
        status = RunSequence(state, options.Arguments);
    } catch (const EndOfRun& end) {
        status = end.status;
    } catch (const Failure& failure) {
        status = ReportUncaughtFailure(state, failure);
    } catch (const std::bad_alloc&) {
        status = ReportUncaughtFailure(state, Failure(ErrorCode::OutOfMemory));
    }
    try {
        CloseAllFiles(state.Files);
    } catch (const Failure& failure) {
        status = ReportUncaughtFailure(state, failure);
    }
    CloseConsole(state.Console);
    return status;
}

}  // namespace peldra
