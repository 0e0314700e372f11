#include "platform/windows/win32_file.h"

#include <windows.h>

#include <cstring>
#include <utility>

#include "platform/raise.h"
#include "platform/windows/errors.h"
#include "platform/windows/utf16.h"

namespace peldra::platform {

namespace {

std::wstring Wide(const std::string& name) {
    const std::u16string wide = Utf16FromUtf8(name);
    return std::wstring(wide.begin(), wide.end());
}

constexpr DWORD ReadSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One writer: others may read the destination, never write it.
constexpr DWORD WriteSharing = FILE_SHARE_READ;

}  // namespace

std::optional<Win32Identity> IdentityOfHandle(void* handle) {
    Win32Identity identity;
    FILE_ID_INFO id{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        identity.Volume = id.VolumeSerialNumber;
        std::memcpy(identity.File, &id.FileId, sizeof identity.File);
        return identity;
    }
    // File systems without 128-bit IDs: the volume's serial number and the
    // 64-bit file index.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    identity.Volume = info.dwVolumeSerialNumber;
    const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    std::memcpy(identity.File, &index, sizeof index);
    return identity;
}

Win32File::Win32File(Win32File&& other) noexcept { *this = std::move(other); }

Win32File& Win32File::operator=(Win32File&& other) noexcept {
    if (this != &other) {
        CloseQuietly();
        Handle = std::exchange(other.Handle, nullptr);
        Writing = other.Writing;
        Device = other.Device;
        Stream = other.Stream;
        Console = other.Console;
        Ended = other.Ended;
        IsStandard = other.IsStandard;
        ReadLeft = other.ReadLeft;
        FileId = other.FileId;
        Shown = std::move(other.Shown);
        ShortError = other.ShortError;
        std::memcpy(SavedSerial, other.SavedSerial, sizeof SavedSerial);
        SavedConsoleMode = other.SavedConsoleMode;
        SerialSaved = std::exchange(other.SerialSaved, false);
        ConsoleSaved = std::exchange(other.ConsoleSaved, false);
    }
    return *this;
}

Win32File::~Win32File() { CloseQuietly(); }

void Win32File::Fail(unsigned long error, Operation call) const { RaiseWin32(error, call, Shown, Device); }

Win32File Win32File::Adopt(void* handle, bool writing, Operation call, const std::string& shown) {
    Win32File file;
    file.Handle = handle;
    file.Writing = writing;
    file.Shown = shown;
    ::SetLastError(NO_ERROR);
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) file.Fail(::GetLastError(), call);
    file.Device = type != FILE_TYPE_DISK;
    file.Stream = type == FILE_TYPE_PIPE;
    if (!file.Device) file.FileId = IdentityOfHandle(handle).value_or(Win32Identity{});
    return file;
}

Win32File Win32File::OpenForReading(const std::string& name, const std::string& shown) {
    const HANDLE handle = ::CreateFileW(Wide(name).c_str(), GENERIC_READ, ReadSharing, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) RaiseWin32(::GetLastError(), Operation::OpenForReading, shown, false);
    Win32File file = Adopt(handle, false, Operation::OpenForReading, shown);
    LARGE_INTEGER size{};
    if (!file.Device && ::GetFileSizeEx(handle, &size)) file.ReadLeft = size.QuadPart;
    return file;
}

Win32File Win32File::OpenForWriting(const std::string& name, const std::string& shown) {
    const std::wstring wide = Wide(name);
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, WriteSharing, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) RaiseWin32(error, Operation::OpenForWriting, shown, false);
        // Not there, or a reparse point to nothing: a link is never written
        // through, so nothing appears where it points.
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            Refuse(ErrorCode::PermissionDenied, Refusal::DanglingLink, Operation::OpenForWriting, shown);
        return CreateNew(name, shown);
    }
    return Adopt(handle, true, Operation::OpenForWriting, shown);
}

Win32File Win32File::CreateNew(const std::string& name, const std::string& shown) {
    const HANDLE handle = ::CreateFileW(Wide(name).c_str(), GENERIC_WRITE, WriteSharing, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Something is under the name that was found missing: a file that
        // came meanwhile, which is not opened unasked, or a link to nothing
        // that the look did not see as one (wine shows a POSIX link to
        // nothing as no file at all), which still cannot be opened.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            const HANDLE there = ::CreateFileW(Wide(name).c_str(), FILE_READ_ATTRIBUTES, ReadSharing, nullptr,
                                               OPEN_EXISTING, 0, nullptr);
            if (there != INVALID_HANDLE_VALUE) ::CloseHandle(there);
            const bool dangling = there == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND;
            Refuse(ErrorCode::PermissionDenied, dangling ? Refusal::DanglingLink : Refusal::Appeared,
                   Operation::OpenForWriting, shown);
        }
        // Creating, a missing file means a missing directory.
        if (error == ERROR_FILE_NOT_FOUND) RaiseWin32(ERROR_PATH_NOT_FOUND, Operation::OpenForWriting, shown, false);
        RaiseWin32(error, Operation::OpenForWriting, shown, false);
    }
    return Adopt(handle, true, Operation::OpenForWriting, shown);
}

Win32File Win32File::OpenDevice(const std::string& path, bool writing, const std::string& shown) {
    const Operation call = writing ? Operation::OpenForWriting : Operation::OpenForReading;
    // Read and write access both: a serial line's settings can only be read
    // and set through a handle that has them.
    const bool console = path == "CONIN$" || path == "CONOUT$";
    const DWORD access = console ? (GENERIC_READ | GENERIC_WRITE) : (writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ);
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE && writing && !console) {
        // A printer port takes writing alone.
        handle = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) RaiseWin32(::GetLastError(), call, shown, true);
    Win32File file = Adopt(handle, writing, call, shown);
    file.Device = true;
    return file;
}

