// The system's errors as the program's codes: one map, for every call.
#include <cerrno>

#include "platform/file.h"
#include "platform/posix/linux.h"
#include "platform/posix/native.h"

namespace peldra::platform {

// The errno alone does not settle the code: ENOSPC gives TooManyFiles while opening, otherwise
// DiskFull for a file and DeviceIoError for a device.
ErrorCode CodeForErrno(int error, Operation call, bool device) {
    const bool opening = call == Operation::OpenForReading || call == Operation::OpenForWriting;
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
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so a case of its own would not compile.
    case EAGAIN:
    case EDEADLK:
    case ENOLCK: return ErrorCode::PermissionDenied;
    case EMFILE:
    case ENFILE: return ErrorCode::TooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        // Tested before the device, so a failed opening gives the same code for files and devices.
        if (opening) return ErrorCode::TooManyFiles;
        return device ? ErrorCode::DeviceIoError : ErrorCode::DiskFull;
#ifdef PELDRA_LINUX
    // No medium in the drive, or one of the wrong kind.
    case ENOMEDIUM: return device ? ErrorCode::DeviceTimeout : ErrorCode::DiskNotReady;
    case EMEDIUMTYPE: return device ? ErrorCode::DeviceIoError : ErrorCode::DiskMediaError;
#endif
    case ENXIO:
    case ENODEV: return ErrorCode::DeviceUnavailable;
    case EIO:
    case EPIPE: return ErrorCode::DeviceIoError;  // EPIPE: the reader has gone
    case ENAMETOOLONG: return ErrorCode::BadFileName;
    case ENOMEM: return ErrorCode::OutOfMemory;
    default: break;
    }
    // Any number without a case, 0 included, is decided by the call alone.
    return CodeWhereUnmapped(call);
}

// Only the value is used, not the category, so the error must carry an errno number.
ErrorCode CodeForError(std::error_code error, Operation call, bool device) {
    return CodeForErrno(error.value(), call, device);
}

// Takes the number as an argument because cleanup such as ::close may change errno before the
// raise; OpenDevicePath saves it first.
void RaiseFromErrno(int error, Operation call, const std::string& shown, bool device) {
    RaiseFromSystem(CodeForErrno(error, call, device), call, shown, ErrorOf(error));
}

}  // namespace peldra::platform
