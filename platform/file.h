// The file system, as the text files need it.
//
// 1. A file is opened for reading only or for writing only; opening for
//    writing creates a missing file and never shortens an existing one.
//    A file is only ever created as a new one (O_EXCL), so no link is
//    followed to create it: a name that is a link to nothing is refused
//    (70), and so is a file that came under the name after it was found
//    missing.
// 2. Anything that is not a regular file (a terminal, a FIFO, /dev/null)
//    is a device; a directory is refused.
// 3. Every failed call raises the code that stands for its errno, mapped at
//    one place (CodeForErrno), with the errno itself for the report; EINTR
//    is retried and is no failure.
// 4. A write reports how many bytes the system stored; running out of room
//    (ENOSPC, EDQUOT, EFBIG, or a write that stores nothing) makes it come
//    back short rather than raise, so the caller can tell a full disk; the
//    errno of that stays at hand (ShortWriteError).
// 5. A device opened by its device name is never created: a missing one is
//    a unit that is not there (68). It is opened without waiting for a
//    serial line's carrier.
// 6. Opening changes no terminal's settings. A terminal that its opener
//    switches to raw transfer (SwitchTerminalToRaw), however it was named,
//    has its settings saved first and given back when it is closed (Close,
//    CloseQuietly, or the handle going away). Read from,
//    it delivers every byte as typed: no line editing, no echo, no signal
//    keys, CR stays CR; its end-of-file key (normally Ctrl-D) ends the
//    data, as nothing else would. Written to, its output processing is off,
//    so bytes go out as given (each record carries its own CR LF); its
//    input settings are left alone.
// 7. A name is handed to the system as it stands, looked up in a directory
//    handle: the system follows links and takes "." and ".." as it does for
//    every program. No name needs the current directory's path: a relative
//    one is looked up in the current directory itself, at any depth.
// 8. A regular file open for writing is locked for this process alone
//    (flock, exclusive, without waiting) before a byte of it changes, until
//    it is closed; a lock that another holds is a sharing conflict (70).
// 9. A directory opened for reading is refused as a read fails on one
//    (75, EISDIR).
//    Devices are not locked.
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
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/common.h"
#include "platform/file_call.h"
#include "platform/terminal_restore.h"

namespace peldra::platform {

ErrorCode CodeForErrno(int error, FileCall call, bool device);

// Which file a name or a descriptor stands for, as a value. Two names of
// one existing file have identities that are equal (==). A stacked mount
// (an overlay) may show one file under two devices; StackedViewOf tells
// that as far as the system lets it be seen.
class FileIdentity {
public:
    FileIdentity() = default;
    // Device and inode numbers as the system gives them; the size and the
    // modification time (ns) only take part in StackedViewOf.
    static FileIdentity Of(std::uint64_t device, std::uint64_t inode, std::int64_t size = 0,
                           std::int64_t modified_ns = 0);

    bool operator==(const FileIdentity& other) const { return Device == other.Device && Inode == other.Inode; }
    // The devices differ, but the inode number, the size and the
    // modification time to the nanosecond agree: what an overlay that maps
    // no inode numbers shows of one file seen through it and beside it. A
    // best effort: what a stacked mount hides, it hides.
    bool StackedViewOf(const FileIdentity& other) const;
    // Either of the two: the same file, or one seen through a stacked mount.
    bool SameFile(const FileIdentity& other) const { return *this == other || StackedViewOf(other); }

private:
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0;
};

// A directory that names are looked up in: the current directory (the
// default), or one held open by a walk over a name's parts. Only the
// directory's identity is held (O_PATH), never a listing of it.
class DirectoryHandle {
public:
    DirectoryHandle() = default;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    DirectoryHandle(DirectoryHandle&& other) noexcept;
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
    ~DirectoryHandle();

    // The root directory; none, with `error` set, when it cannot be opened.
    static std::optional<DirectoryHandle> Root(int& error);
    // The directory that `part` names in this one, links followed and ".."
    // taken as the kernel takes it; none, with `error` set, when it cannot
    // be entered.
    std::optional<DirectoryHandle> Enter(const std::string& part, int& error) const;
    // What `name` names in this directory, its last link followed.
    struct Status {
        int Error = 0;           // 0: it is there
        bool Dangling = false;   // not there, but a link of that name is
        bool Device = false;     // anything but a regular file or a directory
        FileIdentity Identity;
    };
    Status Look(const std::string& name) const;
    // Whether `name` ends in a link that rule 11 does not follow.
    bool PlantedLink(const std::string& name) const;
    // Where `name`'s last part is a symbolic link to an existing file, the
    // full path of that file, every link resolved; none otherwise.
    std::optional<std::string> LinkTarget(const std::string& name) const;
    // The names in this directory, without "." and ".."; empty when it
    // cannot be read. Read once, and not kept.
    std::vector<std::string> Entries() const;

