#include "console/overwrite_question.h"

#include "format/file_names.h"

namespace peldra {

namespace {

// Is the file that keys are read from the source or the destination
// itself? Then its bytes are the run's own and must not answer the
// question.
bool KeysFromAFileOfTheRun(const ConsoleState& console, const std::string& source, const std::string& destination,
                           Backslashes backslashes, bool source_is_input) {
    const std::optional<platform::FileIdentity> input = console.KeysFromFile();
    if (!input) return false;
    if (source_is_input) return true;
    for (const std::string* name : {&source, &destination}) {
        if (name->empty() || FindDevice(*name)) continue;
        const NamePlace place = FindName(*name, name == &destination ? backslashes : Backslashes::MaySeparate);
        if (place.PathError == 0 && place.Status.Error == 0 && place.Status.Identity == *input) return true;
    }
    return false;
}

}  // namespace

ProbeOutcome ProbeDestination(ConsoleState& console, FileTable& files, FileSlot slot, const std::string& name,
                              const std::string& source, Backslashes backslashes, bool source_is_input,
                              NamePlace* known) {
    // A look only: no lock, and a FIFO must not hold the run until a writer
    // comes.
    const LookOutcome look = LookForReading(files, slot, name, backslashes, known);
    const std::optional<Failure>& probed = look.Failed;
    if (probed && probed->Code() == ErrorCode::FileNotFound) return {};
    if (probed && probed->Code() == ErrorCode::DiskNotReady) return {ProbeVerdict::Failed, probed};
    if (look.Stream) return {};
    if (KeysFromAFileOfTheRun(console, source, name, backslashes, source_is_input)) console.TakeKeysFromTerminal();
    const Answer answer = AskOverwrite(console, name);
    CloseFile(files, slot);
    switch (answer) {
    case Answer::Yes: break;
    case Answer::No: return {ProbeVerdict::Declined, std::nullopt};
    case Answer::InputEnded: return {ProbeVerdict::InputEnded, std::nullopt};
    }
    return {};
}

Answer AskOverwrite(ConsoleState& console, const std::string& name) {
    console.StartCopy();
    console.WriteLine("");
    console.WriteText(UpperAscii(name));
    console.WriteLine(" already exists. Overwrite (y/n)?");
    console.StopCopy();
    // Shown again on a fresh row where a stop lets the shell write.
    console.SetAnchor({UpperAscii(name), " already exists. Overwrite (y/n)?"}, false);
    for (;;) {
        const std::optional<std::string> key = console.NextKey();
        if (!key) return Answer::InputEnded;
        if (*key == "n" || *key == "N") return Answer::No;
        if (*key == "y" || *key == "Y") break;
    }
    console.SetAnchor({}, false);
    return Answer::Yes;
}

}  // namespace peldra