Win32File Win32File::Standard(void* handle, bool writing, const std::string& shown) {
    const Operation call = writing ? Operation::OpenForWriting : Operation::OpenForReading;
    HANDLE copy = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, handle, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        RaiseWin32(::GetLastError(), call, shown, false);
    Win32File file = Adopt(copy, writing, call, shown);
    file.IsStandard = true;
    if (!writing && !file.Device) {
        // What is left of a file read in part before is what is read.
        LARGE_INTEGER size{};
        LARGE_INTEGER at{};
        const LARGE_INTEGER none{};
        if (::GetFileSizeEx(copy, &size) && ::SetFilePointerEx(copy, none, &at, FILE_CURRENT))
            file.ReadLeft = size.QuadPart > at.QuadPart ? size.QuadPart - at.QuadPart : 0;
    }
    return file;
}

void Win32File::SwitchToRaw() noexcept {
    if (Handle == nullptr || !Device || SerialSaved || ConsoleSaved) return;
    DWORD mode = 0;
    if (!Writing && ::GetConsoleMode(Handle, &mode)) {
        // The keys as typed: no line editing, no echo, Ctrl-C a key.
        SavedConsoleMode = mode;
        ConsoleSaved = ::SetConsoleMode(Handle, ENABLE_EXTENDED_FLAGS) != 0;
        Console = true;
        return;
    }
    SwitchSerialToRaw();
}

void Win32File::SwitchSerialToRaw() noexcept {
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!::GetCommState(Handle, &settings)) return;  // not a serial line
    static_assert(sizeof settings <= sizeof SavedSerial);
    std::memcpy(SavedSerial, &settings, sizeof settings);
    SerialSaved = true;
    settings.fBinary = TRUE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fNull = FALSE;
    settings.fErrorChar = FALSE;
    settings.fAbortOnError = FALSE;
    // A line that takes no new settings keeps the ones it has.
    if (!::SetCommState(Handle, &settings)) SerialSaved = false;
}

void Win32File::GiveBack() noexcept {
    if (SerialSaved) {
        SerialSaved = false;
        // What is still on its way goes out under the settings it was
        // written with.
        if (Writing) ::FlushFileBuffers(Handle);
        DCB settings{};
        std::memcpy(&settings, SavedSerial, sizeof settings);
        ::SetCommState(Handle, &settings);
    }
    if (ConsoleSaved) {
        ConsoleSaved = false;
        ::SetConsoleMode(Handle, SavedConsoleMode);
    }
}

bool Win32File::Ready() const {
    if (Handle == nullptr || Ended || !Device) return true;
    if (Stream) {
        DWORD available = 0;
        // A pipe whose writer has gone has its end ready.
        return !::PeekNamedPipe(Handle, nullptr, 0, nullptr, &available, nullptr) || available > 0;
    }
    if (Console) return ::WaitForSingleObject(Handle, 0) == WAIT_OBJECT_0;
    COMSTAT status{};
    DWORD errors = 0;
    if (SerialSaved && ::ClearCommError(Handle, &errors, &status)) return status.cbInQue > 0;
    return true;
}

std::size_t Win32File::Read(std::uint8_t* buffer, std::size_t size) {
    if (Ended || ReadLeft == 0) return 0;
    if (ReadLeft > 0 && size > static_cast<unsigned long long>(ReadLeft)) size = static_cast<std::size_t>(ReadLeft);
    DWORD got = 0;
    if (!::ReadFile(Handle, buffer, static_cast<DWORD>(size), &got, nullptr)) {
        const DWORD error = ::GetLastError();
        // The writer of a pipe has gone: the end of its data.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        Fail(error, Operation::Read);
    }
    if (ReadLeft > 0) ReadLeft -= got;
    if (Console) {
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] == 0x1A) {
                Ended = true;
                return i;
            }
        }
    }
    return got;
}

std::size_t Win32File::Write(const std::uint8_t* buffer, std::size_t size) {
    std::size_t stored = 0;
    while (stored < size) {
        DWORD put = 0;
        if (!::WriteFile(Handle, buffer + stored, static_cast<DWORD>(size - stored), &put, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_FILE_TOO_LARGE) {
                ShortError = error;
                break;
            }
            Fail(error, Operation::Write);
        }
        if (put == 0) {
            ShortError = ERROR_DISK_FULL;  // the system stored nothing and said nothing
            break;
        }
        stored += put;
    }
    return stored;
}

void Win32File::Truncate() {
    if (IsStandard) return;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(Handle, &size) && size.QuadPart == 0) return;
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(Handle, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(Handle))
        Fail(::GetLastError(), Operation::Truncate);
}

void Win32File::SeekEnd() {
    if (IsStandard) return;
    LARGE_INTEGER none{};
    if (!::SetFilePointerEx(Handle, none, nullptr, FILE_END))
        RaiseFromSystem(ErrorCode::BadRecordNumber, Operation::Seek, Shown, Win32Error(::GetLastError()));
}

void Win32File::Close() {
    if (Handle == nullptr) return;
    GiveBack();
    if (!::CloseHandle(std::exchange(Handle, nullptr))) Fail(::GetLastError(), Operation::Close);
}

void Win32File::CloseQuietly() noexcept {
    if (Handle == nullptr) return;
    GiveBack();
    ::CloseHandle(std::exchange(Handle, nullptr));
}

}  // namespace peldra::platform
