// The file system, as the text files need it.
//
// 1. A file is opened for reading only or for writing only; opening for
//    writing creates a missing file and never shortens an existing one.
//    A file is only ever created as a new one, so no link is followed to
//    create it: a name that is a link to nothing is refused (70), and so
//    is a file that came under the name after it was found missing.
// 2. Anything that is not a regular file (a terminal, a FIFO, the null
//    device) is a device; a directory is refused.
// 3. Every failed call raises the code that stands for its system error,
//    mapped at one place (CodeForError), with the error itself for the
//    report; a call that a signal interrupted is made again.
// 4. A write reports how many bytes the system stored; running out of room
//    (no space, a quota, a file-size limit, or a write that stores
//    nothing) makes it come back short rather than raise, so the caller
//    can tell a full disk; the reason stays at hand (ShortWriteError).
// 5. A device opened by its device name is never created: a missing one is
//    a unit that is not there (68). It is opened without waiting for a
//    serial line's carrier.
// 6. Opening changes no terminal's settings. A terminal that its opener
//    switches to raw transfer (SwitchTerminalToRaw), however it was named,
//    has its settings saved first and given back when it is closed (Close,
//    CloseQuietly, or the handle going away), and is switched again after
//    a stop gave it back; a terminal that cannot be switched is a failure.
//    It is written in the foreground only. Read from, it delivers every
//    byte as typed: no line editing, no echo, no signal keys, CR stays CR;
//    its end-of-data key ends the data, as nothing else would. Written to,
//    its output processing is off, so bytes go out as given (each record
//    carries its own CR LF); its input settings are left alone.
// 7. A name is handed to the system as it stands, looked up in a directory
//    handle: the system follows links and takes "." and ".." as it does for
//    every program. No name needs the current directory's path: a relative
//    one is looked up in the current directory itself, at any depth.
// 8. A regular file open for writing is locked for this process alone
//    (exclusive, without waiting) before a byte of it changes, until it is
//    closed; a lock that another holds is a sharing conflict (70). Devices
//    are not locked.
// 9. A directory opened for reading is refused as a read fails on one (75).
// 10. A regular file that holds bytes when it is opened for reading is read
//    up to the size it had then and no further, so a file that grows while
//    it is read (the run's own output among them) cannot keep the run
//    going. An empty one (as /proc files report) is read to its end, as
//    are pipes and devices.
// 11. Opening for writing follows no link that another user left in a
//    shared directory: where the name's last part is a symbolic link in a
//    world-writable sticky directory and the link's owner is neither the
//    directory's owner nor the effective user, it is refused (70), whatever
//    the system's own protection is set to.
// 12. Standard input and output can be taken as files of the run: the
//    handle shares the open file that the shell set up, and never empties,
//    moves or locks it, so ">> out" appends and "> out" was emptied by
//    the shell alone.
// 13. A file opened for writing is kept only where Keep is called before it
//    is closed. Where the system can (Linux), an existing regular file is
//    written into a new file beside it that takes its place at a kept
//    closing and is dropped otherwise, so a closing without Keep leaves
//    the old file as it was; where the new file could not keep what the old
//    one had, it is written in place (platform/posix/replacement.h). A file
//    that the opening made is removed at a closing without Keep, on every
//    system. Elsewhere (Windows) an existing file is written in place.
//
// System errors travel as std::error_code; what the system's own text says
// of one is its message().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/common.h"
#include "platform/raise.h"

