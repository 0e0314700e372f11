#include "format/text_files.h"

#include <new>
#include <optional>

#include "format/file_names.h"

namespace peldra {

namespace {

TextFile& OpenSlot(FileTable& files, FileSlot slot) {
    if (slot < 1 || slot > 255 || !files.slots[slot]) Raise(ErrorCode::BadFileNameOrNumber);
    return *files.slots[slot];
}

// Runs a transfer on a file and frees its slot when the transfer closed it.
template <class Transfer>
auto Guarded(FileTable& files, TextFile& file, Transfer&& transfer) {
    try {
        return transfer();
    } catch (Failure& failure) {
        const std::string name = file.name;
        if (file.writer && file.writer->Closed()) files.slots[file.slot].reset();
        throw Failure(failure.Code(), failure.Operation(), name);
    }
}

void Open(FileTable& files, FileSlot slot, const std::string& name, FileMode mode, bool wait = true) {
    const FullName full = CheckAndComplete(files, slot, name, mode);
    auto file = std::make_unique<TextFile>();
    file->slot = slot;
    file->mode = mode;
    file->name = name;
    file->full_name = full.path;
    if (full.device)
        file->handle = platform::FileHandle::OpenDevice(full.path, mode == FileMode::Writing, name);
    else if (mode == FileMode::Reading)
        file->handle = platform::FileHandle::OpenForReading(full.path, name, wait);
    else
        file->handle = platform::FileHandle::OpenForWriting(full.path, name);
    if (mode == FileMode::Reading)
        file->reader.emplace(file->handle, file->handle.IsDevice());
    else
        file->writer.emplace(file->handle, file->handle.IsDevice());
    files.slots[slot] = std::move(file);
}

}  // namespace

void OpenForReading(FileTable& files, FileSlot slot, const std::string& name) {
    Open(files, slot, name, FileMode::Reading);
}

void OpenForReadingAtOnce(FileTable& files, FileSlot slot, const std::string& name) {
    Open(files, slot, name, FileMode::Reading, false);
}

void OpenForWriting(FileTable& files, FileSlot slot, const std::string& name) {
    Open(files, slot, name, FileMode::Writing);
}

std::string_view ReadLine(FileTable& files, FileSlot slot) {
    TextFile& file = OpenSlot(files, slot);
    if (file.mode != FileMode::Reading) Raise(ErrorCode::InputPastEnd, "reading", file.name);
    return Guarded(files, file, [&] { return file.reader->ReadLine(); });
}

bool AtEnd(FileTable& files, FileSlot slot) {
    TextFile& file = OpenSlot(files, slot);
    if (file.mode != FileMode::Reading) Raise(ErrorCode::BadFileMode, "reading", file.name);
    return Guarded(files, file, [&] { return file.reader->AtEnd(); });
}

void WriteRecord(FileTable& files, FileSlot slot, std::string_view text) {
    TextFile& file = OpenSlot(files, slot);
    if (file.mode != FileMode::Writing) Raise(ErrorCode::BadFileMode, "writing", file.name);
    Guarded(files, file, [&] { file.writer->WriteRecord(text); });
}

void CloseFile(FileTable& files, FileSlot slot) {
    if (slot < 1 || slot > 255 || !files.slots[slot]) return;
    TextFile& file = *files.slots[slot];
    const std::string name = file.name;
    try {
        if (file.writer)
            file.writer->Close();
        else
            file.handle.Close();
    } catch (const Failure& failure) {
        // Only a failed move to the end leaves the file open.
        if (failure.Code() != ErrorCode::BadRecordNumber) files.slots[slot].reset();
        throw Failure(failure.Code(), failure.Operation(), name);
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
