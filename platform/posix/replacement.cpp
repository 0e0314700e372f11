#include "platform/posix/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/posix/linux.h"
#include "platform/posix/native.h"
#include "platform/posix/retry.h"
#include "platform/posix/signals.h"

#ifdef PELDRA_LINUX
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

namespace peldra::platform {

namespace {

// The one file an ending signal removes (rule 3), published behind a
// signal fence as signals.h says.
struct PlannedRemoval {
    SignalSafeInt Active{0};
    int Directory = -1;
    char Name[256] = {};
    dev_t Device = 0;
    ino_t Inode = 0;
};
PlannedRemoval planned;

void Plan(int directory, const std::string& name, const struct stat& info) {
    planned.Active.store(0);
    if (name.size() >= sizeof planned.Name) return;
    planned.Directory = directory;
    std::memcpy(planned.Name, name.c_str(), name.size() + 1);
    planned.Device = info.st_dev;
    planned.Inode = info.st_ino;
    std::atomic_signal_fence(std::memory_order_release);
    planned.Active.store(1);
}

void Unplan() { planned.Active.store(0); }

// Whether `name` in `directory` is still the file `info` tells of.
bool StillThere(int directory, const char* name, dev_t device, ino_t inode) noexcept {
    struct stat now {};
    return ::fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == device &&
           now.st_ino == inode;
}

#ifdef PELDRA_LINUX
// Whether the effective user may give a file `info`'s owner and group.
bool MayGiveOwner(const struct stat& info) {
    const uid_t user = ::geteuid();
    if (user == 0) return true;
    if (info.st_uid != user) return false;
    if (info.st_gid == ::getegid()) return true;
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    for (int i = 0; i < count; ++i)
        if (groups[i] == info.st_gid) return true;
    return false;
}

// Whether the old file holds what a new one would lose or could not take
// (rule 2).
bool HoldsWhatANewFileCannot(int fd) {
    const ssize_t names = ::flistxattr(fd, nullptr, 0);
    if (names > 0 || (names < 0 && errno != ENOTSUP)) return true;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) return true;
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx extended {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &extended) == 0 &&
        (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return true;
#endif
    return false;
}
#endif

#ifdef PELDRA_LINUX
// The directory that holds the file open as `fd`, opened, and the file's
// name there: through a link, its target's; -1 where it cannot be told.
int HoldingDirectory(int fd, int directory, const std::string& name, std::string& last) {
    struct stat named {};
    if (::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISLNK(named.st_mode)) return OpenParent(directory, name, last);
    const std::optional<std::string> path = PathOfDescriptor(fd);
    return path ? OpenParent(AT_FDCWD, *path, last) : -1;
}
#endif

[[noreturn]] void FailClosing(NativeFile& file, int error) { RaiseFromErrno(error, Operation::Close, file.Shown); }

// The new file in the old one's place (rule 1); the old one stays where
// this raises.
void TakeThePlace(NativeFile& file) {
    struct stat old {};
    if (::fstat(file.Replaced, &old) != 0) FailClosing(file, errno);
    // The owner first: a change of owner takes away the set-user bits.
    if (::fchown(file.Descriptor, old.st_uid, old.st_gid) != 0) FailClosing(file, errno);
    if (::fchmod(file.Descriptor, old.st_mode & 07777) != 0) FailClosing(file, errno);
    if (RetryOnEintr([&] { return ::fsync(file.Descriptor); }) != 0) FailClosing(file, errno);
    if (!StillThere(file.Directory, file.Name.c_str(), old.st_dev, old.st_ino))
        Refuse(ErrorCode::PermissionDenied, Refusal::Changed, Operation::Close, file.Shown);
    // A name of its own for the new file, then the old name.
    const std::string proc = "/proc/self/fd/" + std::to_string(file.Descriptor);
    struct stat made {};
    if (::fstat(file.Descriptor, &made) != 0) FailClosing(file, errno);
    std::string temporary;
    for (int attempt = 0;; ++attempt) {
        temporary = ".peldra-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        // Told to the signal handler before the name exists: a signal that
        // lands once it does removes it.
        Plan(file.Directory, temporary, made);
        if (::linkat(AT_FDCWD, proc.c_str(), file.Directory, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        const int error = errno;
        Unplan();
        if (error != EEXIST || attempt >= 100) FailClosing(file, error);
    }
    if (::renameat(file.Directory, temporary.c_str(), file.Directory, file.Name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(file.Directory, temporary.c_str(), 0);
        Unplan();
        FailClosing(file, error);
    }
    Unplan();
    const int synced = RetryOnEintr([&] { return ::openat(file.Directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (synced >= 0) {
        RetryOnEintr([&] { return ::fsync(synced); });
        ::close(synced);
    }
}

void RemoveMade(NativeFile& file) noexcept {
    struct stat info {};
    if (::fstat(file.Descriptor, &info) == 0 && StillThere(file.Directory, file.Name.c_str(), info.st_dev, info.st_ino))
        ::unlinkat(file.Directory, file.Name.c_str(), 0);
}

}  // namespace

void PrepareReplacement(NativeFile& file, int directory, const std::string& name) {
#ifdef PELDRA_LINUX
    struct stat old {};
    if (::fstat(file.Descriptor, &old) != 0 || !S_ISREG(old.st_mode) || old.st_nlink != 1) return;
    if (!MayGiveOwner(old) || HoldsWhatANewFileCannot(file.Descriptor)) return;
    std::string last;
    const int parent = HoldingDirectory(file.Descriptor, directory, name, last);
    if (parent < 0) return;
    struct stat holder {};
    struct stat there {};
    const bool ours = ::fstat(parent, &holder) == 0 &&
                      ::fstatat(parent, last.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                      there.st_dev == old.st_dev && there.st_ino == old.st_ino;
    const bool others_in_sticky = (holder.st_mode & S_ISVTX) != 0 && old.st_uid != ::geteuid();
    const int made = ours && !others_in_sticky
                         ? RetryOnEintr([&] { return ::openat(parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); })
                         : -1;
    if (made < 0) {
        ::close(parent);
        return;
    }
    file.Replaced = std::exchange(file.Descriptor, made);
    file.Directory = parent;
    file.Name = std::move(last);
#else
    // The POSIX forms have no unnamed files: in place.
    (void)file;
    (void)directory;
    (void)name;
#endif
}

void MarkCreated(NativeFile& file, int directory, const std::string& name) {
    std::string last;
    const int parent = OpenParent(directory, name, last);
    if (parent < 0) return;
    file.Made = true;
    file.Directory = parent;
    file.Name = std::move(last);
    struct stat info {};
    if (::fstat(file.Descriptor, &info) == 0) Plan(file.Directory, file.Name, info);
}

void FinishWriting(NativeFile& file) {
    if (file.Replaced >= 0) {
        if (file.Kept) TakeThePlace(file);
    } else if (file.Made && !file.Kept) {
        RemoveMade(file);
    }
    file.Made = false;
    Unplan();
}

void DropWriting(NativeFile& file) noexcept {
    if (file.Made && !file.Kept) RemoveMade(file);
    file.Made = false;
    Unplan();
}

void RemoveMadeFileOnSignal() noexcept {
    if (planned.Active.load() == 0) return;
    std::atomic_signal_fence(std::memory_order_acquire);
    const int saved_errno = errno;
    if (StillThere(planned.Directory, planned.Name, planned.Device, planned.Inode))
        ::unlinkat(planned.Directory, planned.Name, 0);
    planned.Active.store(0);
    errno = saved_errno;
}

}  // namespace peldra::platform
