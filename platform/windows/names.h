// The rules of names that Windows sets, as text alone.
//
// 1. Windows keeps the names CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to
//    LPT9 (the digits also as the superscripts ¹ ² ³) for its devices, in
//    any letter case and in every directory: a part of a name is one of
//    them when what stands before its first full stop, blanks at its end
//    dropped, is one, so "nul", "NUL.TXT" and "com3:" are devices too. A
//    colon may end such a part.
// 2. A name is refused when it holds a byte below 20h, one of < > " | ? *,
//    or a colon other than a drive's (the second character, after a
//    letter) or the one that ends a device's name (rule 1). So no name
//    ever opens an alternate data stream. A leading \\?\ or \\.\ (the
//    system's own name spaces, "\\.\COM10") is not part of the test: what
//    follows it is checked as a name by itself.
// 3. Windows' own device names (rule 1) are devices as Windows opens them:
//    CON is the console's input read and its output written, a COM port is
//    read and written, PRN and an LPT port are written only. (The device
//    names of the old system, KYBD: and the rest, are the program's own and
//    are read before a name reaches the system.)
// 4. The default destination is the source's name after its last "\" or
//    "/", up to its last full stop, and ".pdx": C:\DOCS\README.TXT gives
//    README.pdx, A:README.TXT gives A:README.pdx (drive A's current
//    directory), .PROFILE gives .pdx.
// 5. Only text: no system call, so the rules are tested on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace peldra::platform {

enum class NameFault {
    None,
    ControlCharacter,   // a byte below 20h
    RefusedCharacter,   // < > " | ? *
    Colon,              // a colon that is neither a drive's nor ends a device's name
};

// Rule 1, for one part of a name (no separator in it).
bool ReservedDeviceName(std::string_view part);

// Rule 2, for a whole name.
NameFault CheckWindowsName(std::string_view name);

// Rule 3: what Windows is asked for to read the device and to write it;
// empty where the device does not go that way.
struct WindowsDevice {
    std::string ReadPath;
    std::string WritePath;
};
// The device `name` names; none for a file's name.
std::optional<WindowsDevice> FindWindowsDevice(std::string_view name);

// Rule 4.
std::string WindowsDefaultDestination(std::string_view source);

}  // namespace peldra::platform
