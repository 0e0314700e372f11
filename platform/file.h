// The file system, as the text files need it.
//
// 1. A file is opened for reading only or for writing only; opening for
//    writing creates a missing file and never shortens an existing one.
// 2. Anything that is not a regular file (a terminal, a FIFO, /dev/null)
//    is a device; a directory is refused.
// 3. Every failed call raises the code that stands for its errno, mapped at
//    one place (CodeForErrno); EINTR is retried and is no failure.
// 4. A write reports how many bytes the system stored; running out of room
//    (ENOSPC, EDQUOT, EFBIG, or a write that stores nothing) makes it come
//    back short rather than raise, so the caller can tell a full disk.
// 5. A device opened by its device name is never created: a missing one is
//    a unit that is not there (68). It is opened without waiting for a
//    serial line's carrier.
// 6. A terminal, however it was named, is switched to raw transfer when it
//    is opened, after its settings were saved, and given them back when it
//    is closed (Close, CloseQuietly, or the handle going away). Read from,
//    it delivers every byte as typed: no line editing, no echo, no signal
//    keys, CR stays CR; its end-of-file key (normally Ctrl-D) ends the
//    data, as nothing else would. Written to, its output processing is off,
//    so bytes go out as given (each record carries its own CR LF); its
//    input settings are left alone.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/terminal_restore.h"

namespace peldra::platform {

// What was being done when errno was set; the same errno means different
// things for different calls.
enum class FileCall { OpenForReading, OpenForWriting, Read, Write, Truncate, Seek, Close };

ErrorCode CodeForErrno(int error, FileCall call, bool device);

// Device and inode: two names of one existing file have the same identity.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the existing file a path names, links followed; none when
// it cannot be found out (a missing file among them).
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The current directory, as an absolute path; raises 76 when it is gone and
// 64 when it is longer than the system's limit.
std::string CurrentDirectory();

// Whether a path names something (a dangling link counts), without
// following its last part.
enum class Presence { Present, Missing, TooLong, Unknown };
Presence LookUp(const std::string& path);

// The names in a directory, without "." and ".."; empty when it cannot be
// read.
std::vector<std::string> DirectoryEntries(const std::string& path);

class FileHandle {
public:
    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();

    // `path` is handed to the system as it stands; `shown` names the file
    // in a failure's details.
    // Without `wait`, a FIFO is opened at once rather than when a writer
    // comes, for a look that reads nothing.
    static FileHandle OpenForReading(const std::string& path, const std::string& shown, bool wait = true);
    static FileHandle OpenForWriting(const std::string& path, const std::string& shown);
    // A device named by its device name, for reading or for writing.
    static FileHandle OpenDevice(const std::string& path, bool writing, const std::string& shown);

    bool IsDevice() const { return device_; }
    int Descriptor() const { return fd_; }
    FileIdentity Identity() const { return identity_; }

    // Up to `size` bytes; 0 at the end of the data.
    std::size_t Read(std::uint8_t* buffer, std::size_t size);
    // The number of bytes stored: `size`, or fewer when the room ran out.
    std::size_t Write(const std::uint8_t* buffer, std::size_t size);
    // Cuts the file to length 0.
    void Truncate();
    // Moves the file position to the end of the file.
    void SeekEnd();
    // Closes the handle; it is closed even when the system reports a failure.
    void Close();
    // Closes without a word, for the ways out that have already failed.
    void CloseQuietly() noexcept;

private:
    FileHandle(int fd, bool device, FileIdentity identity, std::string shown)
        : fd_(fd), device_(device), identity_(identity), shown_(std::move(shown)) {}

    // The handle of a descriptor just opened; a terminal goes to raw transfer.
    static FileHandle Adopt(int fd, bool writing, FileCall call, const std::string& shown);
    void SwitchToRaw(bool writing) noexcept;
    void GiveTerminalBack() noexcept;

    [[noreturn]] void Fail(int error, FileCall call, const char* operation) const;

    int fd_ = -1;
    bool device_ = false;
    FileIdentity identity_;
    std::string shown_;
    TerminalHandle terminal_ = -1;  // saved settings, while switched to raw
    int end_key_ = -1;              // a terminal read from: the byte that ends the data
    bool ended_ = false;            // that byte has been met
};

}  // namespace peldra::platform
