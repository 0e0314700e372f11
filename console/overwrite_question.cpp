#include "console/overwrite_question.h"

#include <optional>

#include "platform/common.h"
#include "format/file_names.h"
#include "platform/file.h"
#include "run/failure_report.h"

namespace peldra {

namespace {

// Is standard input the source or the destination itself? Then its bytes
// are the run's own and must not answer the question.
bool InputIsAFileOfTheRun(const RunState& state, const std::string& destination) {
    const std::optional<platform::FileIdentity> input = platform::IdentityOfDescriptor(0);
    if (!input) return false;
    for (const std::string* name : {&state.SourceName, &destination}) {
        if (name->empty() || FindDevice(*name)) continue;
        const NamePlace place = FindName(*name);
        if (place.path_error == 0 && place.status.error == 0 && place.status.identity == *input) return true;
    }
    return false;
}

}  // namespace

void ProbeDestination(RunState& state, const std::string& name) {
    // A look only: no lock, and a FIFO must not hold the run until a writer
    // comes.
    const ErrorCode probed = LookForReading(state.files, DestinationSlot, name);
    if (probed == ErrorCode::FileNotFound) return;
    if (probed == ErrorCode::DiskNotReady) {
        StartCopy(state.console);
        WriteLine(state.console, "");
        WriteLine(state.console, FailureMessage(ErrorCode::DiskNotReady));
        StopCopy(state.console);
        throw EndOfRun{ExitFailureReported};
    }
    if (state.console.InputRedirected && InputIsAFileOfTheRun(state, name)) TakeKeysFromTerminal(state.console);
    AskOverwrite(state, name);
    CloseFile(state.files, DestinationSlot);
}

void AskOverwrite(RunState& state, const std::string& name) {
    ConsoleState& console = state.console;
    StartCopy(console);
    WriteLine(console, "");
    WriteText(console, UpperAscii(name));
    WriteLine(console, " already exists. Overwrite (y/n)?");
    StopCopy(console);
    for (;;) {
        const std::string key = PollKey(console);
        if (key == "y" || key == "Y") return;
        if (key == "n" || key == "N") throw EndOfRun{ExitNormal};
        if (key.empty()) WaitForKey(console);
    }
}

}  // namespace peldra
