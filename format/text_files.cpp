#include "format/text_files.h"

#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "format/file_names.h"

namespace peldra {

namespace {

bool ValidSlot(FileSlot slot) { return slot >= 1 && slot <= 255; }

Operation OpeningFor(FileMode mode) {
    return mode == FileMode::Reading ? Operation::OpenForReading : Operation::OpenForWriting;
}

platform::FileHandle OpenFile(const CheckedName& checked, const std::string& name, FileMode mode, bool wait,
                              unsigned bits = 0666) {
    if (checked.FoundDevice)
        return platform::FileHandle::OpenDevice(checked.FoundDevice->Unit, mode == FileMode::Writing, name);
    const NamePlace& place = checked.Place;
    if (place.PathError) {
        const Operation call = OpeningFor(mode);
        const ErrorCode code = place.PathError == std::errc::no_such_file_or_directory
                                   ? ErrorCode::PathNotFound
                                   : platform::CodeForError(place.PathError, call, false);
        RaiseFromSystem(code, call, name, place.PathError);
    }
    if (mode == FileMode::Reading) return platform::FileHandle::OpenForReading(place.Directory, place.Last, name, wait);
    return platform::FileHandle::OpenForWriting(place.Directory, place.Last, name, bits);
}

}  // namespace

RunFiles::RunFiles() = default;

// A new file is no more open to others than the source: its permission
// bits, read and write ones alone (0666 for a source that is no regular
// file), less the user's mask.
unsigned RunFiles::NewFileBits() const {
    const TextFile* source = At(SourceSlot);
    const std::optional<unsigned> bits =
        source != nullptr && source->Mode == FileMode::Reading ? source->Handle.PermissionBits() : std::nullopt;
    return bits ? *bits & 0666 : 0666;
}
RunFiles::~RunFiles() = default;

const TextFile* RunFiles::At(FileSlot slot) const {
    return ValidSlot(slot) ? Slots[static_cast<std::size_t>(slot)].get() : nullptr;
}

TextFile& RunFiles::OpenSlot(FileSlot slot) {
    if (!ValidSlot(slot) || !Slots[static_cast<std::size_t>(slot)]) Raise(ErrorCode::BadFileNameOrNumber);
    return *Slots[static_cast<std::size_t>(slot)];
}

// The checks of a slot that every opening makes first (52, 55).
void RunFiles::CheckSlot(FileSlot slot, Operation call, const std::string& name) const {
    if (!ValidSlot(slot)) Raise(ErrorCode::BadFileNameOrNumber, call, name);
    if (At(slot) != nullptr) Raise(ErrorCode::FileAlreadyOpen, call, name);
}

// Is a file already open, as the file `place` names, in a way that this
// opening must not join (format/file_names.h, rule 5)?
void RunFiles::SameFileTest(const NamePlace& place, FileMode mode, Operation operation,
                            const std::string& name) const {
    if (!platform::Found(place)) return;  // nothing there to be open already
    for (const auto& file : Slots) {
        if (!file || file->Handle.IsDevice()) continue;
        if (mode == FileMode::Reading && file->Mode == FileMode::Reading) continue;
        if (place.Status.Identity == file->Handle.Identity())
            throw Failure(ErrorCode::FileAlreadyOpen, operation, name).Because(Refusal::SameFile).Against(file->Name);
    }
}

// The slot and the name in their order (format/file_names.h, rule 1);
// nothing is opened before all have passed.
CheckedName RunFiles::CheckOpening(FileSlot slot, const std::string& name, FileMode mode, NamePlace* known,
                                   Backslashes backslashes, LastPart last) const {
    const Operation operation = OpeningFor(mode);
    if (slot > 255) Raise(ErrorCode::BadFileNameOrNumber, operation, name);
    CheckedName checked;
    checked.FoundDevice = FindDevice(name);
    if (!checked.FoundDevice) {
        try {
            CheckNameText(name, operation);
        } catch (const Failure& failure) {
            // A wildcard is the shell's where no file of that very name is
            // there; one that is there is taken as any file.
            if (failure.Reason() != Refusal::Wildcard || platform::DirectoryHandle().Look(name).Error) throw;
        }
    }
    if (slot < 1) Raise(ErrorCode::BadFileNameOrNumber, operation, name);
    if (At(slot) != nullptr) Raise(ErrorCode::FileAlreadyOpen, operation, name);
    // No link another user planted in a shared directory is followed, on
    // the way of the source's name or the destination's.
    if (!checked.FoundDevice)
        if (const std::optional<std::string> planted = platform::PlantedLinkOnTheWay(name, backslashes))
            Refuse(ErrorCode::PermissionDenied, Refusal::PlantedLink, operation, *planted);
    if (checked.FoundDevice) {
        CheckDeviceUse(*checked.FoundDevice, mode, operation, name);
        return checked;
    }
    // A destination's last part is as typed (a look for reading is the
    // destination's probe): never a file whose name differs in case alone.
    checked.Place = known ? std::move(*known) : platform::FindName(name, backslashes, last);
    SameFileTest(checked.Place, mode, operation, name);
    return checked;
}

void RunFiles::Install(FileSlot slot, const std::string& name, FileMode mode, platform::FileHandle handle,
                       SourceWait wait) {
    auto file = std::make_unique<TextFile>();
    file->Mode = mode;
    file->Name = name;
    file->Handle = std::move(handle);
    // A terminal that is a file of the run takes every byte as it is.
    file->Handle.SwitchTerminalToRaw();
    if (mode == FileMode::Reading) {
        file->Bytes.emplace(file->Handle, std::move(wait));
        file->Reader.emplace(*file->Bytes, file->Handle.IsDevice(), LineFeedEnds, name);
    } else {
        const DestinationKind kind = !file->Handle.IsDevice() ? DestinationKind::DiskFile
                                     : file->Handle.IsStream() ? DestinationKind::Stream
                                                               : DestinationKind::Device;
        file->Writer.emplace(file->Handle, kind, name);
    }
    Slots[static_cast<std::size_t>(slot)] = std::move(file);
}

// Rule 7, on the descriptor just opened for writing: the names were tested
// before, but what they name may have changed since.
void RunFiles::CompareOpened(platform::FileHandle& opened, const std::string& name,
                             const std::optional<platform::FileIdentity>& asked) const {
    for (const auto& file : Slots) {
        if (!file || file->Mode != FileMode::Reading || file->Handle.IsDevice() || opened.IsDevice()) continue;
        if (opened.Identity().SameFile(file->Handle.Identity())) {
            opened.CloseQuietly();
            throw Failure(ErrorCode::FileAlreadyOpen, Operation::OpenForWriting, name)
                .Because(Refusal::SameFile)
                .Against(file->Name);
        }
    }
    if (asked && !(opened.Identity() == *asked)) {
        opened.CloseQuietly();
        Refuse(ErrorCode::PermissionDenied, AskedByQuestion ? Refusal::Changed : Refusal::Replaced,
               Operation::OpenForWriting, name);
    }
}

void RunFiles::Open(FileSlot slot, const std::string& name, FileMode mode, Backslashes backslashes,
                    const std::optional<platform::FileIdentity>& asked, NamePlace* known, SourceWait wait) {
    if (mode == FileMode::Writing) {
        std::optional<AbsentName> absent = std::exchange(Absent, std::nullopt);
        if (absent && absent->Name == name) {
            // Created new: a file of that name that has come since the look
            // is refused, never overwritten unasked.
            CheckedName checked = CheckOpening(slot, name, mode, &absent->Place);
            platform::FileHandle created =
                platform::FileHandle::CreateNew(checked.Place.Directory, checked.Place.Last, name, NewFileBits());
            CompareOpened(created, name, std::nullopt);
            Install(slot, name, mode, std::move(created));
            return;
        }
    }
    const CheckedName checked = CheckOpening(slot, name, mode, known, backslashes,
                                             mode == FileMode::Writing ? LastPart::AsTyped : LastPart::AnyCase);
    // Something else under the name than the file asked about is refused
    // before it is opened: a FIFO swapped in would hold the opening until a
    // reader came. What is opened is compared again (CompareOpened).
    if (asked && !checked.FoundDevice && platform::Found(checked.Place) && !(checked.Place.Status.Identity == *asked))
        Refuse(ErrorCode::PermissionDenied, AskedByQuestion ? Refusal::Changed : Refusal::Replaced,
               Operation::OpenForWriting, name);
    platform::FileHandle opened = OpenFile(checked, name, mode, true, NewFileBits());
    if (mode == FileMode::Writing && !checked.FoundDevice) CompareOpened(opened, name, asked);
    Install(slot, name, mode, std::move(opened), std::move(wait));
}

void RunFiles::OpenForReading(FileSlot slot, const std::string& name, NamePlace* known, SourceWait wait) {
    Open(slot, name, FileMode::Reading, Backslashes::MaySeparate, std::nullopt, known, std::move(wait));
}

LookOutcome RunFiles::LookForReading(FileSlot slot, const std::string& name, Backslashes backslashes,
                                     NamePlace* found, NamePlace* known) {
    Absent.reset();
    CheckedName checked;
    std::optional<Failure> failed;
    try {
        checked = CheckOpening(slot, name, FileMode::Reading, known, backslashes, LastPart::AsTyped);
        if (!checked.FoundDevice && Missing(checked.Place)) {
            Absent = AbsentName{name, std::move(checked.Place)};
            return {Failure(ErrorCode::FileNotFound, Operation::OpenForReading, name)
                        .WithError(std::make_error_code(std::errc::no_such_file_or_directory))};
        }
        // Only a regular file is opened: a terminal or a serial line opened
        // here would change its settings or its modem lines before anyone
        // was asked. The lookup has already looked at everything else.
        if (!checked.FoundDevice && !(!checked.Place.PathError && checked.Place.Status.Device))
            Install(slot, name, FileMode::Reading, OpenFile(checked, name, FileMode::Reading, false));
    } catch (const Failure& failure) {
        failed = failure;
    }
    const bool stream = !checked.FoundDevice && !checked.Place.PathError && checked.Place.Status.Stream;
    if (found != nullptr && !checked.FoundDevice) *found = std::move(checked.Place);
    return {failed, stream};
}

void RunFiles::OpenStandardInput(FileSlot slot, const std::string& name, SourceWait wait) {
    CheckSlot(slot, Operation::OpenForReading, name);
    Install(slot, name, FileMode::Reading, platform::FileHandle::StandardInput(name), std::move(wait));
}

void RunFiles::OpenStandardOutput(FileSlot slot, const std::string& name) {
    Absent.reset();
    CheckSlot(slot, Operation::OpenForWriting, name);
    platform::FileHandle opened = platform::FileHandle::StandardOutput(name);
    CompareOpened(opened, name, std::nullopt);
    Install(slot, name, FileMode::Writing, std::move(opened));
}

void RunFiles::OpenForWriting(FileSlot slot, const std::string& name, Backslashes backslashes,
                              const std::optional<platform::FileIdentity>& asked) {
    Open(slot, name, FileMode::Writing, backslashes, asked, nullptr, {});
}

LineReader<SourceBytes>& RunFiles::ReaderOf(FileSlot slot) {
    TextFile& file = OpenSlot(slot);
    if (file.Mode != FileMode::Reading) Raise(ErrorCode::InputPastEnd, Operation::Read, file.Name);
    return *file.Reader;
}

RecordWriter<platform::FileHandle>& RunFiles::WriterOf(FileSlot slot) {
    TextFile& file = OpenSlot(slot);
    if (file.Mode != FileMode::Writing) Raise(ErrorCode::BadFileMode, Operation::Write, file.Name);
    return *file.Writer;
}

void RunFiles::CloseFile(FileSlot slot) {
    if (!ValidSlot(slot) || !Slots[static_cast<std::size_t>(slot)]) return;
    std::unique_ptr<TextFile>& held = Slots[static_cast<std::size_t>(slot)];
    try {
        if (held->Writer)
            held->Writer->Close();
        else
            held->Handle.Close();
    } catch (const Failure& failure) {
        // Only a failed move to the end leaves the file open.
        if (failure.Code() != ErrorCode::BadRecordNumber) held.reset();
        throw;
    }
    held.reset();
}

void RunFiles::CloseAll() {
    // Every file is closed, and written out, even after one of them failed;
    // the first failure is the one raised.
    std::optional<Failure> first;
    for (FileSlot slot = 1; slot <= 255; ++slot) {
        try {
            CloseFile(slot);
        } catch (const Failure& failure) {
            if (!first) first = failure;
        }
    }
    if (first) throw *first;
}

void RunFiles::AbandonAll() noexcept {
    for (auto& file : Slots) {
        if (file) file->Handle.CloseQuietly();
        file.reset();
    }
}

void RunFiles::DiscardDestination() noexcept {
    std::unique_ptr<TextFile>& file = Slots[static_cast<std::size_t>(DestinationSlot)];
    if (file) file->Handle.CloseQuietly();
    file.reset();
}

void RunFiles::OpenSource(const std::string& name, NamePlace* known, SourceWait wait) {
    CloseFile(SourceSlot);
    OpenForReading(SourceSlot, name, known, std::move(wait));
}

void RunFiles::OpenSourceFromInput(const std::string& name, SourceWait wait) {
    CloseFile(SourceSlot);
    OpenStandardInput(SourceSlot, name, std::move(wait));
}

void RunFiles::OpenDestination(const std::string& name, Backslashes backslashes) {
    CloseFile(DestinationSlot);
    const std::optional<platform::FileIdentity> asked = std::exchange(Asked, std::nullopt);
    try {
        OpenForWriting(DestinationSlot, name, backslashes, asked);
    } catch (...) {
        AskedHeld.CloseQuietly();
        throw;
    }
    AskedHeld.CloseQuietly();
}

void RunFiles::OpenDestinationToOutput(const std::string& name) {
    CloseFile(DestinationSlot);
    Asked.reset();
    AskedHeld.CloseQuietly();
    OpenStandardOutput(DestinationSlot, name);
}

const platform::FileHandle& RunFiles::DestinationHandle() const {
    const TextFile* file = At(DestinationSlot);
    if (file == nullptr) Raise(ErrorCode::BadFileNameOrNumber);
    return file->Handle;
}

LookOutcome RunFiles::LookAtDestination(const std::string& name, Backslashes backslashes, NamePlace* found,
                                        NamePlace* known) {
    LookOutcome look = LookForReading(DestinationSlot, name, backslashes, found, known);
    // Two readers of one file are allowed, but the destination is no
    // reader: the source under another name is refused before anyone is
    // asked (the opening compares again what it opened).
    const TextFile* source = At(SourceSlot);
    const bool same = source != nullptr && !source->Handle.IsDevice() &&
                      ((LookedAt() != nullptr && LookedAt()->Identity().SameFile(source->Handle.Identity())) ||
                       (found != nullptr && platform::Found(*found) && !found->Status.Device &&
                        found->Status.Identity == source->Handle.Identity()));
    if (!look.Failed && same) {
        DropLook();
        look.Failed =
            Failure(ErrorCode::FileAlreadyOpen, Operation::OpenForWriting, name).Because(Refusal::SameFile).Against(
                source->Name);
    }
    return look;
}

const platform::FileHandle* RunFiles::LookedAt() const {
    const TextFile* file = At(DestinationSlot);
    return file != nullptr ? &file->Handle : nullptr;
}

void RunFiles::KeepAsked(const std::optional<platform::FileIdentity>& found, bool question) {
    AskedByQuestion = question;
    std::unique_ptr<TextFile>& looked = Slots[static_cast<std::size_t>(DestinationSlot)];
    if (looked) {
        // The handle the look opened is the file asked about; its reader
        // goes with the slot.
        Asked = looked->Handle.Identity();
        AskedHeld = std::move(looked->Handle);
        looked.reset();
    } else {
        Asked = found;
        AskedHeld.CloseQuietly();
    }
}

}  // namespace peldra
