#include "format/text_files.h"

#include <cerrno>
#include <new>
#include <optional>
#include <utility>

#include "format/file_names.h"

namespace peldra {

namespace {

TextFile& OpenSlot(FileTable& files, FileSlot slot) {
    if (slot < 1 || slot > 255 || !files.slots[slot]) Raise(ErrorCode::BadFileNameOrNumber);
    return *files.slots[slot];
}

platform::FileHandle OpenFile(const CheckedName& checked, const std::string& name, FileMode mode, bool wait) {
    if (checked.device)
        return platform::FileHandle::OpenDevice(std::string(checked.device->path), mode == FileMode::Writing, name);
    const NamePlace& place = checked.place;
    if (place.path_error != 0) {
        const FileCall call = mode == FileMode::Reading ? FileCall::OpenForReading : FileCall::OpenForWriting;
        const ErrorCode code = place.path_error == ENOENT ? ErrorCode::PathNotFound
                                                           : platform::CodeForErrno(place.path_error, call, false);
        RaiseFromSystem(code, call, name, place.path_error);
    }
    if (mode == FileMode::Reading) return platform::FileHandle::OpenForReading(place.directory, place.last, name, wait);
    return platform::FileHandle::OpenForWriting(place.directory, place.last, name);
}

void Install(FileTable& files, FileSlot slot, const std::string& name, FileMode mode, platform::FileHandle handle) {
    auto file = std::make_unique<TextFile>();
    file->mode = mode;
    file->name = name;
    file->handle = std::move(handle);
    // A terminal that is a file of the run takes every byte as it is.
    file->handle.SwitchTerminalToRaw();
    if (mode == FileMode::Reading) {
        file->reader.emplace(file->handle, file->handle.IsDevice(), files.line_feed_ends, name);
    } else {
        const DestinationKind kind = !file->handle.IsDevice() ? DestinationKind::DiskFile
                                     : file->handle.IsStream() ? DestinationKind::Stream
                                                               : DestinationKind::Device;
        file->writer.emplace(file->handle, kind, name);
    }
    files.slots[slot] = std::move(file);
}

void Open(FileTable& files, FileSlot slot, const std::string& name, FileMode mode,
          Backslashes backslashes = Backslashes::MaySeparate) {
    if (mode == FileMode::Writing) {
        std::optional<AbsentName> absent = std::exchange(files.absent, std::nullopt);
        if (absent && absent->name == name) {
            // Created new: a file of that name that has come since the look
            // is refused, never overwritten unasked.
            CheckedName checked = CheckOpening(files, slot, name, mode, &absent->place);
            Install(files, slot, name, mode,
                    platform::FileHandle::CreateNew(checked.place.directory, checked.place.last, name));
            return;
        }
    }
    const CheckedName checked = CheckOpening(files, slot, name, mode, nullptr, backslashes);
    Install(files, slot, name, mode, OpenFile(checked, name, mode, true));
}

}  // namespace

void OpenForReading(FileTable& files, FileSlot slot, const std::string& name) {
    Open(files, slot, name, FileMode::Reading);
}

std::optional<Failure> LookForReading(FileTable& files, FileSlot slot, const std::string& name,
                                      Backslashes backslashes) {
    files.absent.reset();
    try {
        CheckedName checked = CheckOpening(files, slot, name, FileMode::Reading, nullptr, backslashes);
        if (!checked.device && Missing(checked.place)) {
            files.absent = AbsentName{name, std::move(checked.place)};
            return Failure(ErrorCode::FileNotFound, FileCall::OpenForReading, name).WithError(ENOENT);
        }
        // Only a regular file is opened: a terminal or a serial line opened
        // here would change its settings or its modem lines before anyone
        // was asked. The lookup has already looked at everything else.
        if (checked.device || (checked.place.path_error == 0 && checked.place.status.Device)) return std::nullopt;
        Install(files, slot, name, FileMode::Reading, OpenFile(checked, name, FileMode::Reading, false));
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

void OpenForWriting(FileTable& files, FileSlot slot, const std::string& name, Backslashes backslashes) {
    Open(files, slot, name, FileMode::Writing, backslashes);
}

LineReader<platform::FileHandle>& ReaderOf(FileTable& files, FileSlot slot) {
    TextFile& file = OpenSlot(files, slot);
    if (file.mode != FileMode::Reading) Raise(ErrorCode::InputPastEnd, FileCall::Read, file.name);
    return *file.reader;
}

RecordWriter<platform::FileHandle>& WriterOf(FileTable& files, FileSlot slot) {
    TextFile& file = OpenSlot(files, slot);
    if (file.mode != FileMode::Writing) Raise(ErrorCode::BadFileMode, FileCall::Write, file.name);
    return *file.writer;
}

void CloseFile(FileTable& files, FileSlot slot) {
    if (slot < 1 || slot > 255 || !files.slots[slot]) return;
    TextFile& file = *files.slots[slot];
    try {
        if (file.writer)
            file.writer->Close();
        else
            file.handle.Close();
    } catch (const Failure& failure) {
        // Only a failed move to the end leaves the file open.
        if (failure.Code() != ErrorCode::BadRecordNumber) files.slots[slot].reset();
        throw;
    }
    files.slots[slot].reset();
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
    for (auto& file : files.slots) {
        if (file) file->handle.CloseQuietly();
        file.reset();
    }
}

}  // namespace peldra
