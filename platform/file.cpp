#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/retry.h"
#include "platform/terminal.h"

namespace peldra::platform {

ErrorCode CodeForErrno(int error, FileCall call, bool device) {
    const bool opening = call == FileCall::OpenForReading || call == FileCall::OpenForWriting;
    switch (error) {
    case ENOENT:
        if (opening && device) return ErrorCode::DeviceUnavailable;  // no such unit
        return opening ? ErrorCode::FileNotFound : ErrorCode::PathFileAccessError;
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
    case ENOMEDIUM: return device ? ErrorCode::DeviceTimeout : ErrorCode::DiskNotReady;
    case EMEDIUMTYPE: return device ? ErrorCode::DeviceIoError : ErrorCode::DiskMediaError;
    case ENXIO:
    case ENODEV: return ErrorCode::DeviceUnavailable;
    case EIO:
    case EPIPE: return ErrorCode::DeviceIoError;  // EPIPE: the reader has gone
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

DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept : Descriptor(std::exchange(other.Descriptor, -1)) {}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
    if (this != &other) {
        if (Descriptor >= 0) ::close(Descriptor);
        Descriptor = std::exchange(other.Descriptor, -1);
    }
    return *this;
}

DirectoryHandle::~DirectoryHandle() {
    if (Descriptor >= 0) ::close(Descriptor);
}

int DirectoryHandle::At() const { return Descriptor >= 0 ? Descriptor : AT_FDCWD; }

std::optional<DirectoryHandle> DirectoryHandle::Root(int& error) { return DirectoryHandle().Enter("/", error); }

std::optional<DirectoryHandle> DirectoryHandle::Enter(const std::string& part, int& error) const {
    const int fd = RetryOnEintr([&] { return ::openat(At(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    return DirectoryHandle(fd);
}

DirectoryHandle::Status DirectoryHandle::Look(const std::string& name) const {
    Status status;
    struct stat info {};
    if (::fstatat(At(), name.c_str(), &info, 0) == 0) {
        status.Identity = {info.st_dev, info.st_ino};
        status.Device = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
        return status;
    }
    status.Error = errno;
    if (status.Error == ENOENT)
        status.Dangling = ::fstatat(At(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    return status;
}

std::vector<std::string> DirectoryHandle::Entries() const {
    std::vector<std::string> names;
    const int fd = RetryOnEintr([&] { return ::openat(At(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return names;
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    return names;
}

void OpenMissingStandardHandles() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is `fd` itself: the ones below it are open.
        int opened = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY);
        // Without /dev/null (a bare chroot) a handle that can neither be read
        // nor written still keeps the place.
        if (opened < 0) opened = ::open("/", O_PATH);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : Descriptor(std::exchange(other.Descriptor, -1)),
      Writing(other.Writing),
      Device(other.Device),
      Stream(other.Stream),
      FileId(other.FileId),
      Shown(std::move(other.Shown)),
      Terminal(std::exchange(other.Terminal, -1)),
      EndKey(std::exchange(other.EndKey, -1)),
      Ended(other.Ended),
      ShortError(other.ShortError),
      WaitBeforeRead(other.WaitBeforeRead) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        CloseQuietly();
        Descriptor = std::exchange(other.Descriptor, -1);
        Writing = other.Writing;
        Device = other.Device;
        Stream = other.Stream;
        FileId = other.FileId;
        Shown = std::move(other.Shown);
        Terminal = std::exchange(other.Terminal, -1);
        EndKey = std::exchange(other.EndKey, -1);
        Ended = other.Ended;
        ShortError = other.ShortError;
        WaitBeforeRead = other.WaitBeforeRead;
    }
    return *this;
}

FileHandle::~FileHandle() { CloseQuietly(); }

void FileHandle::Fail(int error, FileCall call) const {
    RaiseFromSystem(CodeForErrno(error, call, Device), call, Shown, error);
}

FileHandle FileHandle::OpenForReading(const DirectoryHandle& directory, const std::string& name,
                                      const std::string& shown, bool wait) {
    const int fd = RetryOnEintr([&] {
        return ::openat(directory.At(), name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (wait ? 0 : O_NONBLOCK));
    });
    if (fd < 0) {
        const int error = errno;
        RaiseFromSystem(CodeForErrno(error, FileCall::OpenForReading, false), FileCall::OpenForReading, shown, error);
    }
    return Adopt(fd, false, FileCall::OpenForReading, shown);
}

namespace {

// Without O_TRUNC: an existing file keeps its content until the first
// write-out empties it.
constexpr int WritingFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;

int OpenExistingAt(const DirectoryHandle& directory, const std::string& name) {
    return RetryOnEintr([&] { return ::openat(directory.At(), name.c_str(), WritingFlags); });
}

// Creates the file, which must be new: O_EXCL follows no link, and never
// opens a file that is there already.
int CreateAt(const DirectoryHandle& directory, const std::string& name) {
    return RetryOnEintr([&] { return ::openat(directory.At(), name.c_str(), WritingFlags | O_CREAT | O_EXCL, 0666); });
}

[[noreturn]] void FailOpenForWriting(int error, const std::string& shown) {
    // A file that came under the name since it was found missing (a link
    // to nothing included) is not opened unasked.
    if (error == EEXIST) Refuse(ErrorCode::PermissionDenied, Refusal::Appeared, FileCall::OpenForWriting, shown);
    // Creating, only a missing directory gives ENOENT: one removed since it
    // was found.
    if (error == ENOENT) RaiseFromSystem(ErrorCode::PathNotFound, FileCall::OpenForWriting, shown, error);
    RaiseFromSystem(CodeForErrno(error, FileCall::OpenForWriting, false), FileCall::OpenForWriting, shown, error);
}

}  // namespace

FileHandle FileHandle::OpenForWriting(const DirectoryHandle& directory, const std::string& name,
                                      const std::string& shown) {
    int fd = OpenExistingAt(directory, name);
    if (fd < 0 && errno == ENOENT) {
        // Not there, or a link to nothing: a link is never written through,
        // so nothing appears where it points.
        struct stat info {};
        if (::fstatat(directory.At(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            Refuse(ErrorCode::PermissionDenied, Refusal::DanglingLink, FileCall::OpenForWriting, shown);
        fd = CreateAt(directory, name);
    }
    if (fd < 0) FailOpenForWriting(errno, shown);
    return OpenForWritingWith(fd, shown);
}

FileHandle FileHandle::CreateNew(const DirectoryHandle& directory, const std::string& name, const std::string& shown) {
    const int fd = CreateAt(directory, name);
    if (fd < 0) FailOpenForWriting(errno, shown);
    return OpenForWritingWith(fd, shown);
}

FileHandle FileHandle::OpenForWritingWith(int fd, const std::string& shown) {
    FileHandle handle = Adopt(fd, true, FileCall::OpenForWriting, shown);
    if (handle.Device) return handle;
    // One writer at a time: a second run on the same file would mix its
    // blocks with ours. The lock goes with the descriptor.
    if (RetryOnEintr([&] { return ::flock(handle.Descriptor, LOCK_EX | LOCK_NB); }) != 0) {
        const int error = errno;
        // A file system that cannot lock at all still takes the records.
        if (error == EINVAL || error == EOPNOTSUPP || error == ENOSYS) return handle;
        handle.CloseQuietly();
        if (error == EWOULDBLOCK)
            Refuse(ErrorCode::PermissionDenied, Refusal::Locked, FileCall::OpenForWriting, shown);
        RaiseFromSystem(CodeForErrno(error, FileCall::OpenForWriting, false), FileCall::OpenForWriting, shown, error);
    }
    return handle;
}

FileHandle FileHandle::OpenDevice(const std::string& path, bool writing, const std::string& shown) {
    const FileCall call = writing ? FileCall::OpenForWriting : FileCall::OpenForReading;
    // O_NONBLOCK only for the opening: a serial line without carrier would
    // otherwise keep it waiting. Transfers wait as usual.
    const int fd = RetryOnEintr(
        [&] { return ::open(path.c_str(), (writing ? O_WRONLY : O_RDONLY) | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) {
        const int error = errno;
        RaiseFromSystem(CodeForErrno(error, call, true), call, shown, error);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        RaiseFromSystem(CodeForErrno(error, call, true), call, shown, error);
    }
    return Adopt(fd, writing, call, shown);
}

FileHandle FileHandle::Adopt(int fd, bool writing, FileCall call, const std::string& shown) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        RaiseFromSystem(ErrorCode::PathFileAccessError, call, shown, error);
    }
    // A directory opens for reading, and fails at its first read: that
    // is what is reported.
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        RaiseFromSystem(ErrorCode::PathFileAccessError, writing ? call : FileCall::Read, shown, EISDIR);
    }
    FileHandle handle(fd, writing, !S_ISREG(info.st_mode), {info.st_dev, info.st_ino}, shown);
    handle.Stream = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    return handle;
}

void FileHandle::SwitchTerminalToRaw() noexcept {
    if (Descriptor < 0 || !Device || Terminal >= 0 || ::isatty(Descriptor) != 1) return;
    const int end_key = Writing ? -1 : EndOfDataKey(Descriptor);
    Terminal = TakeTerminal(Descriptor, Writing ? TerminalUse::DataOut : TerminalUse::DataIn);
    if (Terminal >= 0) EndKey = end_key;
}

void FileHandle::GiveTerminalBack() noexcept {
    RestoreTerminal(std::exchange(Terminal, -1));
    EndKey = -1;
}

std::size_t FileHandle::Read(std::uint8_t* buffer, std::size_t size) {
    if (Ended) return 0;
    if (Device && WaitBeforeRead.Wait != nullptr && !WaitForInput(Descriptor, 0)) WaitBeforeRead.Wait(WaitBeforeRead.Context, Descriptor);
    const ssize_t got = RetryOnEintr([&] { return ::read(Descriptor, buffer, size); });
    if (got < 0) Fail(errno, FileCall::Read);
    const auto count = static_cast<std::size_t>(got);
    if (EndKey >= 0) {
        for (std::size_t i = 0; i < count; ++i) {
            if (buffer[i] == EndKey) {
                Ended = true;
                return i;
            }
        }
    }
    return count;
}

std::size_t FileHandle::Write(const std::uint8_t* buffer, std::size_t size) {
    if (size == 0) return 0;
    // Nearly every write stores all it is given at once.
    const ssize_t put = ::write(Descriptor, buffer, size);
    if (static_cast<std::size_t>(put) == size) [[likely]] return size;
    return WriteRest(buffer, size, put);
}

std::size_t FileHandle::WriteRest(const std::uint8_t* buffer, std::size_t size, ssize_t put) {
    std::size_t stored = 0;
    for (;;) {
        if (put > 0) {
            stored += static_cast<std::size_t>(put);
        } else if (put == 0) {
            ShortError = ENOSPC;  // the system stored nothing and said nothing
            break;
        } else {
            const int error = errno;
            if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
                ShortError = error;
                break;
            }
            if (error != EINTR) Fail(error, FileCall::Write);
        }
        if (stored == size) break;
        put = ::write(Descriptor, buffer + stored, size - stored);
    }
    return stored;
}

void FileHandle::Truncate() {
    // A file that is empty already is left alone: cutting it changes
    // nothing, but makes some file systems write the whole new content out
    // at the closing, as they do for a file replaced in place.
    struct stat info {};
    if (::fstat(Descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) return;
    if (RetryOnEintr([&] { return ::ftruncate(Descriptor, 0); }) != 0) Fail(errno, FileCall::Truncate);
}

void FileHandle::SeekEnd() {
    if (::lseek(Descriptor, 0, SEEK_END) < 0) RaiseFromSystem(ErrorCode::BadRecordNumber, FileCall::Seek, Shown, errno);
}

void FileHandle::Close() {
    if (Descriptor < 0) return;
    GiveTerminalBack();
    const int fd = std::exchange(Descriptor, -1);
    // On Linux the descriptor is gone even when close reports EINTR, so it
    // is never closed twice; EINTR itself is no failure.
    if (::close(fd) != 0 && errno != EINTR) Fail(errno, FileCall::Close);
}

void FileHandle::CloseQuietly() noexcept {
    if (Descriptor < 0) return;
    GiveTerminalBack();
    ::close(std::exchange(Descriptor, -1));
}

}  // namespace peldra::platform
