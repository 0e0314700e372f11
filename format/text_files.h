// The text files of a run, known by slot numbers 1 to 255, in one owned
// table: the source in slot 1, the destination in slot 2.
//
// 1. A slot is free or holds one open file, opened for reading or for
//    writing. A failed opening leaves it free.
// 2. A slot open for reading is read through its reader (ReaderOf), one
//    open for writing written through its writer (WriterOf). Asked the
//    other way round, ReaderOf raises 62 and WriterOf 54; on a free slot or
//    one outside 1 to 255, both raise 52.
// 3. CloseFile writes out what is held and frees the slot, also when the
//    closing fails; only a failed move to the end (63) leaves it open.
//    Closing a free slot does nothing.
// 4. A write-out that ran out of room closes the file before 61 is raised;
//    its slot stays taken until CloseFile, which then only frees it.
// 5. Closing all files tries every one of them, even after one failed.
// 6. A look at a file before the run (the destination probe) finds a name
//    that is not there in any letter case without raising anything; the
//    directory it looked in is kept for an opening for writing of that
//    name that follows at once, which then creates the file without
//    listing the directory again. A file of that name that has come
//    meanwhile is refused (70), never overwritten unasked. Any other
//    opening for writing drops what was kept.
// 7. An opening for writing compares what it opened before anything of it
//    can change (the emptying waits for the first write-out): a file open
//    for reading in another slot, seen through the same device and inode
//    or through a stacked mount, is refused (55); where the question asked
//    about a file, anything else under the name is refused (70). A refused
//    opening leaves its slot free and the file as it was.
// 8. Standard input and output can be a slot's file. The slot is checked
//    as for any opening (52, 55), and standard output is compared with the
//    files open for reading as in rule 7; it is never emptied.
// 9. The probe of the destination looks at it in the destination's slot
//    and hands over what it learned here, and nowhere else: after a yes
//    (or for a FIFO, which needs no question) the file asked about, by the
//    handle the look opened, which is held until the opening for writing
//    has compared the two (rule 7), or by the identity the lookup found.
//    The opening for writing of the destination lets it go, and so does a
//    probe that ends without a yes.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "format/file_names.h"
#include "format/line_reader.h"
#include "format/record_writer.h"
#include "format/source_bytes.h"
#include "platform/file.h"

namespace peldra {

struct TextFile {
    FileMode Mode = FileMode::Reading;
    std::string Name;  // as the caller gave it
    platform::FileHandle Handle;
    // Open for reading: the handle's bytes, with the run's wait, and the
    // lines read from them.
    std::optional<SourceBytes> Bytes;
    std::optional<LineReader<SourceBytes>> Reader;
    std::optional<RecordWriter<platform::FileHandle>> Writer;
};

// What a look at a file found: a failure, none when it found nothing
// wrong; and whether it is a FIFO or a socket.
struct LookOutcome {
    std::optional<Failure> Failed;
    bool Stream = false;
};

class RunFiles {
public:
    // The slots of the run's own two files, the numbers it names them by.
    static constexpr FileSlot SourceSlot = 1;
    static constexpr FileSlot DestinationSlot = 2;

    RunFiles();
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;
    ~RunFiles();

    // Files opened for reading from here on read LF as a line end too.
    void ReadLineFeedsAsLineEnds(bool line_feed_ends) { LineFeedEnds = line_feed_ends; }

    // The source, by its name or as standard input (rule 8). `known`, where
    // given, is where a lookup of `name` led, used instead of another
    // lookup; `wait` is what a read does while the source, a device, has no
    // bytes yet.
    void OpenSource(const std::string& name, NamePlace* known, SourceWait wait);
    void OpenSourceFromInput(const std::string& name, SourceWait wait);
    // The destination, by its name, compared with what the probe handed
    // over (rules 7 and 9), or as standard output.
    void OpenDestination(const std::string& name, Backslashes backslashes);
    void OpenDestinationToOutput(const std::string& name);
    LineReader<SourceBytes>& Source() { return ReaderOf(SourceSlot); }
    bool SourceOpen() const { return At(SourceSlot) != nullptr; }
    // The source's identity; none while it is not open.
    std::optional<platform::FileIdentity> SourceIdentity() const {
        const TextFile* file = At(SourceSlot);
        return file != nullptr ? std::optional(file->Handle.Identity()) : std::nullopt;
    }
    RecordWriter<platform::FileHandle>& Destination() { return WriterOf(DestinationSlot); }
    const platform::FileHandle& DestinationHandle() const;
    void CloseDestination() { CloseFile(DestinationSlot); }
    // A run that failed: the destination is closed without writing anything
    // out and not kept (platform/file.h, rule 13), so an old file stays as
    // it was and a new one goes.
    void DiscardDestination() noexcept;

