#include "console/overwrite_question.h"

#include <string>
#include <utility>
#include <vector>

#include "format/file_names.h"
#include "platform/glyphs.h"

namespace peldra {

namespace {

using platform::Quoted;

// Is the file that keys are read from the source or the destination
// itself? Then its bytes are the run's own and must not answer the
// question.
// The places are where the lookups of their names led, none for a device;
// `source_is_input`: the source is standard input itself.
bool KeysFromAFileOfTheRun(const Console& console, const std::optional<platform::FileIdentity>& source,
                           const NamePlace* destination, bool source_is_input) {
    const std::optional<platform::FileIdentity> input = console.KeysFromFile();
    if (!input) return false;
    if (source_is_input) return true;
    if (source && *source == *input) return true;
    return destination != nullptr && platform::Found(*destination) && destination->Status.Identity == *input;
}

ProbeOutcome Outcome(ProbeVerdict verdict, std::optional<Failure> failed = std::nullopt) {
    ProbeOutcome outcome;
    outcome.Verdict = verdict;
    outcome.Failed = std::move(failed);
    return outcome;
}

// A refusal of the opening for writing `name` with the system's own
// error, as the opening would give it.
Failure WouldFail(const std::string& name, std::error_code code) {
    return Failure(platform::CodeForError(code, Operation::OpenForWriting, false), Operation::OpenForWriting, name)
        .WithError(code);
}

// What the look found, told as the failure of the opening for writing it
// stands for: the look only read.
Failure AsOpeningForWriting(const Failure& found) {
    Failure failure(found.Code(), found.Under() == Operation::OpenForReading ? Operation::OpenForWriting : found.Under(),
                    found.File());
    failure.WithError(found.Error()).Because(found.Reason()).Against(found.Other());
    return failure;
}

// A destination not there: one is made, where one can be.
ProbeOutcome ProbeMissing(const RunFiles& files, const std::string& name) {
    // No file is made among the devices: a name missing there is a device
    // that is not plugged in.
    if (files.MissingAmongDevices())
        return Outcome(ProbeVerdict::Failed,
                       Failure(ErrorCode::DeviceUnavailable, Operation::OpenForWriting, name).Because(Refusal::NoDevice));
    if (const std::error_code refusal = files.MissingMakeRefusal())
        return Outcome(ProbeVerdict::Failed, WouldFail(name, refusal));
    return {};
}

}  // namespace

ProbeOutcome ProbeDestination(Console& console, RunFiles& files, const std::string& name,
                              const std::optional<platform::FileIdentity>& source, Backslashes backslashes,
                              bool source_is_input, NamePlace* known, bool force) {
    // A device named by its device name that takes no writing (the
    // keyboard), or that this system lacks, is refused before anything.
    if (const std::optional<Device> device = FindDevice(name)) {
        try {
            CheckDeviceUse(*device, FileMode::Writing, Operation::OpenForWriting, name);
        } catch (const Failure& failure) {
            return Outcome(ProbeVerdict::Failed, failure);
        }
    }
    // A look only: no lock, and a FIFO must not hold the run until a writer
    // comes.
    NamePlace place;
    const LookOutcome look = files.LookAtDestination(name, backslashes, &place, known);
    const std::optional<Failure>& probed = look.Failed;
    if (probed && probed->Code() == ErrorCode::FileNotFound) return ProbeMissing(files, name);
    // A device name leaves `place` empty: nothing there to follow.
    const bool looked = !place.Last.empty() && !place.PathError;
    const bool found = looked && !place.Status.Error;
    if (looked && place.Directory.PlantedLink(place.Last)) {
        files.DropLook();
        return Outcome(ProbeVerdict::Failed,
                       Failure(ErrorCode::PermissionDenied, Operation::OpenForWriting, name).Because(Refusal::PlantedLink));
    }
    // What the opening for writing would fail on fails here, before anyone
    // is asked: a bad name, a missing directory, a directory, the source
    // itself, a file that may not be written or that another run holds. A
    // file that may be written but not read is still asked about.
    if (probed) {
        // The look reads: a file or device that may be written but not read
        // is still one to ask about.
        const bool write_only = probed->Reason() == Refusal::WrongWay ||
                                (probed->Error() == std::errc::permission_denied && found &&
                                 !place.Directory.WriteRefusal(place.Last));
        if (!write_only) {
            files.DropLook();
            return Outcome(ProbeVerdict::Failed, AsOpeningForWriting(*probed));
        }
    } else if (const std::error_code refusal = found ? place.Directory.WriteRefusal(place.Last) : std::error_code()) {
        files.DropLook();
        return Outcome(ProbeVerdict::Failed, WouldFail(name, refusal));
    }
    if (const platform::FileHandle* looked_at = files.LookedAt(); looked_at != nullptr && looked_at->HeldByAnother()) {
        files.DropLook();
        return Outcome(ProbeVerdict::Failed,
                       Failure(ErrorCode::PermissionDenied, Operation::OpenForWriting, name).Because(Refusal::Locked));
    }
    // What is written into a FIFO or a socket replaces nothing: no question,
    // but the opening still takes only the one looked at.
    if (look.Stream) {
        files.KeepAsked(place.Status.Identity, false);
        return {};
    }
    if (!force && KeysFromAFileOfTheRun(console, source, looked ? &place : nullptr, source_is_input))
        console.TakeKeysFromTerminal();

    const platform::FileHandle* held = files.LookedAt();
    std::string note;
    if (found) {
        if (std::optional<std::string> target = place.Directory.LinkTarget(place.Last)) {
            // Named by the descriptor held where there is one: the file the
            // answer is about.
            // A file removed meanwhile has no path: the link's own target
            // names it then.
            if (held != nullptr) {
                const std::optional<std::string> resolved = held->ResolvedPath();
                if (resolved && !resolved->ends_with(" (deleted)")) target = *resolved;
            }
            note = "peldra: " + Quoted(name) + " is a link to " + Quoted(*target);
        }
    }
    Answer answer = Answer::Yes;
    try {
        if (force) {
            // No question: the note still tells which file is written.
            if (!note.empty()) console.WriteToError(note + "\n");
        } else {
            answer = AskOverwrite(console, name, note);
        }
    } catch (const Failure& failure) {
        // The keys could not be read: the destination stays as it was.
        files.DropLook();
        return Outcome(ProbeVerdict::Failed, failure);
    }
    switch (answer) {
    case Answer::Yes: break;
    case Answer::No: files.DropLook(); return Outcome(ProbeVerdict::Declined);
    case Answer::InputEnded: files.DropLook(); return Outcome(ProbeVerdict::InputEnded);
    }
    // The file asked about: by the handle the look opened, or by what the
    // lookup found.
    files.KeepAsked(found ? std::optional(place.Status.Identity) : std::nullopt, !force);
    return {};
}

Answer AskOverwrite(Console& console, const std::string& name, const std::string& link_note) {
    const bool note_on_console = !link_note.empty() && console.ErrorOnTheConsolesTerminal();
    if (!link_note.empty() && !note_on_console) console.WriteToError(link_note + "\n");
    console.StartCopy();
    console.WriteLine("");
    if (note_on_console) console.WriteLine(link_note);
    // The name and the question, two items: written here, and again on a
    // fresh row where a stop lets the shell write.
    std::vector<std::string> question = {UpperAscii(name), " already exists. Overwrite (y/n)?"};
    console.WriteText(question[0]);
    console.WriteLine(question[1]);
    console.StopCopy();
    console.SetAnchor(std::move(question), false);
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
