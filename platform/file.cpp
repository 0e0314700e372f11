#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace peldra::platform {

namespace {

// The directory part of a path ("." when it has none).
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

const char* OperationName(FileCall call) {
    switch (call) {
    case FileCall::OpenForReading: return "opening for reading";
    case FileCall::OpenForWriting: return "opening for writing";
    case FileCall::Read: return "reading";
    case FileCall::Write: return "writing";
    case FileCall::Truncate: return "emptying";
    case FileCall::Seek: return "moving to the end of";
    case FileCall::Close: return "closing";
    }
    return "using";
}

}  // namespace

ErrorCode CodeForErrno(int error, FileCall call, bool device) {
    const bool opening = call == FileCall::OpenForReading || call == FileCall::OpenForWriting;
    switch (error) {
    case ENOENT: return opening ? ErrorCode::FileNotFound : ErrorCode::PathFileAccessError;
    case ENOTDIR:
    case ELOOP: return ErrorCode::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return ErrorCode::PathFileAccessError;
    case EROFS:
    case ETXTBSY:
    case EAGAIN:
    case EDEADLK:
    case ENOLCK: return ErrorCode::PermissionDenied;
    case EMFILE:
    case ENFILE: return ErrorCode::TooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        if (opening) return ErrorCode::TooManyFiles;
        return device ? ErrorCode::DeviceIoError : ErrorCode::DiskFull;
    case ENOMEDIUM: return ErrorCode::DiskNotReady;
    case EMEDIUMTYPE: return ErrorCode::DiskMediaError;
    case ENXIO:
    case ENODEV: return ErrorCode::DeviceUnavailable;
    case EIO: return ErrorCode::DeviceIoError;
    case ENAMETOOLONG: return ErrorCode::BadFileName;
    case ENOMEM: return ErrorCode::OutOfMemory;
    default: break;
    }
    switch (call) {
    case FileCall::OpenForReading: return ErrorCode::FileNotFound;
    case FileCall::OpenForWriting: return ErrorCode::TooManyFiles;
    case FileCall::Seek: return ErrorCode::BadRecordNumber;
    default: return ErrorCode::PathFileAccessError;
    }
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      identity_(other.identity_),
      shown_(std::move(other.shown_)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        CloseQuietly();
        fd_ = std::exchange(other.fd_, -1);
        device_ = other.device_;
        identity_ = other.identity_;
        shown_ = std::move(other.shown_);
    }
    return *this;
}

FileHandle::~FileHandle() { CloseQuietly(); }

void FileHandle::Fail(int error, FileCall call, const char* operation) const {
    Raise(CodeForErrno(error, call, device_), operation, shown_);
}

FileHandle FileHandle::OpenForReading(const std::string& path, const std::string& shown) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // A missing file in a missing directory is a path not found.
        if (error == ENOENT && !DirectoryExists(DirectoryOf(path)))
            Raise(ErrorCode::PathNotFound, OperationName(FileCall::OpenForReading), shown);
        Raise(CodeForErrno(error, FileCall::OpenForReading, false),
              OperationName(FileCall::OpenForReading), shown);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        Raise(ErrorCode::PathFileAccessError, OperationName(FileCall::OpenForReading), shown);
    }
    return FileHandle(fd, !S_ISREG(info.st_mode), {info.st_dev, info.st_ino}, shown);
}

FileHandle FileHandle::OpenForWriting(const std::string& path, const std::string& shown) {
    // Without O_TRUNC: an existing file keeps its content until the first
    // write-out empties it.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)  // O_CREAT: only a missing directory gives this
            Raise(ErrorCode::PathNotFound, OperationName(FileCall::OpenForWriting), shown);
        Raise(CodeForErrno(error, FileCall::OpenForWriting, false),
              OperationName(FileCall::OpenForWriting), shown);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        Raise(ErrorCode::PathFileAccessError, OperationName(FileCall::OpenForWriting), shown);
    }
    return FileHandle(fd, !S_ISREG(info.st_mode), {info.st_dev, info.st_ino}, shown);
}

bool FileHandle::IsTerminal() const { return fd_ >= 0 && ::isatty(fd_) == 1; }

std::size_t FileHandle::Read(std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) Fail(errno, FileCall::Read, OperationName(FileCall::Read));
    }
}

std::size_t FileHandle::Write(const std::uint8_t* buffer, std::size_t size) {
    std::size_t stored = 0;
    while (stored < size) {
        const ssize_t put = ::write(fd_, buffer + stored, size - stored);
        if (put > 0) {
            stored += static_cast<std::size_t>(put);
            continue;
        }
        if (put == 0) break;
        const int error = errno;
        if (error == EINTR) continue;
        if (error == ENOSPC || error == EDQUOT || error == EFBIG) break;
        Fail(error, FileCall::Write, OperationName(FileCall::Write));
    }
    return stored;
}

void FileHandle::Truncate() {
    while (::ftruncate(fd_, 0) != 0) {
        if (errno != EINTR) Fail(errno, FileCall::Truncate, OperationName(FileCall::Truncate));
    }
}

void FileHandle::SeekEnd() {
    if (::lseek(fd_, 0, SEEK_END) < 0)
        Raise(ErrorCode::BadRecordNumber, OperationName(FileCall::Seek), shown_);
}

void FileHandle::Close() {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) return;
    // On Linux the descriptor is gone even when close reports EINTR, so it
    // is never closed twice; EINTR itself is no failure.
    if (::close(fd) != 0 && errno != EINTR) Fail(errno, FileCall::Close, OperationName(FileCall::Close));
}

void FileHandle::CloseQuietly() noexcept {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0) ::close(fd);
}

}  // namespace peldra::platform
