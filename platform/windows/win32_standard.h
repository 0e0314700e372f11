// The standard handles on Windows.
//
// 1. A standard handle that is missing (a program started without them) is
//    set to the null device before anything else is opened, so every
//    stream the run writes to exists.
// 2. A standard handle is the console when it is a character device whose
//    console mode can be read; a file, a pipe or NUL is not.
// 3. Writing hands all of the bytes over in as few writes as the system
//    allows; a failed write is ignored (the console's stream rules), and
//    nothing but WriteFile is called, so a control handler may use it.
#pragma once

#include <optional>
#include <string_view>

#include "platform/process.h"
#include "platform/windows/win32_file.h"

namespace peldra::platform {

enum class Standard { Input, Output, Error };

// OpenMissingStandardHandles (platform/process.h) follows rule 1.
void* StandardHandle(Standard which) noexcept;
bool IsConsole(Standard which) noexcept;
// The identity of the disk file a standard handle has open; none for a
// device, a pipe or the console.
std::optional<Win32Identity> IdentityOfStandard(Standard which);
void WriteAll(Standard which, std::string_view bytes) noexcept;

}  // namespace peldra::platform
