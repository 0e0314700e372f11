// What the POSIX implementation holds behind an open directory or file,
// for the parts of platform/posix/ that reach past the handles.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file.h"
#include "platform/posix/linux.h"
#include "platform/posix/terminal_restore.h"

namespace peldra::platform {

struct NativeDirectory {
    int Descriptor = -1;
};

struct NativeFile {
    int Descriptor = -1;
    bool Writing = false;
    bool Device = false;
    bool Stream = false;
    FileIdentity Identity;
    std::string Shown;
    TakenTerminal Terminal;  // saved settings, while switched to raw
    int EndKey = -1;     // a terminal read from: the byte that ends the data
    bool Ended = false;  // that byte has been met
    std::error_code ShortError = std::make_error_code(std::errc::no_space_on_device);
    long long ReadLeft = -1;  // a regular file read: bytes still to read; -1: to the end
    bool Standard = false;    // standard input or output: never cut, moved or locked
    // Opened for writing (platform/posix/replacement.h): the old file, open
    // and locked, where the one written takes its place (-1: written in
    // place); the directory and the name there of the file that takes the
    // place or that this opening made; whether it made the file, and
    // whether the file written is to stay.
    int Replaced = -1;
    int Directory = -1;
    std::string Name;
    bool Made = false;
    bool Kept = false;

    NativeFile() = default;
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;
    // What a closing that failed part way left open is closed here.
    ~NativeFile() {
        for (const int fd : {Descriptor, Replaced, Directory})
            if (fd >= 0) ::close(fd);
    }
};

inline std::error_code ErrorOf(int error) { return {error, std::generic_category()}; }
inline std::error_code LastError() { return ErrorOf(errno); }

// A directory is held open for its identity only: Linux has a handle for
// that which reads nothing; elsewhere it is opened for reading.
#ifdef PELDRA_LINUX
constexpr int DirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The identity of what `info` tells of; `stacked`: seen through a stacked
// mount (an overlay).
FileIdentity IdentityOf(const struct stat& info, bool stacked = false);
// Whether the descriptor's file is seen through an overlay, where the
// system tells it.
bool OnStackedMount(int fd);
// The directory that holds `name`'s last part, opened from `at`, and that
// last part; -1 where the name has no last part to look at (it ends in a
// slash) or the directory cannot be opened.
int OpenParent(int at, const std::string& name, std::string& last);
// Whether `last` in the directory `parent` is a link that the kernel's
// protected_symlinks would not follow.
bool PlantedIn(int parent, const std::string& last);
// The full path of the file the descriptor has open, where the system
// tells it; none elsewhere.
std::optional<std::string> PathOfDescriptor(int fd);

// The descriptor to look names up in: AT_FDCWD for the current directory.
int DirectoryDescriptor(const DirectoryHandle& directory);
// The descriptor a handle has open; -1 once closed.
inline int DescriptorOf(const FileHandle& file) {
    const NativeFile* native = file.Native();
    return native != nullptr ? native->Descriptor : -1;
}

// The identity of what descriptor `fd` has open; none when it is closed.
std::optional<FileIdentity> IdentityOfDescriptor(int fd);

// A device by its path, for reading or for writing (a terminal's own name,
// say).
FileHandle OpenDevicePath(const std::string& path, bool writing, const std::string& shown);

ErrorCode CodeForErrno(int error, Operation call, bool device);
// Raises the code that `error`, an errno value, stands for in `call`, with
// the error itself for the report; `device`: the file is a device.
[[noreturn]] void RaiseFromErrno(int error, Operation call, const std::string& shown, bool device = false);

}  // namespace peldra::platform
