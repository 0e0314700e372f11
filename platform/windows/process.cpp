#include "platform/process.h"

#include <windows.h>

#include "platform/windows/errors.h"
#include "platform/windows/win32_standard.h"

namespace peldra::platform {

namespace {

// OpenMissingStandardHandles is platform/windows/win32_standard.cpp's.

// Until the console is opened, and around it: Ctrl-C and Ctrl-Break are no
// interruptions (the console's keyboard, once taken, reads them as keys).
BOOL WINAPI IgnoreInterrupts(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

void InstallSignalDispositions() noexcept {
    ::SetConsoleCtrlHandler(IgnoreInterrupts, TRUE);
    // A failure is reported by the program, never by a dialog box.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

bool StandardErrorIsForegroundTerminal() { return IsConsole(Standard::Error); }

void RaiseClosedStandardHandle(Operation call, const std::string& shown) {
    RaiseWin32(ERROR_INVALID_HANDLE, call, shown, false);
}

}  // namespace peldra::platform
