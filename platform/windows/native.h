// What the Windows implementation holds behind an open directory or file.
#pragma once

#include <string>

#include "platform/file.h"
#include "platform/windows/win32_file.h"

namespace peldra::platform {

// A directory is its path, with its separator at the end; empty for the
// current directory. Windows resolves every name itself, so nothing is
// held open.
struct NativeDirectory {
    std::string Path;
};

struct NativeFile {
    Win32File File;
    // A file the opening made: removed at a closing without Keep (rule 13).
    std::wstring Made;
    bool Kept = false;
};

// The identity of a Win32 file, as the program compares identities.
FileIdentity IdentityFrom(const Win32Identity& identity);

// The Win32 HANDLE a file has open; nullptr once closed.
void* HandleOf(const FileHandle& file);

}  // namespace peldra::platform