namespace peldra::platform {

ErrorCode CodeForError(std::error_code error, Operation call, bool device);
// The code of a failed `call` whose system error has none of its own: the
// one that stands for what the call was doing. Every system's map ends here.
inline ErrorCode CodeWhereUnmapped(Operation call) {
    switch (call) {
    case Operation::OpenForReading: return ErrorCode::FileNotFound;
    case Operation::OpenForWriting: return ErrorCode::TooManyFiles;
    case Operation::Seek: return ErrorCode::BadRecordNumber;
    default: return ErrorCode::PathFileAccessError;
    }
}

// Which file a name or a descriptor stands for, as a value. Two names of
// one existing file have identities that are equal (==). A stacked mount
// (an overlay) may show one file under two devices; StackedViewOf tells
// that as far as the system lets it be seen.
class FileIdentity {
public:
    FileIdentity() = default;
    // Device and inode numbers as the system gives them; the size, the
    // modification and change times (ns) and whether the file was seen
    // through a stacked mount only take part in StackedViewOf.
    static FileIdentity Of(std::uint64_t device, std::uint64_t inode, std::int64_t size = 0,
                           std::int64_t modified_ns = 0, std::int64_t changed_ns = 0, bool stacked = false);

    bool operator==(const FileIdentity& other) const { return Device == other.Device && Inode == other.Inode; }
    // The devices differ, but the inode number, the size and the
    // modification time to the nanosecond agree: what an overlay that maps
    // no inode numbers shows of one file seen through it and beside it. Or,
    // where either was seen through an overlay, the size and the
    // modification and change times to the nanosecond agree, whatever the
    // inode numbers: a file copied up from the lower layer keeps the lower
    // file's inode number in the overlay's view. A best effort: what a
    // stacked mount hides, it hides.
    bool StackedViewOf(const FileIdentity& other) const;
    // Either of the two: the same file, or one seen through a stacked mount.
    bool SameFile(const FileIdentity& other) const { return *this == other || StackedViewOf(other); }

private:
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;
    bool Stacked = false;
};

// What the system holds for an open directory or file; each system has its
// own.
struct NativeDirectory;
struct NativeFile;
// What a file handle holds, freed by its system (the handle's own members
// are every system's).
struct NativeFileDelete {
    void operator()(NativeFile* file) const noexcept;
};
using NativeFilePointer = std::unique_ptr<NativeFile, NativeFileDelete>;

// A directory that names are looked up in: the current directory (the
// default), or one held open by a walk over a name's parts. Only the
// directory's identity is held, never a listing of it.
class DirectoryHandle {
public:
    DirectoryHandle() noexcept;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    DirectoryHandle(DirectoryHandle&& other) noexcept;
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
    ~DirectoryHandle();

    // The root directory; none, with `error` set, when it cannot be opened.
    static std::optional<DirectoryHandle> Root(std::error_code& error);
    // The directory that `part` names in this one, links followed and ".."
    // taken as the system takes it; none, with `error` set, when it cannot
    // be entered.
    std::optional<DirectoryHandle> Enter(const std::string& part, std::error_code& error) const;
    // What `name` names in this directory, its last link followed.
    struct Status {
        std::error_code Error;  // none: it is there
        bool Dangling = false;  // not there, but a link of that name is
        bool Device = false;    // anything but a regular file or a directory
        bool Stream = false;    // a FIFO or a socket (also a device)
        FileIdentity Identity;
    };
    Status Look(const std::string& name) const;
    // Why the effective user may not write `name` in this directory ("."
    // for the directory itself), as far as the system tells before trying;
    // none where it may.
    std::error_code WriteRefusal(const std::string& name) const;
    // Whether `name` ends in a link that rule 11 does not follow.
    bool PlantedLink(const std::string& name) const;
    // Where `name`'s last part is a symbolic link to an existing file, the
    // full path of that file, every link resolved; none otherwise.
    std::optional<std::string> LinkTarget(const std::string& name) const;
    // Whether this is the system's directory of devices (/dev) or one below
    // it, where no program makes a file: a name missing there is a device
    // not plugged in. False where the system has none.
    bool UnderDevices() const;
    // The names in this directory, without "." and ".."; empty when it
    // cannot be read. Read once, and not kept.
    std::vector<std::string> Entries() const;

