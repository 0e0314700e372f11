#include "console/overwrite_question.h"

#include "format/ascii.h"
#include "platform/error.h"
#include "run/failure_report.h"

namespace peldra {

void ProbeDestination(RunState& state, const std::string& name) {
    ErrorCode probed = ErrorCode::None;
    try {
        // A look only: a FIFO must not hold the run until a writer comes.
        OpenForReadingAtOnce(state.files, DestinationSlot, name);
    } catch (const Failure& failure) {
        probed = failure.Code();
    }
    if (probed == ErrorCode::FileNotFound) return;
    if (probed == ErrorCode::DiskNotReady) {
        WriteLine(state.console, "");
        WriteLine(state.console, FailureMessage(ErrorCode::DiskNotReady));
        throw EndOfRun{ExitFailureReported};
    }
    AskOverwrite(state, name);
    CloseFile(state.files, DestinationSlot);
}

void AskOverwrite(RunState& state, const std::string& name) {
    ConsoleState& console = state.console;
    WriteLine(console, "");
    WriteText(console, UpperAscii(name));
    WriteLine(console, " already exists. Overwrite (y/n)?");
    for (;;) {
        const std::string key = PollKey(console);
        if (key == "y" || key == "Y") return;
        if (key == "n" || key == "N") throw EndOfRun{ExitNormal};
        if (key.empty()) WaitForKey(console);
    }
}

}  // namespace peldra
