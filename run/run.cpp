#include "run/run.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "console/overwrite_question.h"
#include "console/progress_bar.h"
#include "format/file_names.h"
#include "format/record_formatter.h"
#include "platform/common.h"
#include "platform/file.h"
#include "platform/process.h"
#include "run/command_tail.h"
#include "run/destination_name.h"
#include "run/failure_report.h"
#include "run/hint.h"
#include "run/run_state.h"
#include "run/version.h"

namespace peldra {

namespace {

constexpr std::string_view DescriptionLine = "PELDRA.  Makes text friendly visible in FX-880P.";
constexpr std::string_view UsageLine = "Usage: PELDRA source-file [destination]";
// The name of standard input as the source, of standard output as the
// destination.
constexpr std::string_view StreamName = "-";

// What a loop over the lines holds where it does not convert.
struct NoConversion {
    explicit NoConversion(int = 0) {}
};

// The records one by one through the writer's own operations, for a
// destination that a 1Ah of the source may reach.
template <class Writer>
class ApartRecords {
public:
    explicit ApartRecords(Writer& writer) : Destination(writer) {}
    void WriteRecord(std::string_view text) { Destination.WriteRecord(text); }
    void WritePadded(std::string_view text) { Destination.WritePadded(text); }

private:
    Writer& Destination;
};

// What takes the records on each way (the writer's rule 7).
template <RecordPath Path, class Writer>
using RecordsOf = std::conditional_t<
    Path == RecordPath::Block, typename Writer::BlockRecords,
    std::conditional_t<Path == RecordPath::Device, typename Writer::DeviceRecords, ApartRecords<Writer>>>;

// Every line of the source, through -a and -t where they were given, into
// the destination, the records on the way `Path`. One loop, made for each
// way the records go and each of the four ways the lines go: the plain
// reading, by far the common one, does no more per line than it needs. Read
// as UTF-8, the source needs no look at its high bytes; otherwise the reader
// tells which lines hold a byte of 80h or more, and only those are looked
// at, and none once one was not UTF-8. Each loop is a function of its own
// that holds what takes the records, so that the place in the block stays
// in a register. The lines of -a and -t, as the reader's, have the slack
// after them (format/text_slack.h) for the records put in place.
template <RecordPath Path, bool Ascii, bool Tabs, class Reader, class Writer>
[[gnu::noinline]] void FormatLinesAs(RunState& state, Reader& source, Writer& destination) {
    RecordsOf<Path, Writer> out(destination);
    std::conditional_t<Ascii, AsciiConverter, NoConversion> ascii;
    std::conditional_t<Tabs, TabExpander, NoConversion> tabs(state.TabWidth);
    if constexpr (Ascii) source.StopLookingForHighBytes();
    bool source_start = true;
    do {
        ShowProgress(state.Progress, state.Console);
        std::string_view line = source.ReadLine();
        if constexpr (Ascii) {
            line = ascii.Convert(line, source_start);
            source_start = false;
        } else if (source.LineHeldHighByte()) [[unlikely]] {
            state.Found.Survey.Look(line);
            if (!state.Found.Survey.Utf8()) source.StopLookingForHighBytes();
        }
        if constexpr (Tabs) line = tabs.Expand(line);
        FormatLine(line, out);
    } while (!source.AtEnd());
}

template <RecordPath Path, class Reader, class Writer>
void FormatLinesOn(RunState& state, Reader& source, Writer& destination) {
    const bool tabs = state.TabWidth > 0;
    if (!state.Ascii && !tabs) return FormatLinesAs<Path, false, false>(state, source, destination);
    if (!state.Ascii) return FormatLinesAs<Path, false, true>(state, source, destination);
    if (!tabs) return FormatLinesAs<Path, true, false>(state, source, destination);
    FormatLinesAs<Path, true, true>(state, source, destination);
}

// The records go out by the way the destination and the source allow,
// decided here once for the run.
template <class Reader, class Writer>
void FormatLines(RunState& state, Reader& source, Writer& destination) {
    switch (destination.PathFor(source.LinesMayHoldCtrlZ())) {
    case RecordPath::Block: return FormatLinesOn<RecordPath::Block>(state, source, destination);
    case RecordPath::Device: return FormatLinesOn<RecordPath::Device>(state, source, destination);
    case RecordPath::Apart: return FormatLinesOn<RecordPath::Apart>(state, source, destination);
    }
}

// The source, opened before anything of the destination is looked at, so
// that a run that cannot read it asks nothing.
void OpenTheSource(RunState& state) {
    state.Files.ReadLineFeedsAsLineEnds(state.LineFeedEnds);
    // While the source, a device, has no bytes yet, the console keeps the
    // screen current.
    SourceWait wait = [&console = state.Console](const platform::FileHandle& file) { console.WaitForSource(file); };
    if (state.SourceIsInput) {
        // Standard input closed at the start holds no text: reading it fails
        // as a read of a closed handle does, before the destination is
        // touched.
        if (state.ClosedAtStart.Input) platform::RaiseClosedStandardHandle(Operation::Read, state.SourceName);
        state.Files.OpenSourceFromInput(state.SourceName, std::move(wait));
    } else {
        state.Files.OpenSource(state.SourceName, state.SourcePlace ? &*state.SourcePlace : nullptr, std::move(wait));
        state.SourcePlace.reset();
    }
}

// Out of line: inlined into RunSequence, its loop over the lines takes
// 1 % more instructions on lines of 31 characters.
[[gnu::noinline]] int FormatFile(RunState& state) {
    const LineReader<SourceBytes>* source = nullptr;
    try {
        if (!state.Files.SourceOpen()) OpenTheSource(state);
        if (state.DestinationIsOutput) {
            // Standard output closed at the start takes no record: the run
            // fails as a write of a closed handle does, before the first one.
            if (state.ClosedAtStart.Output)
                platform::RaiseClosedStandardHandle(Operation::Write, state.DestinationName);
            state.Files.OpenDestinationToOutput(state.DestinationName);
        } else {
            state.Files.OpenDestination(state.DestinationName, state.DestinationBackslashes);
        }
        state.Console.WatchDestination(state.Files.DestinationHandle());

        if (!state.Quiet) StartAdding(state.Progress, state.Console, state.DestinationName);

        // The two files are found once; each line goes from the source's
        // block through the formatter into the destination's block.
        auto& reader = state.Files.Source();
        source = &reader;
        state.SourceSeen = true;
        FormatLines(state, reader, state.Files.Destination());
        state.Found.LoneLineFeeds = reader.SawLoneLineFeed();
        state.Files.CloseDestination();
    } catch (const Failure& failure) {
        // A failed run leaves the destination as it was; the source stays
        // open until the end of the run.
        state.Files.DiscardDestination();
        if (source != nullptr) {
            state.Found.LoneLineFeeds = source->SawLoneLineFeed();
            // A line too long was never looked at for the hint: what of it
            // was read still tells whether the source is UTF-8.
            if (!state.Ascii && failure.Reason() == Refusal::LineTooLong)
                state.Found.Survey.LookAtStart(source->UnfinishedLine());
        }
        return ReportFailure(state.Console, state.Reported, failure);
    } catch (const std::bad_alloc&) {
        state.Files.DiscardDestination();
        if (source != nullptr) state.Found.LoneLineFeeds = source->SawLoneLineFeed();
        return ReportFailure(state.Console, state.Reported, Failure(ErrorCode::OutOfMemory));
    }
    return ExitNormal;
}

// The two names from the tail, and what they stand for: taken before the
// console is opened, which goes to standard error where standard output
// carries the records.
void SettleNames(RunState& state) {
    TailNames names = SplitTail(state.Tail);
    state.SourceName = std::move(names.Source);
    state.DestinationName = std::move(names.Destination);
    state.SourceIsInput = state.SourceName == StreamName;
    // The source is looked up once: the default destination follows its
    // reading of backslashes, the question whether keys come from it, and
    // its opening opens what the lookup found.
    if (!state.SourceIsInput && !state.SourceName.empty() && !FindDevice(state.SourceName))
        state.SourcePlace = FindName(state.SourceName);
    if (state.DestinationName.find_first_not_of(' ') == std::string::npos) {
        if (state.SourceIsInput) {
            state.DestinationName = StreamName;
        } else {
            // The name follows the reading of the source's that finds it: a
            // backslash ends a directory only where it was read as a slash.
            const bool slashes = state.SourcePlace && state.SourcePlace->SlashReading;
            state.DestinationName =
                DefaultDestination(state.Tail.Typed, slashes ? Backslashes::MaySeparate : Backslashes::AsTyped);
            state.DestinationBackslashes = Backslashes::AsTyped;
        }
    }
    // Standard output by its name, or by any name of the file it has open.
    // The lookup is the probe's too: a directory is listed once at most.
    if (state.DestinationName == StreamName) {
        state.DestinationIsOutput = true;
    } else if (!FindDevice(state.DestinationName)) {
        const NamePlace& place = state.DestinationPlace.emplace(
            FindName(state.DestinationName, state.DestinationBackslashes, LastPart::AsTyped));
        state.DestinationIsOutput =
            platform::Found(place) && platform::IdentityOfStandardOutput() == place.Status.Identity;
    }
}

int RunSequence(RunState& state) {
    if (!state.Quiet) {
        state.Console.WriteLine("");
        state.Console.WriteLine("PELDRA " + std::string(Version));
        state.Console.WriteLine(DescriptionLine);
    }

    if (state.Tail.Typed.empty()) {
        state.Console.WriteLine("");
        state.Console.WriteLine(UsageLine);
        state.UsageShown = true;
        return ExitUsage;
    }
    // Standard output takes whatever it is given: the shell's redirection
    // has settled what becomes of a file behind it.
    if (state.DestinationIsOutput) return FormatFile(state);
    // The source first, then the destination's checks, and only then the
    // question: a run that would fail asks nothing. A source that is a
    // device (a terminal, a FIFO, standard input, a device name) is opened
    // after the question, as opening one may change its settings or wait
    // for a writer; a file, or a name that leads nowhere, before it.
    const bool device_source = state.SourceIsInput || !state.SourcePlace ||
                               (platform::Found(*state.SourcePlace) && state.SourcePlace->Status.Device);
    std::optional<platform::FileIdentity> source_identity;
    if (device_source && state.SourcePlace && platform::Found(*state.SourcePlace))
        source_identity = state.SourcePlace->Status.Identity;
    if (!device_source) {
        try {
            OpenTheSource(state);
        } catch (const Failure& failure) {
            return ReportFailure(state.Console, state.Reported, failure);
        } catch (const std::bad_alloc&) {
            return ReportFailure(state.Console, state.Reported, Failure(ErrorCode::OutOfMemory));
        }
        source_identity = state.Files.SourceIdentity();
    }
    const ProbeOutcome probe =
        ProbeDestination(state.Console, state.Files, state.DestinationName, source_identity,
                         state.DestinationBackslashes, state.SourceIsInput,
                         state.DestinationPlace ? &*state.DestinationPlace : nullptr, state.Force);
    switch (probe.Verdict) {
    case ProbeVerdict::GoOn: break;
    // Nothing was opened for writing: an existing destination stays as it
    // was, and the run ends as at its normal end.
    case ProbeVerdict::Declined:
    case ProbeVerdict::InputEnded: return ExitNormal;
    case ProbeVerdict::Failed: return ReportFailure(state.Console, state.Reported, *probe.Failed);
    }
    return FormatFile(state);
}

}  // namespace

int Run(int argc, char** argv) {
    // Before anything is opened: a closed standard handle would be taken by
    // the first file opened, and the console would then read keys from it
    // or write its text into it.
    const platform::ClosedStandardHandles closed = platform::OpenMissingStandardHandles();

    const Options options = ReadOptions(argc, argv);
    switch (options.Action) {
    case OptionAction::Help: return PrintWhole(stdout, HelpText) ? ExitNormal : ExitFailureReported;
    case OptionAction::Version:
        return PrintWhole(stdout, "peldra " + std::string(Version) + "\n") ? ExitNormal : ExitFailureReported;
    case OptionAction::UsageError:
        PrintWhole(stderr, "peldra: " + options.Problem + "\nTry 'peldra --help' for more information.\n");
        return ExitUsage;
    case OptionAction::Run: break;
    }

    platform::InstallSignalDispositions();
    RunState state;
    state.ClosedAtStart = closed;
    state.LineFeedEnds = options.LineFeedEnds;
    state.Ascii = options.Ascii;
    state.TabWidth = options.TabWidth;
    state.Force = options.Force;
    state.Quiet = options.Quiet;
    state.Progress.Shown = !options.Quiet;
    state.Tail = PrepareTail(options.Arguments);
    if (!state.Tail.Typed.empty()) SettleNames(state);
    state.Console = Console::Open(state.DestinationIsOutput ? ConsoleTarget::StandardError
                                                                 : ConsoleTarget::StandardOutput);
    int status = ExitNormal;
    try {
        status = RunSequence(state);
    } catch (const Failure& failure) {
        status = ReportUncaughtFailure(state.Console, state.Files, state.Reported, failure);
    } catch (const std::bad_alloc&) {
        status = ReportUncaughtFailure(state.Console, state.Files, state.Reported, Failure(ErrorCode::OutOfMemory));
    }
    try {
        state.Files.CloseAll();
    } catch (const Failure& failure) {
        status = ReportUncaughtFailure(state.Console, state.Files, state.Reported, failure);
    }
    state.Console.Close();
    // With the terminal given back: the cause, on a row of its own, then
    // the hint.
    WriteCause(state.Reported);
    if (state.UsageShown) PrintWhole(stderr, "Try 'peldra --help' for more information.\n");
    if ((status == ExitNormal || status == ExitFailureReported) && state.SourceSeen &&
        platform::StandardErrorIsForegroundTerminal()) {
        const std::string hint = Hint(state.Found, state.LineFeedEnds, state.Ascii);
        if (!hint.empty()) PrintWhole(stderr, hint);
    }
    return status;
}

}  // namespace peldra
