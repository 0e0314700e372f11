#include "platform/windows/win32_standard.h"

#include <windows.h>

namespace peldra::platform {

namespace {

DWORD Id(Standard which) {
    switch (which) {
    case Standard::Input: return STD_INPUT_HANDLE;
    case Standard::Output: return STD_OUTPUT_HANDLE;
    case Standard::Error: break;
    }
    return STD_ERROR_HANDLE;
}

bool Missing(HANDLE handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }

}  // namespace

ClosedStandardHandles OpenMissingStandardHandles() noexcept {
    ClosedStandardHandles closed;
    for (const Standard which : {Standard::Input, Standard::Output, Standard::Error}) {
        if (!Missing(::GetStdHandle(Id(which)))) continue;
        (which == Standard::Input ? closed.Input : which == Standard::Output ? closed.Output : closed.Error) = true;
        const HANDLE null = ::CreateFileW(L"NUL", which == Standard::Input ? GENERIC_READ : GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(Id(which), null);
    }
    return closed;
}

void* StandardHandle(Standard which) noexcept { return ::GetStdHandle(Id(which)); }

bool IsConsole(Standard which) noexcept {
    const HANDLE handle = ::GetStdHandle(Id(which));
    DWORD mode = 0;
    return !Missing(handle) && ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

std::optional<Win32Identity> IdentityOfStandard(Standard which) {
    const HANDLE handle = ::GetStdHandle(Id(which));
    if (Missing(handle) || ::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
    return IdentityOfHandle(handle);
}

void WriteAll(Standard which, std::string_view bytes) noexcept {
    const HANDLE handle = ::GetStdHandle(Id(which));
    if (Missing(handle)) return;
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD size = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
        if (!::WriteFile(handle, bytes.data(), size, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

}  // namespace peldra::platform
