#include "platform/windows/errors.h"

#include <windows.h>

#include "platform/file.h"
#include "platform/raise.h"
#include "platform/windows/utf16.h"

namespace peldra::platform {

namespace {

class Win32ErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "win32"; }
    std::string message(int error) const override { return Win32Message(static_cast<unsigned long>(error)); }
    // The portable conditions the program asks about.
    std::error_condition default_error_condition(int error) const noexcept override {
        switch (static_cast<DWORD>(error)) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return std::errc::no_such_file_or_directory;
        case ERROR_ACCESS_DENIED: return std::errc::permission_denied;
        case ERROR_FILENAME_EXCED_RANGE: return std::errc::filename_too_long;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return std::errc::no_space_on_device;
        default: return {error, *this};
        }
    }
};

// FormatMessageW's text in the language asked for; empty when it has none.
std::u16string SystemText(DWORD error, DWORD language) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string result;
    if (length != 0 && text != nullptr) result.assign(reinterpret_cast<const char16_t*>(text), length);
    if (text != nullptr) ::LocalFree(text);
    return result;
}

}  // namespace

const std::error_category& Win32Category() {
    static const Win32ErrorCategory category;
    return category;
}

std::error_code Win32Error(unsigned long error) { return {static_cast<int>(error), Win32Category()}; }

std::string Win32Message(unsigned long error) {
    std::u16string text = SystemText(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (text.empty()) text = SystemText(error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
    std::string message = Utf8FromUtf16(text);
    // One line: the text's line breaks become blanks, its end goes.
    for (char& c : message)
        if (c == '\r' || c == '\n') c = ' ';
    while (!message.empty() && (message.back() == ' ' || message.back() == '.')) message.pop_back();
    if (message.empty()) message = "Windows error " + std::to_string(error);
    return message;
}

void RaiseWin32(unsigned long error, Operation call, const std::string& shown, bool device) {
    RaiseFromSystem(CodeForWin32Error(error, call, device), call, shown, Win32Error(error));
}

ErrorCode CodeForWin32Error(unsigned long error, Operation call, bool device) {
    const bool opening = call == Operation::OpenForReading || call == Operation::OpenForWriting;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        if (opening && device) return ErrorCode::DeviceUnavailable;  // no such unit
        return opening ? ErrorCode::FileNotFound : ErrorCode::PathFileAccessError;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME: return ErrorCode::PathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_CANT_ACCESS_FILE: return ErrorCode::PathFileAccessError;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_DRIVE_LOCKED:
    case ERROR_USER_MAPPED_FILE: return ErrorCode::PermissionDenied;
    case ERROR_TOO_MANY_OPEN_FILES: return ErrorCode::TooManyFiles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
        if (opening) return ErrorCode::TooManyFiles;  // no room for a new entry
        return device ? ErrorCode::DeviceIoError : ErrorCode::DiskFull;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE: return device ? ErrorCode::DeviceTimeout : ErrorCode::DiskNotReady;
    case ERROR_SEM_TIMEOUT: return ErrorCode::DeviceTimeout;
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_UNRECOGNIZED_VOLUME:
    case ERROR_WRONG_DISK: return device ? ErrorCode::DeviceIoError : ErrorCode::DiskMediaError;
    case ERROR_WRITE_FAULT: return ErrorCode::DeviceFault;
    case ERROR_OUT_OF_PAPER: return ErrorCode::OutOfPaper;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_DEVICE: return ErrorCode::DeviceUnavailable;
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_SEEK:
    case ERROR_IO_DEVICE:
    case ERROR_BROKEN_PIPE:  // the reader has gone
    case ERROR_NO_DATA: return ErrorCode::DeviceIoError;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return ErrorCode::BadFileName;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ErrorCode::OutOfMemory;
    default: break;
    }
    return CodeWhereUnmapped(call);
}

}  // namespace peldra::platform
