#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/process.h"
#include "platform/posix/linux.h"
#include "platform/posix/native.h"
#include "platform/posix/replacement.h"
#include "platform/posix/retry.h"
#include "platform/posix/terminal.h"

namespace peldra::platform {

namespace {

// The handle of a descriptor just opened.
FileHandle Adopt(int fd, bool writing, Operation call, const std::string& shown);

[[noreturn]] void Fail(const NativeFile& file, int error, Operation call) {
    RaiseFromErrno(error, call, file.Shown, file.Device);
}

// Without O_TRUNC: an existing file keeps its content until the first
// write-out empties it.
constexpr int WritingFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;

int OpenExistingAt(const DirectoryHandle& directory, const std::string& name) {
    return RetryOnEintr([&] { return ::openat(DirectoryDescriptor(directory), name.c_str(), WritingFlags); });
}

// Creates the file, which must be new: O_EXCL follows no link, and never
// opens a file that is there already.
int CreateAt(const DirectoryHandle& directory, const std::string& name, unsigned bits) {
    return RetryOnEintr([&] {
        return ::openat(DirectoryDescriptor(directory), name.c_str(), WritingFlags | O_CREAT | O_EXCL,
                        static_cast<mode_t>(bits & 0666));
    });
}

[[noreturn]] void FailOpenForWriting(int error, const std::string& shown) {
    // A file that came under the name since it was found missing (a link
    // to nothing included) is not opened unasked.
    if (error == EEXIST) Refuse(ErrorCode::PermissionDenied, Refusal::Appeared, Operation::OpenForWriting, shown);
    // Creating, only a missing directory gives ENOENT: one removed since it
    // was found.
    if (error == ENOENT) RaiseFromSystem(ErrorCode::PathNotFound, Operation::OpenForWriting, shown, ErrorOf(error));
    RaiseFromErrno(error, Operation::OpenForWriting, shown);
}

FileHandle OpenForWritingWith(int fd, const std::string& shown) {
    FileHandle handle = Adopt(fd, true, Operation::OpenForWriting, shown);
    if (handle.IsDevice()) return handle;
    // One writer at a time: a second run on the same file would mix its
    // blocks with ours. The lock goes with the descriptor.
    if (RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        const int error = errno;
        // A file system that cannot lock at all still takes the records.
        if (error == EINVAL || error == EOPNOTSUPP || error == ENOSYS) return handle;
        handle.CloseQuietly();
        if (error == EWOULDBLOCK)
            Refuse(ErrorCode::PermissionDenied, Refusal::Locked, Operation::OpenForWriting, shown);
        RaiseFromErrno(error, Operation::OpenForWriting, shown);
    }
    return handle;
}
// A descriptor of its own on the file that standard input or output has
// open: closing it leaves the standard one as it is, and the file's offset
// and append mode are shared (rule 12).
FileHandle OpenStandard(int fd, bool writing, const std::string& shown) {
    const Operation call = writing ? Operation::OpenForWriting : Operation::OpenForReading;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (copy < 0) {
        const int error = errno;
        RaiseFromErrno(error, call, shown);
    }
    FileHandle handle = Adopt(copy, writing, call, shown);
    NativeFile& file = *handle.Native();
    file.Standard = true;
    // A regular file may have been read in part before: what is left of it
    // now is what is read (rule 10).
    if (file.ReadLeft > 0) {
        const off_t at = ::lseek(copy, 0, SEEK_CUR);
        if (at > 0) file.ReadLeft = at < file.ReadLeft ? file.ReadLeft - at : 0;
    }
    return handle;
}
FileHandle Adopt(int fd, bool writing, Operation call, const std::string& shown) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        RaiseFromSystem(ErrorCode::PathFileAccessError, call, shown, ErrorOf(error));
    }
    // A directory opens for reading, and fails at its first read: that
    // is what is reported.
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        RaiseFromSystem(ErrorCode::PathFileAccessError, writing ? call : Operation::Read, shown, ErrorOf(EISDIR));
    }
    NativeFilePointer held(new NativeFile());
    held->Descriptor = fd;
    held->Writing = writing;
    held->Device = !S_ISREG(info.st_mode);
    held->Stream = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    held->Identity = IdentityOf(info, S_ISREG(info.st_mode) && OnStackedMount(fd));
    held->Shown = shown;
    if (!writing && S_ISREG(info.st_mode) && info.st_size > 0) held->ReadLeft = info.st_size;
    return FileHandle(std::move(held));
}
void GiveTerminalBack(NativeFile& file) noexcept {
    file.Terminal.GiveBack();
    file.EndKey = -1;
}