    // None for the current directory.
    const NativeDirectory* Native() const { return Held.get(); }
    explicit DirectoryHandle(std::unique_ptr<NativeDirectory> held);

private:
    std::unique_ptr<NativeDirectory> Held;
};

// The units a device name can name.
enum class DeviceUnit { Terminal, Serial1, Serial2, Printer1, Printer2, Printer3, Pipe };
// Whether this system has the unit at all.
bool DeviceSupported(DeviceUnit unit);

// The identity of the file standard output has open.
std::optional<FileIdentity> IdentityOfStandardOutput();

class FileHandle {
public:
    FileHandle() noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();

    // `name` is looked up in `directory` by the system as it stands;
    // `shown` names the file in a failure's details.
    // Without `wait`, a FIFO is opened at once rather than when a writer
    // comes, for a look that reads nothing.
    static FileHandle OpenForReading(const DirectoryHandle& directory, const std::string& name,
                                     const std::string& shown, bool wait = true);
    // A regular file is locked for this run alone before anything in it
    // can change; one that another run holds is 70. An existing file is
    // opened, links followed; a missing one is created new. A link to
    // nothing is 70, and so is a file that comes between the two. A file
    // made new gets the permission bits `bits` leaves it, less the user's
    // mask (where the system has them).
    static FileHandle OpenForWriting(const DirectoryHandle& directory, const std::string& name,
                                     const std::string& shown, unsigned bits = 0666);
    // As OpenForWriting, for a name just found missing: the file is created
    // and must be new; one that has come meanwhile, a link included, is 70.
    static FileHandle CreateNew(const DirectoryHandle& directory, const std::string& name, const std::string& shown,
                                unsigned bits = 0666);
    // A device named by its device name, for reading or for writing.
    static FileHandle OpenDevice(DeviceUnit unit, bool writing, const std::string& shown);
    // Standard input for reading, standard output for writing (rule 12).
    static FileHandle StandardInput(const std::string& shown);
    static FileHandle StandardOutput(const std::string& shown);

    bool IsDevice() const;
    // A pipe or a socket (also a device).
    bool IsStream() const;
    // Whether another process holds the lock an opening for writing takes
    // (rule 8); nothing is kept locked by the look.
    bool HeldByAnother() const;
    FileIdentity Identity() const;
    // The permission bits of a regular file, where the system has them.
    std::optional<unsigned> PermissionBits() const;
    // The full path of the file open, every link resolved; none when the
    // system cannot tell.
    std::optional<std::string> ResolvedPath() const;

    // Where the handle is a terminal: switches it to raw transfer for the
    // way it was opened (rule 6); one that cannot be switched, or whose
    // settings cannot be saved, raises 57. Nothing for anything else.
    void SwitchTerminalToRaw();

    // Up to `size` bytes; 0 at the end of the data. A device that has none
    // yet is waited for.
    std::size_t Read(std::uint8_t* buffer, std::size_t size);
    // Whether Read would wait now: a device that has no bytes yet and whose
    // data has not ended. A terminal that a stop gave back is switched to
    // raw transfer again first, so the look sees what a read would take.
    bool ReadWouldWait();
    // The number of bytes stored: `size`, or fewer when the room ran out.
    std::size_t Write(const std::uint8_t* buffer, std::size_t size) { return Held ? WriteHeld(buffer, size) : 0; }
    // Why the last short Write came back short.
    std::error_code ShortWriteError() const;
    // Cuts the file to length 0; nothing for standard output.
    void Truncate();
    // Moves the file position to the end of the file; nothing for standard
    // output.
    void SeekEnd();
    // The file written is to stay (rule 13); without it a closing drops
    // what was written.
    void Keep();
    // Closes the handle; it is closed even when the system reports a failure.
    void Close();
    // Closes without a word, for the ways out that have already failed.
    void CloseQuietly() noexcept;

    // None for a handle that holds no file: never opened, moved from, or
    // closed.
    NativeFile* Native() const { return Held.get(); }
    explicit FileHandle(NativeFilePointer held);

private:
    // Write on a handle that holds a file: each system's, small enough that
    // the formatter's loop takes it in whole.
    std::size_t WriteHeld(const std::uint8_t* buffer, std::size_t size);

    NativeFilePointer Held;
};

}  // namespace peldra::platform
