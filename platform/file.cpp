#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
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

namespace {

FileIdentity IdentityOf(const struct stat& info) {
    return FileIdentity::Of(info.st_dev, info.st_ino, info.st_size,
                            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
}

// The directory that holds `name`'s last part, opened from `at` (O_PATH),
// and that last part; -1 where the name has no last part to look at (it
// ends in a slash) or the directory cannot be opened.
int OpenParent(int at, const std::string& name, std::string& last) {
    if (name.empty() || name.back() == '/') return -1;
    const std::size_t slash = name.rfind('/');
    last = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    return RetryOnEintr([&] { return ::openat(at, parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
}

// Whether `last` in the directory `parent` is a link that the kernel's
// protected_symlinks would not follow: a link in a world-writable sticky
// directory, owned by neither the directory's owner nor the effective user.
bool PlantedIn(int parent, const std::string& last) {
    struct stat directory {};
    struct stat link {};
    if (::fstat(parent, &directory) != 0 || !S_ISDIR(directory.st_mode)) return false;
    if ((directory.st_mode & S_ISVTX) == 0 || (directory.st_mode & S_IWOTH) == 0) return false;
    if (::fstatat(parent, last.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) return false;
    return link.st_uid != directory.st_uid && link.st_uid != ::geteuid();
}

// What /proc tells of the descriptor: the full path of the file it has open.
std::optional<std::string> PathOfDescriptor(int fd) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t got = ::readlink(proc.c_str(), path.data(), path.size());
    if (got <= 0 || static_cast<std::size_t>(got) >= path.size() || path[0] != '/') return std::nullopt;
    path.resize(static_cast<std::size_t>(got));
    return path;
}

}  // namespace

FileIdentity FileIdentity::Of(std::uint64_t device, std::uint64_t inode, std::int64_t size, std::int64_t modified_ns) {
    FileIdentity identity;
    identity.Device = device;
    identity.Inode = inode;
    identity.Size = size;
    identity.ModifiedNs = modified_ns;
    return identity;
}

bool FileIdentity::StackedViewOf(const FileIdentity& other) const {
    return Device != other.Device && Inode == other.Inode && Size == other.Size && ModifiedNs == other.ModifiedNs;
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
        status.Identity = IdentityOf(info);
        status.Device = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
        return status;
    }
    status.Error = errno;
    if (status.Error == ENOENT)
        status.Dangling = ::fstatat(At(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    return status;
}

bool DirectoryHandle::PlantedLink(const std::string& name) const {
    // Most names are no link: they need no look at their directory.
    struct stat info {};
    if (::fstatat(At(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) return false;
    std::string last;
    const int parent = OpenParent(At(), name, last);
    if (parent < 0) return false;
    const bool planted = PlantedIn(parent, last);
    ::close(parent);
    return planted;
}

std::optional<std::string> DirectoryHandle::LinkTarget(const std::string& name) const {
    struct stat info {};
    if (::fstatat(At(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
    // O_PATH opens what the link leads to without reading it, a FIFO or a
    // device included.
    const int fd = RetryOnEintr([&] { return ::openat(At(), name.c_str(), O_PATH | O_CLOEXEC); });
    if (fd < 0) return std::nullopt;
    std::optional<std::string> path = PathOfDescriptor(fd);
    ::close(fd);
    return path;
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
    return IdentityOf(info);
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
      WaitBeforeRead(other.WaitBeforeRead),
      ReadLeft(other.ReadLeft) {}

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
        ReadLeft = other.ReadLeft;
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
    int fd = RetryOnEintr([&] { return ::openat(directory.At(), name.c_str(), WritingFlags | O_NOFOLLOW); });
    if (fd < 0 && errno == ELOOP) {
        // The last part is a link (or the path loops). It is followed from
        // the directory it lies in, held open: a link that is allowed there
        // cannot be swapped by another user in a sticky directory.
        std::string last;
        const int parent = OpenParent(directory.At(), name, last);
        if (parent < 0) {
            fd = OpenExistingAt(directory, name);
        } else {
            if (PlantedIn(parent, last)) {
                ::close(parent);
                Refuse(ErrorCode::PermissionDenied, Refusal::PlantedLink, FileCall::OpenForWriting, shown);
            }
            fd = RetryOnEintr([&] { return ::openat(parent, last.c_str(), WritingFlags); });
            const int error = errno;
            ::close(parent);
            errno = error;
        }
    }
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
    FileHandle handle(fd, writing, !S_ISREG(info.st_mode), IdentityOf(info), shown);
    handle.Stream = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    if (!writing && S_ISREG(info.st_mode) && info.st_size > 0) handle.ReadLeft = info.st_size;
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

std::optional<std::string> FileHandle::ResolvedPath() const {
    if (Descriptor < 0) return std::nullopt;
    return PathOfDescriptor(Descriptor);
}

std::size_t FileHandle::Read(std::uint8_t* buffer, std::size_t size) {
    if (Ended || ReadLeft == 0) return 0;
    if (ReadLeft > 0 && size > static_cast<unsigned long long>(ReadLeft)) size = static_cast<std::size_t>(ReadLeft);
    if (Device && WaitBeforeRead.Wait != nullptr && !WaitForInput(Descriptor, 0)) WaitBeforeRead.Wait(WaitBeforeRead.Context, Descriptor);
    const ssize_t got = RetryOnEintr([&] { return ::read(Descriptor, buffer, size); });
    if (got < 0) Fail(errno, FileCall::Read);
    const auto count = static_cast<std::size_t>(got);
    if (ReadLeft > 0) ReadLeft -= static_cast<long long>(count);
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
    std::size_t stored = 0;
    while (stored < size) {
        const ssize_t put = RetryOnEintr([&] { return ::write(Descriptor, buffer + stored, size - stored); });
        if (put > 0) {
            stored += static_cast<std::size_t>(put);
            continue;
        }
        if (put == 0) {
            ShortError = ENOSPC;  // the system stored nothing and said nothing
            break;
        }
        const int error = errno;
        if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
            ShortError = error;
            break;
        }
        Fail(error, FileCall::Write);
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