TerminalUse DataUseOf(const NativeFile& file) { return file.Writing ? TerminalUse::DataOut : TerminalUse::DataIn; }

// A terminal that a stop gave back is switched to raw transfer again
// before its next byte.
[[gnu::noinline]] void KeepTerminalRaw(NativeFile& file) {
    if (!file.Terminal.Taken() || file.Terminal.Held()) return;
    if (const int error = file.Terminal.TakeAgain(file.Descriptor, DataUseOf(file)); error != 0)
        RaiseFromSystem(ErrorCode::DeviceIoError, Operation::SetRawTransfer, file.Shown, ErrorOf(error));
}

// A terminal that is the destination is written in the foreground only,
// in raw transfer. Out of line: the records of a file or a device never
// come here.
[[gnu::noinline]] void PrepareTerminalWrite(NativeFile& file) {
    WaitForForeground(file.Descriptor);
    KeepTerminalRaw(file);
}
// The rest of a write whose first call stored `put` bytes (or failed).
[[gnu::noinline]] std::size_t WriteRest(NativeFile& file, const std::uint8_t* buffer, std::size_t size, ssize_t put) {
    std::size_t stored = 0;
    for (;;) {
        if (put > 0) {
            stored += static_cast<std::size_t>(put);
        } else if (put == 0) {
            file.ShortError = ErrorOf(ENOSPC);  // the system stored nothing and said nothing
            break;
        } else {
            const int error = errno;
            if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
                file.ShortError = ErrorOf(error);
                break;
            }
            if (error != EINTR) Fail(file, error, Operation::Write);
        }
        if (stored == size) break;
        put = ::write(file.Descriptor, buffer + stored, size - stored);
    }
    return stored;
}

}  // namespace


void NativeFileDelete::operator()(NativeFile* file) const noexcept { delete file; }

