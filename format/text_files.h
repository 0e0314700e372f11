// The two text files of a run, known by slot numbers 1 to 255.
//
// 1. A slot is free or holds one open file, opened for reading or for
//    writing. A failed opening leaves it free.
// 2. ReadLine and AtEnd read a file open for reading, WriteRecord writes one
//    open for writing; used the other way round they raise 54 (62 for
//    ReadLine), and on a free slot or one outside 1 to 255, 52.
// 3. CloseFile writes out what is held and frees the slot, also when the
//    closing fails; only a failed move to the end (63) leaves it open.
//    Closing a free slot does nothing.
// 4. A write-out that ran out of room frees the slot before 61 is raised.
// 5. Closing all files tries every one of them, even after one failed.
// 6. A look at a file before the run (the destination probe) finds a name
//    that is not there in any letter case without raising anything; the
//    directory it looked in is kept for an opening for writing of that
//    name that follows at once, which then creates the file without
//    listing the directory again. A file of that name that has come
//    meanwhile is refused (70), never overwritten unasked. Any other
//    opening for writing drops what was kept.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "format/file_names.h"
#include "format/line_reader.h"
#include "format/record_writer.h"
#include "platform/file.h"

namespace peldra {

struct TextFile {
    FileSlot slot = 0;
    FileMode mode = FileMode::Reading;
    std::string name;       // as the caller gave it
    std::string full_name;  // formed as text, for display only
    platform::FileHandle handle;
    std::optional<LineReader<platform::FileHandle>> reader;
    std::optional<RecordWriter<platform::FileHandle>> writer;
};

// A name that a look found missing in every letter case, and where.
struct AbsentName {
    std::string name;
    NamePlace place;
};

struct FileTable {
    std::array<std::unique_ptr<TextFile>, 256> slots;
    std::optional<AbsentName> absent;
    // Files opened for reading from here on read LF as a line end too.
    bool line_feed_ends = false;
};

void OpenForReading(FileTable& files, FileSlot slot, const std::string& name);
// As OpenForReading, for a look at a file that reads nothing from it: a
// FIFO is opened without waiting for its writer, and a failure is returned
// rather than raised (53, without raising anything, for a name that is not
// there in any letter case; rule 6). None when the file is open.
std::optional<Failure> LookForReading(FileTable& files, FileSlot slot, const std::string& name,
                                      Backslashes backslashes = Backslashes::MaySeparate);
void OpenForWriting(FileTable& files, FileSlot slot, const std::string& name,
                    Backslashes backslashes = Backslashes::MaySeparate);
// The next line; valid until the next ReadLine or AtEnd on the slot, or its
// closing.
std::string_view ReadLine(FileTable& files, FileSlot slot);
bool AtEnd(FileTable& files, FileSlot slot);
void WriteRecord(FileTable& files, FileSlot slot, std::string_view text);
void CloseFile(FileTable& files, FileSlot slot);
// The reader of a slot open for reading and the writer of one open for
// writing, for a loop that finds its files once; they raise as ReadLine and
// WriteRecord would on a slot that is free or open the other way. A failure
// of the writer may leave its file closed in its slot; CloseFile then only
// frees the slot.
LineReader<platform::FileHandle>& ReaderOf(FileTable& files, FileSlot slot);
RecordWriter<platform::FileHandle>& WriterOf(FileTable& files, FileSlot slot);
// CloseFile for every slot in use; every one is tried, and the first
// failure is raised after all.
void CloseAllFiles(FileTable& files);
// Closes every file still open without writing anything out or raising: for
// the report of a failure that no handler caught, after CloseAllFiles has
// tried them all or before anything was written.
void AbandonAllFiles(FileTable& files) noexcept;

}  // namespace peldra