    // The probe (rule 9): a look at the destination, in its slot; the
    // handle the look opened, none where it opened none; what the probe
    // learned, handed over; or the look given up.
    LookOutcome LookAtDestination(const std::string& name, Backslashes backslashes, NamePlace* found,
                                  NamePlace* known);
    const platform::FileHandle* LookedAt() const;
    // The look found the destination missing in the system's directory of
    // devices, or one below it.
    bool MissingAmongDevices() const { return Absent && Absent->Place.Directory.UnderDevices(); }
    // ... and the directory it would be made in takes a new file.
    std::error_code MissingMakeRefusal() const { return Absent ? Absent->Place.Directory.WriteRefusal(".") : std::error_code(); }
    // `question`: a question asked about the file (else it was only looked
    // at), for the cause of a refusal.
    void KeepAsked(const std::optional<platform::FileIdentity>& found, bool question = true);
    void DropLook() { CloseFile(DestinationSlot); }

    // Any slot, as the rules above say. `known`, where given, is where a
    // lookup of `name` led moments ago.
    void OpenForReading(FileSlot slot, const std::string& name, NamePlace* known = nullptr, SourceWait wait = {});
    // As OpenForReading, for a look at a file that reads nothing from it:
    // only a regular file is opened (a device, a FIFO or a device name is
    // only looked at, and the slot stays free), and a failure is returned
    // rather than raised (53, without raising anything, for a name that is
    // not there in any letter case; rule 6). `found`, where given, receives
    // where the name led (nothing for a device name).
    LookOutcome LookForReading(FileSlot slot, const std::string& name,
                               Backslashes backslashes = Backslashes::MaySeparate, NamePlace* found = nullptr,
                               NamePlace* known = nullptr);
    void OpenStandardInput(FileSlot slot, const std::string& name, SourceWait wait = {});
    void OpenStandardOutput(FileSlot slot, const std::string& name);
    // `asked`: the file the question asked about (rule 7); none where there
    // was no question about a file.
    void OpenForWriting(FileSlot slot, const std::string& name, Backslashes backslashes = Backslashes::MaySeparate,
                        const std::optional<platform::FileIdentity>& asked = std::nullopt);
    void CloseFile(FileSlot slot);
    // The reader of a slot open for reading and the writer of one open for
    // writing (rule 2), for a loop that finds its files once. A failure of
    // the writer may leave its file closed in its slot (rule 4).
    LineReader<SourceBytes>& ReaderOf(FileSlot slot);
    RecordWriter<platform::FileHandle>& WriterOf(FileSlot slot);
    // CloseFile for every slot in use; every one is tried, and the first
    // failure is raised after all.
    void CloseAll();
    // Closes every file still open without writing anything out or raising:
    // for the report of a failure that no handler caught.
    void AbandonAll() noexcept;
    // The file open in `slot`; none for a free slot or one outside 1 to 255.
    const TextFile* At(FileSlot slot) const;

private:
    // A name that a look found missing in every letter case, and where.
    struct AbsentName {
        std::string Name;
        NamePlace Place;
    };
    CheckedName CheckOpening(FileSlot slot, const std::string& name, FileMode mode, NamePlace* known = nullptr,
                             Backslashes backslashes = Backslashes::MaySeparate,
                             LastPart last = LastPart::AnyCase) const;
    void CheckSlot(FileSlot slot, Operation call, const std::string& name) const;
    void SameFileTest(const NamePlace& place, FileMode mode, Operation operation, const std::string& name) const;
    void CompareOpened(platform::FileHandle& opened, const std::string& name,
                       const std::optional<platform::FileIdentity>& asked) const;
    void Install(FileSlot slot, const std::string& name, FileMode mode, platform::FileHandle handle,
                 SourceWait wait = {});
    void Open(FileSlot slot, const std::string& name, FileMode mode, Backslashes backslashes,
              const std::optional<platform::FileIdentity>& asked, NamePlace* known, SourceWait wait);
    TextFile& OpenSlot(FileSlot slot);
    unsigned NewFileBits() const;

    std::array<std::unique_ptr<TextFile>, 256> Slots;
    std::optional<AbsentName> Absent;
    bool LineFeedEnds = false;
    // What the probe handed over (rule 9).
    std::optional<platform::FileIdentity> Asked;
    platform::FileHandle AskedHeld;
    bool AskedByQuestion = true;
};

}  // namespace peldra