bool FileHandle::IsDevice() const { return Held && Held->Device; }
bool FileHandle::IsStream() const { return Held && Held->Stream; }
bool FileHandle::HeldByAnother() const {
    if (!Held || Held->Device) return false;
    if (RetryOnEintr([&] { return ::flock(Held->Descriptor, LOCK_EX | LOCK_NB); }) != 0) return errno == EWOULDBLOCK;
    ::flock(Held->Descriptor, LOCK_UN);
    return false;
}
FileIdentity FileHandle::Identity() const { return Held ? Held->Identity : FileIdentity(); }
std::optional<unsigned> FileHandle::PermissionBits() const {
    struct stat info {};
    if (!Held || ::fstat(Held->Descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<unsigned>(info.st_mode & 07777);
}
std::error_code FileHandle::ShortWriteError() const { return Held ? Held->ShortError : std::error_code(); }

FileHandle FileHandle::OpenForReading(const DirectoryHandle& directory, const std::string& name,
                                      const std::string& shown, bool wait) {
    const int fd = RetryOnEintr([&] {
        return ::openat(DirectoryDescriptor(directory), name.c_str(),
                        O_RDONLY | O_NOCTTY | O_CLOEXEC | (wait ? 0 : O_NONBLOCK));
    });
    if (fd < 0) {
        const int error = errno;
        RaiseFromErrno(error, Operation::OpenForReading, shown);
    }
    return Adopt(fd, false, Operation::OpenForReading, shown);
}

FileHandle FileHandle::OpenForWriting(const DirectoryHandle& directory, const std::string& name,
                                      const std::string& shown, unsigned bits) {
    int fd = RetryOnEintr(
        [&] { return ::openat(DirectoryDescriptor(directory), name.c_str(), WritingFlags | O_NOFOLLOW); });
    if (fd < 0 && errno == ELOOP) {
        // The last part is a link (or the path loops). It is followed from
        // the directory it lies in, held open: a link that is allowed there
        // cannot be swapped by another user in a sticky directory.
        std::string last;
        const int parent = OpenParent(DirectoryDescriptor(directory), name, last);
        if (parent < 0) {
            fd = OpenExistingAt(directory, name);
        } else {
            if (PlantedIn(parent, last)) {
                ::close(parent);
                Refuse(ErrorCode::PermissionDenied, Refusal::PlantedLink, Operation::OpenForWriting, shown);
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
        if (::fstatat(DirectoryDescriptor(directory), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode))
            Refuse(ErrorCode::PermissionDenied, Refusal::DanglingLink, Operation::OpenForWriting, shown);
        fd = CreateAt(directory, name, bits);
        if (fd >= 0) {
            FileHandle made = OpenForWritingWith(fd, shown);
            MarkCreated(*made.Native(), DirectoryDescriptor(directory), name);
            return made;
        }
    }
    if (fd < 0) FailOpenForWriting(errno, shown);
    FileHandle handle = OpenForWritingWith(fd, shown);
    if (!handle.IsDevice()) PrepareReplacement(*handle.Native(), DirectoryDescriptor(directory), name);
    return handle;
}

FileHandle FileHandle::CreateNew(const DirectoryHandle& directory, const std::string& name, const std::string& shown,
                                 unsigned bits) {
    const int fd = CreateAt(directory, name, bits);
    if (fd < 0) FailOpenForWriting(errno, shown);
    FileHandle made = OpenForWritingWith(fd, shown);
    MarkCreated(*made.Native(), DirectoryDescriptor(directory), name);
    return made;
}

FileHandle OpenDevicePath(const std::string& path, bool writing, const std::string& shown) {
    const Operation call = writing ? Operation::OpenForWriting : Operation::OpenForReading;
    // O_NONBLOCK only for the opening: a serial line without carrier would
    // otherwise keep it waiting. Transfers wait as usual.
    const int fd = RetryOnEintr(
        [&] { return ::open(path.c_str(), (writing ? O_WRONLY : O_RDONLY) | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) {
        const int error = errno;
        RaiseFromErrno(error, call, shown, true);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        RaiseFromErrno(error, call, shown, true);
    }
    return Adopt(fd, writing, call, shown);
}

FileHandle FileHandle::OpenDevice(DeviceUnit unit, bool writing, const std::string& shown) {
    // The terminal is /dev/tty, whatever the standard streams are
    // redirected to.
    const char* path = "/dev/tty";
    switch (unit) {
    case DeviceUnit::Terminal: break;
    case DeviceUnit::Serial1: path = "/dev/ttyS0"; break;
    case DeviceUnit::Serial2: path = "/dev/ttyS1"; break;
    case DeviceUnit::Printer1: path = "/dev/lp0"; break;
    case DeviceUnit::Printer2: path = "/dev/lp1"; break;
    case DeviceUnit::Printer3: path = "/dev/lp2"; break;
    case DeviceUnit::Pipe:
        Refuse(ErrorCode::FeatureRemoved, Refusal::NotSupported,
               writing ? Operation::OpenForWriting : Operation::OpenForReading, shown);
    }
    return OpenDevicePath(path, writing, shown);
}

FileHandle FileHandle::StandardInput(const std::string& shown) { return OpenStandard(STDIN_FILENO, false, shown); }

FileHandle FileHandle::StandardOutput(const std::string& shown) { return OpenStandard(STDOUT_FILENO, true, shown); }

void FileHandle::SwitchTerminalToRaw() {
    if (!Held) return;
    NativeFile& file = *Held;
    if (file.Descriptor < 0 || !file.Device || file.Terminal.Taken() || ::isatty(file.Descriptor) != 1) return;
    const int end_key = file.Writing ? -1 : EndOfDataKey(file.Descriptor);
    int error = 0;
    file.Terminal = TakenTerminal::Take(file.Descriptor, DataUseOf(file), &error);
    if (!file.Terminal.Taken())
        RaiseFromSystem(ErrorCode::DeviceIoError, Operation::SetRawTransfer, file.Shown, ErrorOf(error));
    file.EndKey = end_key;
}

std::optional<std::string> FileHandle::ResolvedPath() const {
    if (!Held || Held->Descriptor < 0) return std::nullopt;
    return PathOfDescriptor(Held->Descriptor);
}

bool FileHandle::ReadWouldWait() {
    if (!Held || !Held->Device) return false;
    NativeFile& file = *Held;
    if (file.Ended || file.ReadLeft == 0) return false;
    KeepTerminalRaw(file);
    return !WaitForInput(file.Descriptor, 0);
}

std::size_t FileHandle::Read(std::uint8_t* buffer, std::size_t size) {
    if (!Held) return 0;
    NativeFile& file = *Held;
    if (file.Ended || file.ReadLeft == 0) return 0;
    KeepTerminalRaw(file);
    if (file.ReadLeft > 0 && size > static_cast<unsigned long long>(file.ReadLeft))
        size = static_cast<std::size_t>(file.ReadLeft);
    const ssize_t got = RetryOnEintr([&] { return ::read(file.Descriptor, buffer, size); });
    if (got < 0) Fail(file, errno, Operation::Read);
    const auto count = static_cast<std::size_t>(got);
    if (file.ReadLeft > 0) file.ReadLeft -= static_cast<long long>(count);
    if (file.EndKey >= 0) {
        for (std::size_t i = 0; i < count; ++i) {
            if (buffer[i] == file.EndKey) {
                file.Ended = true;
                return i;
            }
        }
    }
    return count;
}

std::size_t FileHandle::WriteHeld(const std::uint8_t* buffer, std::size_t size) {
    if (size == 0) return 0;
    NativeFile& file = *Held;
    if (file.Terminal.Taken()) [[unlikely]]
        PrepareTerminalWrite(file);
    // Nearly every write stores all it is given at once.
    const ssize_t put = ::write(file.Descriptor, buffer, size);
    if (static_cast<std::size_t>(put) == size) [[likely]] return size;
    return WriteRest(file, buffer, size, put);
}

void FileHandle::Truncate() {
    if (!Held || Held->Standard) return;
    NativeFile& file = *Held;
    // A file that is empty already is left alone: cutting it changes
    // nothing, but makes some file systems write the whole new content out
    // at the closing, as they do for a file replaced in place.
    struct stat info {};
    if (::fstat(file.Descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) return;
    if (RetryOnEintr([&] { return ::ftruncate(file.Descriptor, 0); }) != 0) Fail(file, errno, Operation::Truncate);
}

void FileHandle::SeekEnd() {
    if (!Held || Held->Standard) return;
    NativeFile& file = *Held;
    if (::lseek(file.Descriptor, 0, SEEK_END) < 0)
        RaiseFromSystem(ErrorCode::BadRecordNumber, Operation::Seek, file.Shown, LastError());
}

void FileHandle::Close() {
    if (!Held) return;
    const NativeFilePointer held = std::move(Held);
    NativeFile& file = *held;
    if (file.Descriptor < 0) return;
    GiveTerminalBack(file);
    // A replacement takes the old file's place here, or is dropped; a file
    // made and not kept is removed. Raising, the file's own destructor
    // closes what is left.
    FinishWriting(file);
    const int fd = std::exchange(file.Descriptor, -1);
    // The descriptor is gone even when close reports EINTR (POSIX leaves
    // that open; Linux, the BSDs and macOS close it), so it is never closed
    // twice; EINTR itself is no failure.
    if (::close(fd) != 0 && errno != EINTR) Fail(file, errno, Operation::Close);
}

void FileHandle::CloseQuietly() noexcept {
    if (!Held) return;
    const NativeFilePointer held = std::move(Held);
    if (held->Descriptor < 0) return;
    GiveTerminalBack(*held);
    DropWriting(*held);
    ::close(std::exchange(held->Descriptor, -1));
}

void FileHandle::Keep() {
    if (Held) Held->Kept = true;
}

}  // namespace peldra::platform
