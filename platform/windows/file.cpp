#include "platform/file.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <utility>

#include "platform/windows/errors.h"
#include "platform/windows/names.h"
#include "platform/windows/native.h"
#include "platform/windows/utf16.h"
#include "platform/windows/win32_standard.h"

namespace peldra::platform {

void NativeFileDelete::operator()(NativeFile* file) const noexcept { delete file; }

namespace {

std::wstring Wide(const std::string& name) {
    const std::u16string wide = Utf16FromUtf8(name);
    return std::wstring(wide.begin(), wide.end());
}

std::string PathIn(const DirectoryHandle& directory, const std::string& name) {
    const NativeDirectory* native = directory.Native();
    return native != nullptr ? native->Path + name : name;
}

FileHandle Wrap(Win32File file) {
    NativeFilePointer held(new NativeFile());
    held->File = std::move(file);
    return FileHandle(std::move(held));
}

// The Win32 error that a portable condition stands for; none for one the
// program never raises.
std::optional<unsigned long> Win32ErrorFor(std::error_code error) {
    if (error.category() == Win32Category()) return static_cast<unsigned long>(error.value());
    if (error == std::errc::no_such_file_or_directory) return ERROR_FILE_NOT_FOUND;
    if (error == std::errc::filename_too_long) return ERROR_FILENAME_EXCED_RANGE;
    if (error == std::errc::permission_denied) return ERROR_ACCESS_DENIED;
    if (error == std::errc::no_space_on_device) return ERROR_DISK_FULL;
    if (error == std::errc::not_enough_memory) return ERROR_NOT_ENOUGH_MEMORY;
    return std::nullopt;
}

}  // namespace

ErrorCode CodeForError(std::error_code error, Operation call, bool device) {
    // An error of no known kind is the call's own failure, as a Win32 error
    // that the table does not name is.
    return CodeForWin32Error(Win32ErrorFor(error).value_or(NO_ERROR), call, device);
}

FileIdentity IdentityFrom(const Win32Identity& identity) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, identity.File, sizeof low);
    std::memcpy(&high, identity.File + sizeof low, sizeof high);
    // NTFS's IDs have 64 bits, the upper half zero; where a file system's
    // take all 128 (ReFS), the upper half is folded into the volume's
    // number.
    return FileIdentity::Of(identity.Volume ^ (high * 0x9E3779B97F4A7C15ULL), low);
}

// Windows stacks no file system over another the way an overlay does: one
// file is one volume's and one ID's.
bool FileIdentity::StackedViewOf(const FileIdentity&) const { return false; }

namespace {

// The path of what `handle` has open, every link resolved, without the
// prefix of the system's own name space; none where the system cannot tell.
std::optional<std::string> FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::nullopt;
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(length + 1);
    }
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        path = L"\\" + path.substr(8);
    } else if (path.rfind(L"\\\\?\\", 0) == 0) {
        path = path.substr(4);
    }
    return Utf8FromUtf16({reinterpret_cast<const char16_t*>(path.data()), path.size()});
}

}  // namespace

void* HandleOf(const FileHandle& file) {
    const NativeFile* native = file.Native();
    return native != nullptr ? native->File.Native() : nullptr;
}

DirectoryHandle::DirectoryHandle() noexcept = default;
DirectoryHandle::DirectoryHandle(std::unique_ptr<NativeDirectory> held) : Held(std::move(held)) {}
DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept = default;
DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept = default;
DirectoryHandle::~DirectoryHandle() = default;

std::optional<DirectoryHandle> DirectoryHandle::Root(std::error_code& error) {
    return DirectoryHandle().Enter("\\", error);
}

std::optional<DirectoryHandle> DirectoryHandle::Enter(const std::string& part, std::error_code& error) const {
    std::string path = PathIn(*this, part);
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = Win32Error(::GetLastError());
        return std::nullopt;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = Win32Error(ERROR_DIRECTORY);
        return std::nullopt;
    }
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    auto held = std::make_unique<NativeDirectory>();
    held->Path = std::move(path);
    return DirectoryHandle(std::move(held));
}

