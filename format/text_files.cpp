#include "format/text_files.h"

#include <system_error>
#include <new>
#include <optional>
#include <utility>

#include "format/file_names.h"

namespace peldra {

namespace {

TextFile& OpenSlot(FileTable& files, FileSlot slot) {
    if (slot < 1 || slot > 255 || !files.Slots[slot]) Raise(ErrorCode::BadFileNameOrNumber);
    return *files.Slots[slot];
}

// The checks of a slot that every opening makes first (52, 55).
void CheckSlot(const FileTable& files, FileSlot slot, Operation call, const std::string& name) {
    if (slot < 1 || slot > 255) Raise(ErrorCode::BadFileNameOrNumber, call, name);
    if (files.Slots[static_cast<std::size_t>(slot)]) Raise(ErrorCode::FileAlreadyOpen, call, name);
}

platform::FileHandle OpenFile(const CheckedName& checked, const std::string& name, FileMode mode, bool wait) {
    if (checked.FoundDevice)
        return platform::FileHandle::OpenDevice(checked.FoundDevice->Unit, mode == FileMode::Writing, name);
    const NamePlace& place = checked.Place;
    if (place.PathError) {
        const Operation call = mode == FileMode::Reading ? Operation::OpenForReading : Operation::OpenForWriting;
        const ErrorCode code = place.PathError == std::errc::no_such_file_or_directory
                                   ? ErrorCode::PathNotFound
                                   : platform::CodeForError(place.PathError, call, false);
        RaiseFromSystem(code, call, name, place.PathError);
    }
    if (mode == FileMode::Reading) return platform::FileHandle::OpenForReading(place.Directory, place.Last, name, wait);
    return platform::FileHandle::OpenForWriting(place.Directory, place.Last, name);
}

void Install(FileTable& files, FileSlot slot, const std::string& name, FileMode mode, platform::FileHandle handle,
             SourceWait wait = {}) {
    auto file = std::make_unique<TextFile>();
    file->Mode = mode;
    file->Name = name;
    file->Handle = std::move(handle);
    // A terminal that is a file of the run takes every byte as it is.
    file->Handle.SwitchTerminalToRaw();
    if (mode == FileMode::Reading) {
        file->Bytes.emplace(file->Handle, std::move(wait));
        file->Reader.emplace(*file->Bytes, file->Handle.IsDevice(), files.LineFeedEnds, name);
    } else {
        const DestinationKind kind = !file->Handle.IsDevice() ? DestinationKind::DiskFile
                                     : file->Handle.IsStream() ? DestinationKind::Stream
                                                               : DestinationKind::Device;
        file->Writer.emplace(file->Handle, kind, name);
    }
    files.Slots[slot] = std::move(file);
}

// Rule 7, on the descriptor just opened for writing: the names were tested
// before, but what they name may have changed since.
void CompareOpened(const FileTable& files, platform::FileHandle& opened, const std::string& name,
                   const std::optional<platform::FileIdentity>& asked) {
    for (const auto& file : files.Slots) {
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
        Refuse(ErrorCode::PermissionDenied, Refusal::Changed, Operation::OpenForWriting, name);
    }
}

void Open(FileTable& files, FileSlot slot, const std::string& name, FileMode mode,
          Backslashes backslashes = Backslashes::MaySeparate,
          const std::optional<platform::FileIdentity>& asked = std::nullopt, NamePlace* known = nullptr,
          SourceWait wait = {}) {
    if (mode == FileMode::Writing) {
        std::optional<AbsentName> absent = std::exchange(files.Absent, std::nullopt);
        if (absent && absent->Name == name) {
            // Created new: a file of that name that has come since the look
            // is refused, never overwritten unasked.
            CheckedName checked = CheckOpening(files, slot, name, mode, &absent->Place);
            platform::FileHandle created =
                platform::FileHandle::CreateNew(checked.Place.Directory, checked.Place.Last, name);
            CompareOpened(files, created, name, std::nullopt);
            Install(files, slot, name, mode, std::move(created));
            return;
        }
    }
    const CheckedName checked = CheckOpening(files, slot, name, mode, known, backslashes);
    platform::FileHandle opened = OpenFile(checked, name, mode, true);
    if (mode == FileMode::Writing && !checked.FoundDevice) CompareOpened(files, opened, name, asked);
    Install(files, slot, name, mode, std::move(opened), std::move(wait));
}

}  // namespace

void OpenForReading(FileTable& files, FileSlot slot, const std::string& name, NamePlace* known, SourceWait wait) {
    Open(files, slot, name, FileMode::Reading, Backslashes::MaySeparate, std::nullopt, known, std::move(wait));
}

LookOutcome LookForReading(FileTable& files, FileSlot slot, const std::string& name, Backslashes backslashes,
                           NamePlace* found, NamePlace* known) {
    files.Absent.reset();
    CheckedName checked;
    std::optional<Failure> failed;
    try {
        checked = CheckOpening(files, slot, name, FileMode::Reading, known, backslashes);
        if (!checked.FoundDevice && Missing(checked.Place)) {
            files.Absent = AbsentName{name, std::move(checked.Place)};
            return {Failure(ErrorCode::FileNotFound, Operation::OpenForReading, name)
                        .WithError(std::make_error_code(std::errc::no_such_file_or_directory))};
        }
        // Only a regular file is opened: a terminal or a serial line opened
        // here would change its settings or its modem lines before anyone
        // was asked. The lookup has already looked at everything else.
        if (!checked.FoundDevice && !(!checked.Place.PathError && checked.Place.Status.Device))
            Install(files, slot, name, FileMode::Reading, OpenFile(checked, name, FileMode::Reading, false));
    } catch (const Failure& failure) {
        failed = failure;
    }
    const bool stream = !checked.FoundDevice && !checked.Place.PathError && checked.Place.Status.Stream;
    if (found != nullptr && !checked.FoundDevice) *found = std::move(checked.Place);
    return {failed, stream};
}

void OpenStandardInput(FileTable& files, FileSlot slot, const std::string& name, SourceWait wait) {
    CheckSlot(files, slot, Operation::OpenForReading, name);
    Install(files, slot, name, FileMode::Reading, platform::FileHandle::StandardInput(name), std::move(wait));
}

void OpenStandardOutput(FileTable& files, FileSlot slot, const std::string& name) {
    files.Absent.reset();
    CheckSlot(files, slot, Operation::OpenForWriting, name);
    platform::FileHandle opened = platform::FileHandle::StandardOutput(name);
    CompareOpened(files, opened, name, std::nullopt);
    Install(files, slot, name, FileMode::Writing, std::move(opened));
}

void OpenForWriting(FileTable& files, FileSlot slot, const std::string& name, Backslashes backslashes,
                    const std::optional<platform::FileIdentity>& asked) {
    Open(files, slot, name, FileMode::Writing, backslashes, asked);
}

LineReader<SourceBytes>& ReaderOf(FileTable& files, FileSlot slot) {
    TextFile& file = OpenSlot(files, slot);
    if (file.Mode != FileMode::Reading) Raise(ErrorCode::InputPastEnd, Operation::Read, file.Name);
    return *file.Reader;
}

RecordWriter<platform::FileHandle>& WriterOf(FileTable& files, FileSlot slot) {
    TextFile& file = OpenSlot(files, slot);
    if (file.Mode != FileMode::Writing) Raise(ErrorCode::BadFileMode, Operation::Write, file.Name);
    return *file.Writer;
}

void CloseFile(FileTable& files, FileSlot slot) {
    if (slot < 1 || slot > 255 || !files.Slots[slot]) return;
    TextFile& file = *files.Slots[slot];
    try {
        if (file.Writer)
            file.Writer->Close();
        else
            file.Handle.Close();
    } catch (const Failure& failure) {
        // Only a failed move to the end leaves the file open.
        if (failure.Code() != ErrorCode::BadRecordNumber) files.Slots[slot].reset();
        throw;
    }
    files.Slots[slot].reset();
}

void CloseAllFiles(FileTable& files) {
    // Every file is closed, and written out, even after one of them failed;
    // the first failure is the one raised.
    std::optional<Failure> first;
    for (FileSlot slot = 1; slot <= 255; ++slot) {
        try {
            CloseFile(files, slot);
        } catch (const Failure& failure) {
            if (!first) first = failure;
        }
    }
    if (first) throw *first;
}

void AbandonAllFiles(FileTable& files) noexcept {
    for (auto& file : files.Slots) {
        if (file) file->Handle.CloseQuietly();
        file.reset();
    }
}

}  // namespace peldra