    // For openat: AT_FDCWD for the current directory.
    int At() const;

private:
    explicit DirectoryHandle(int fd) : Descriptor(fd) {}
    int Descriptor = -1;  // -1: the current directory
};

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null (0 for
// reading, 1 and 2 for writing), so no file opened later can take their
// place.
void OpenMissingStandardHandles() noexcept;

// The identity of what descriptor `fd` has open; none when it is closed.
std::optional<FileIdentity> IdentityOfDescriptor(int fd);

// What a read of a device does before it waits for bytes: `Wait` is
// called with `Context` and the descriptor, and returns once bytes are
// there or the data has ended. The console keeps the screen current
// meanwhile.
struct ReadWait {
    void (*Wait)(void* context, int fd) = nullptr;
    void* Context = nullptr;
};

class FileHandle {
public:
    FileHandle() = default;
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
    // A regular file is locked for this run alone (flock, exclusive) before
    // anything in it can change; one that another run holds is 70. An
    // existing file is opened, links followed; a missing one is created
    // new. A link to nothing is 70, and so is a file that comes between
    // the two.
    static FileHandle OpenForWriting(const DirectoryHandle& directory, const std::string& name,
                                     const std::string& shown);
    // As OpenForWriting, for a name just found missing: the file is created
    // and must be new; one that has come meanwhile, a link included, is 70.
    static FileHandle CreateNew(const DirectoryHandle& directory, const std::string& name, const std::string& shown);
    // A device named by its device name, for reading or for writing.
    static FileHandle OpenDevice(const std::string& path, bool writing, const std::string& shown);

    bool IsDevice() const { return Device; }
    // A pipe or a socket (also a device).
    bool IsStream() const { return Stream; }
    FileIdentity Identity() const { return FileId; }
    // The full path of the file open, every link resolved; none when the
    // system cannot tell.
    std::optional<std::string> ResolvedPath() const;

    // Where the handle is a terminal: switches it to raw transfer for the
    // way it was opened (rule 6). Nothing for anything else.
    void SwitchTerminalToRaw() noexcept;

    // Up to `size` bytes; 0 at the end of the data. A device that has none
    // yet goes through `SetReadWait`'s wait first.
    std::size_t Read(std::uint8_t* buffer, std::size_t size);
    void SetReadWait(ReadWait wait) { WaitBeforeRead = wait; }
    // The number of bytes stored: `size`, or fewer when the room ran out.
    std::size_t Write(const std::uint8_t* buffer, std::size_t size);
    // Why the last short Write came back short: ENOSPC, EDQUOT or EFBIG.
    int ShortWriteError() const { return ShortError; }
    // Cuts the file to length 0.
    void Truncate();
    // Moves the file position to the end of the file.
    void SeekEnd();
    // Closes the handle; it is closed even when the system reports a failure.
    void Close();
    // Closes without a word, for the ways out that have already failed.
    void CloseQuietly() noexcept;

private:
    FileHandle(int fd, bool writing, bool device, FileIdentity identity, std::string shown)
        : Descriptor(fd), Writing(writing), Device(device), FileId(identity), Shown(std::move(shown)) {}

    // The handle of a descriptor just opened.
    static FileHandle Adopt(int fd, bool writing, FileCall call, const std::string& shown);
    static FileHandle OpenForWritingWith(int fd, const std::string& shown);
    void GiveTerminalBack() noexcept;

    [[noreturn]] void Fail(int error, FileCall call) const;

    int Descriptor = -1;
    bool Writing = false;
    bool Device = false;
    bool Stream = false;
    FileIdentity FileId;
    std::string Shown;
    TerminalHandle Terminal = -1;  // saved settings, while switched to raw
    int EndKey = -1;              // a terminal read from: the byte that ends the data
    bool Ended = false;            // that byte has been met
    int ShortError = ENOSPC;
    ReadWait WaitBeforeRead;
    long long ReadLeft = -1;  // rule 10: bytes still to read; -1: to the end
};

}  // namespace peldra::platform