DirectoryHandle::Status DirectoryHandle::Look(const std::string& name) const {
    Status status;
    // A device is never opened to be looked at: a serial line opened here
    // would move its modem lines before anyone was asked.
    if (FindWindowsDevice(name)) {
        status.Device = true;
        return status;
    }
    const std::wstring path = Wide(PathIn(*this, name));
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        status.Error = Win32Error(error);
        if (error == ERROR_FILE_NOT_FOUND) {
            // A reparse point (a link, a junction) whose target is not there.
            const DWORD attributes = ::GetFileAttributesW(path.c_str());
            status.Dangling = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        }
        return status;
    }
    const DWORD type = ::GetFileType(handle);
    status.Device = type != FILE_TYPE_DISK;
    status.Stream = type == FILE_TYPE_PIPE;
    if (!status.Device) status.Identity = IdentityFrom(IdentityOfHandle(handle).value_or(Win32Identity{}));
    ::CloseHandle(handle);
    return status;
}

// A link another user planted in a shared directory has no counterpart on
// Windows, where no directory lets others' links stand for one's own files;
// a link to nothing is refused when it is opened.
bool DirectoryHandle::PlantedLink(const std::string&) const { return false; }

std::optional<std::string> DirectoryHandle::LinkTarget(const std::string& name) const {
    const std::wstring path = Wide(PathIn(*this, name));
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return std::nullopt;
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> target = FinalPath(handle);
    ::CloseHandle(handle);
    return target;
}

// The opening itself tells: Windows checks no access before it is tried.
std::error_code DirectoryHandle::WriteRefusal(const std::string&) const { return {}; }

// Windows keeps its devices in no directory of names.
bool DirectoryHandle::UnderDevices() const { return false; }

std::vector<std::string> DirectoryHandle::Entries() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW(Wide(PathIn(*this, "*")).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring_view wide = entry.cFileName;
        const std::string name = Utf8FromUtf16({reinterpret_cast<const char16_t*>(wide.data()), wide.size()});
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return names;
}

std::optional<FileIdentity> IdentityOfStandardOutput() {
    const std::optional<Win32Identity> identity = IdentityOfStandard(Standard::Output);
    if (!identity) return std::nullopt;
    return IdentityFrom(*identity);
}

bool FileHandle::IsDevice() const { return Held && Held->File.IsDevice(); }
bool FileHandle::IsStream() const { return Held && Held->File.IsStream(); }
// A file another run holds is refused as a sharing violation at the opening.
bool FileHandle::HeldByAnother() const { return false; }
FileIdentity FileHandle::Identity() const { return Held ? IdentityFrom(Held->File.Identity()) : FileIdentity(); }
std::optional<unsigned> FileHandle::PermissionBits() const { return std::nullopt; }

std::error_code FileHandle::ShortWriteError() const {
    return Held ? Win32Error(Held->File.ShortWriteError()) : std::error_code();
}

namespace {

// A name Windows keeps for a device, opened as the device it is: with the
// access a serial line's settings need.
std::optional<Win32File> OpenWindowsDevice(const std::string& name, bool writing, const std::string& shown) {
    const std::optional<WindowsDevice> device = FindWindowsDevice(name);
    if (!device) return std::nullopt;
    const std::string& path = writing ? device->WritePath : device->ReadPath;
    if (path.empty()) Refuse(ErrorCode::BadFileMode, Refusal::WrongWay, writing ? Operation::OpenForWriting : Operation::OpenForReading, shown);
    return Win32File::OpenDevice(path, writing, shown);
}

}  // namespace

FileHandle FileHandle::OpenForReading(const DirectoryHandle& directory, const std::string& name,
                                      const std::string& shown, bool) {
    if (std::optional<Win32File> device = OpenWindowsDevice(name, false, shown)) return Wrap(std::move(*device));
    return Wrap(Win32File::OpenForReading(PathIn(directory, name), shown));
}

