// Directories, names looked up in them, and what a name or a descriptor
// stands for.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "platform/file.h"
#include "platform/posix/linux.h"
#ifdef PELDRA_LINUX
#include <sys/vfs.h>
#endif
#include "platform/posix/native.h"
#include "platform/posix/retry.h"

namespace peldra::platform {

DirectoryHandle::DirectoryHandle() noexcept = default;
DirectoryHandle::DirectoryHandle(std::unique_ptr<NativeDirectory> held) : Held(std::move(held)) {}
DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept = default;

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
    if (this != &other) {
        if (Held && Held->Descriptor >= 0) ::close(Held->Descriptor);
        Held = std::move(other.Held);
    }
    return *this;
}

DirectoryHandle::~DirectoryHandle() {
    if (Held && Held->Descriptor >= 0) ::close(Held->Descriptor);
}

int DirectoryDescriptor(const DirectoryHandle& directory) {
    const NativeDirectory* native = directory.Native();
    return native != nullptr && native->Descriptor >= 0 ? native->Descriptor : AT_FDCWD;
}

std::optional<DirectoryHandle> DirectoryHandle::Root(std::error_code& error) {
    return DirectoryHandle().Enter("/", error);
}

std::optional<DirectoryHandle> DirectoryHandle::Enter(const std::string& part, std::error_code& error) const {
    const int fd = RetryOnEintr([&] { return ::openat(DirectoryDescriptor(*this), part.c_str(), DirectoryFlags); });
    if (fd < 0) {
        error = LastError();
        return std::nullopt;
    }
    auto held = std::make_unique<NativeDirectory>();
    held->Descriptor = fd;
    return DirectoryHandle(std::move(held));
}

FileIdentity IdentityOf(const struct stat& info, bool stacked) {
#ifdef PELDRA_LINUX
    const std::int64_t modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    const std::int64_t changed_ns = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
#else
    // POSIX.1-2008 names the nanoseconds too, but macOS spells them
    // otherwise: seconds are what every system has.
    const std::int64_t modified_ns = static_cast<std::int64_t>(info.st_mtime) * 1000000000;
    const std::int64_t changed_ns = static_cast<std::int64_t>(info.st_ctime) * 1000000000;
#endif
    return FileIdentity::Of(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                            static_cast<std::int64_t>(info.st_size), modified_ns, changed_ns, stacked);
}

bool OnStackedMount(int fd) {
#ifdef PELDRA_LINUX
    // The overlay file system's magic number (linux/magic.h).
    constexpr unsigned long Overlay = 0x794C7630;
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 && static_cast<unsigned long>(info.f_type) == Overlay;
#else
    (void)fd;
    return false;
#endif
}

// The directory that holds `name`'s last part, opened from `at`, and that
// last part; -1 where the name has no last part to look at (it ends in a
// slash) or the directory cannot be opened.
int OpenParent(int at, const std::string& name, std::string& last) {
    if (name.empty() || name.back() == '/') return -1;
    const std::size_t slash = name.rfind('/');
    last = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    return RetryOnEintr([&] { return ::openat(at, parent.c_str(), DirectoryFlags); });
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

// The full path of the file the descriptor has open, as Linux tells it in
// /proc; elsewhere none.
std::optional<std::string> PathOfDescriptor(int fd) {
#ifdef PELDRA_LINUX
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t got = ::readlink(proc.c_str(), path.data(), path.size());
    if (got <= 0 || static_cast<std::size_t>(got) >= path.size() || path[0] != '/') return std::nullopt;
    path.resize(static_cast<std::size_t>(got));
    return path;
#else
    (void)fd;
    return std::nullopt;
#endif
}

bool FileIdentity::StackedViewOf(const FileIdentity& other) const {
    if (Device == other.Device || Size != other.Size || ModifiedNs != other.ModifiedNs) return false;
    return Inode == other.Inode || ((Stacked || other.Stacked) && ChangedNs == other.ChangedNs);
}

DirectoryHandle::Status DirectoryHandle::Look(const std::string& name) const {
    Status status;
    struct stat info {};
    const int at = DirectoryDescriptor(*this);
    if (::fstatat(at, name.c_str(), &info, 0) == 0) {
        status.Identity = IdentityOf(info);
        status.Device = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
        status.Stream = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
        return status;
    }
    status.Error = LastError();
    if (status.Error.value() == ENOENT)
        status.Dangling = ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    return status;
}

bool DirectoryHandle::PlantedLink(const std::string& name) const {
    // Most names are no link: they need no look at their directory.
    struct stat info {};
    const int at = DirectoryDescriptor(*this);
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) return false;
    std::string last;
    const int parent = OpenParent(at, name, last);
    if (parent < 0) return false;
    const bool planted = PlantedIn(parent, last);
    ::close(parent);
    return planted;
}

std::optional<std::string> DirectoryHandle::LinkTarget(const std::string& name) const {
    struct stat info {};
    const int at = DirectoryDescriptor(*this);
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
#ifdef PELDRA_LINUX
    // O_PATH opens what the link leads to without reading it, a FIFO or a
    // device included.
    const int fd = RetryOnEintr([&] { return ::openat(at, name.c_str(), O_PATH | O_CLOEXEC); });
    if (fd < 0) return std::nullopt;
    std::optional<std::string> path = PathOfDescriptor(fd);
    ::close(fd);
    return path;
#else
    // The C library resolves it from the directory it lies in, entered for
    // the while.
    const int here = RetryOnEintr([] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (here < 0) return std::nullopt;
    std::optional<std::string> path;
    if (at == AT_FDCWD || ::fchdir(at) == 0) {
        if (char* resolved = ::realpath(name.c_str(), nullptr)) {
            path = resolved;
            std::free(resolved);
        }
        if (at != AT_FDCWD && ::fchdir(here) != 0) path.reset();
    }
    ::close(here);
    return path;
#endif
}

std::error_code DirectoryHandle::WriteRefusal(const std::string& name) const {
    if (::faccessat(DirectoryDescriptor(*this), name.c_str(), W_OK, AT_EACCESS) == 0) return {};
    return ErrorOf(errno);
}

bool DirectoryHandle::UnderDevices() const {
    struct stat devices {};
    struct stat root {};
    if (::stat("/dev", &devices) != 0 || ::stat("/", &root) != 0) return false;
    // From this directory up to the root, each one's parent by "..", as
    // the system takes it: no path is needed, and none can mislead.
    int fd = RetryOnEintr([&] { return ::openat(DirectoryDescriptor(*this), ".", DirectoryFlags); });
    bool under = false;
    for (int depth = 0; fd >= 0 && depth < 4096; ++depth) {
        struct stat here {};
        if (::fstat(fd, &here) != 0) break;
        if (here.st_dev == devices.st_dev && here.st_ino == devices.st_ino) {
            under = true;
            break;
        }
        if (here.st_dev == root.st_dev && here.st_ino == root.st_ino) break;
        const int up = RetryOnEintr([&] { return ::openat(fd, "..", DirectoryFlags); });
        ::close(fd);
        fd = up;
    }
    if (fd >= 0) ::close(fd);
    return under;
}

std::vector<std::string> DirectoryHandle::Entries() const {
    std::vector<std::string> names;
    const int fd =
        RetryOnEintr([&] { return ::openat(DirectoryDescriptor(*this), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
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

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return IdentityOf(info);
}

std::optional<FileIdentity> IdentityOfStandardOutput() { return IdentityOfDescriptor(STDOUT_FILENO); }

}  // namespace peldra::platform
