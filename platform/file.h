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
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error.h"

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
    static FileHandle OpenForReading(const std::string& path, const std::string& shown);
    static FileHandle OpenForWriting(const std::string& path, const std::string& shown);

    bool IsOpen() const { return fd_ >= 0; }
    bool IsDevice() const { return device_; }
    bool IsTerminal() const;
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

    [[noreturn]] void Fail(int error, FileCall call, const char* operation) const;

    int fd_ = -1;
    bool device_ = false;
    FileIdentity identity_;
    std::string shown_;
};

}  // namespace peldra::platform