// Windows files carry no permission bits: `bits` has nothing to give.
FileHandle FileHandle::OpenForWriting(const DirectoryHandle& directory, const std::string& name,
                                      const std::string& shown, unsigned) {
    if (std::optional<Win32File> device = OpenWindowsDevice(name, true, shown)) return Wrap(std::move(*device));
    const std::string path = PathIn(directory, name);
    const bool there = ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    FileHandle handle = Wrap(Win32File::OpenForWriting(path, shown));
    if (!there) handle.Native()->Made = Wide(path);
    return handle;
}

FileHandle FileHandle::CreateNew(const DirectoryHandle& directory, const std::string& name, const std::string& shown,
                                 unsigned) {
    const std::string path = PathIn(directory, name);
    FileHandle handle = Wrap(Win32File::CreateNew(path, shown));
    handle.Native()->Made = Wide(path);
    return handle;
}

FileHandle FileHandle::OpenDevice(DeviceUnit unit, bool writing, const std::string& shown) {
    const char* path = writing ? "CONOUT$" : "CONIN$";
    switch (unit) {
    case DeviceUnit::Terminal: break;
    case DeviceUnit::Serial1: path = "\\\\.\\COM1"; break;
    case DeviceUnit::Serial2: path = "\\\\.\\COM2"; break;
    case DeviceUnit::Printer1: path = "\\\\.\\LPT1"; break;
    case DeviceUnit::Printer2: path = "\\\\.\\LPT2"; break;
    case DeviceUnit::Printer3: path = "\\\\.\\LPT3"; break;
    case DeviceUnit::Pipe:
        Refuse(ErrorCode::FeatureRemoved, Refusal::NotSupported,
               writing ? Operation::OpenForWriting : Operation::OpenForReading, shown);
    }
    return Wrap(Win32File::OpenDevice(path, writing, shown));
}

FileHandle FileHandle::StandardInput(const std::string& shown) {
    return Wrap(Win32File::Standard(StandardHandle(Standard::Input), false, shown));
}

FileHandle FileHandle::StandardOutput(const std::string& shown) {
    return Wrap(Win32File::Standard(StandardHandle(Standard::Output), true, shown));
}

void FileHandle::SwitchTerminalToRaw() {
    if (Held) Held->File.SwitchToRaw();
}

std::optional<std::string> FileHandle::ResolvedPath() const {
    void* handle = HandleOf(*this);
    if (handle == nullptr) return std::nullopt;
    return FinalPath(handle);
}

bool FileHandle::ReadWouldWait() { return Held && Held->File.IsDevice() && !Held->File.Ready(); }

std::size_t FileHandle::Read(std::uint8_t* buffer, std::size_t size) {
    if (!Held) return 0;
    NativeFile& file = *Held;
    return file.File.Read(buffer, size);
}

std::size_t FileHandle::WriteHeld(const std::uint8_t* buffer, std::size_t size) {
    return Held->File.Write(buffer, size);
}

void FileHandle::Truncate() {
    if (Held) Held->File.Truncate();
}

void FileHandle::SeekEnd() {
    if (Held) Held->File.SeekEnd();
}

// An existing file is written in place on Windows; a file the opening
// made goes again at a closing without Keep (rule 13).
void FileHandle::Keep() {
    if (Held) Held->Kept = true;
}

void FileHandle::Close() {
    if (!Held) return;
    const NativeFilePointer held = std::move(Held);
    held->File.Close();
    if (!held->Made.empty() && !held->Kept) ::DeleteFileW(held->Made.c_str());
}

void FileHandle::CloseQuietly() noexcept {
    if (!Held) return;
    const NativeFilePointer held = std::move(Held);
    held->File.CloseQuietly();
    if (!held->Made.empty() && !held->Kept) ::DeleteFileW(held->Made.c_str());
}

}  // namespace peldra::platform
