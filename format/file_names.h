// Checking a name before a file is opened under it, and finding the file.
//
// 1. In this order (the opening checks them, format/text_files.h): a slot
//    above 255 is 52, an empty name 52; a device name
//    leaves the name rules aside, any other name is checked by rule 3 (64);
//    a slot of 0 is 52, a slot in use 55; then a device is checked for its
//    mode (80, 54), a file goes through the same-file test (55). Nothing is
//    opened, created or changed before all of these have passed.
// 2. A name is checked as text, by itself: the current directory never
//    comes into it, so a relative name works in a directory of any depth.
//    Slash and backslash both separate parts; empty and "." parts are
//    dropped, and ".." drops the part before it (with none before it, it
//    goes, as the system takes "/.." for "/").
// 3. A name holding a byte below 20h, with "*" or "?" in its last part
//    (rule 2), with a part longer than the system allows, or whose parts
//    by rule 2 make a path as long as its path limit is 64. Every other
//    byte is an ordinary character: full stops, colons, blanks,
//    + , ; < = > [ ] | " and bytes from 80h up.
// 4. Which file a name opens is the system's to say, and so is how a
//    name typed in another letter case or with backslashes finds it
//    (platform/names.h).
// 5. A file open for writing is open in no other slot, and a file open for
//    reading is never opened for writing; two readers of one file are
//    allowed. Two names are one file when, and only when, the name opens an
//    existing file with the device and inode of one already open; letter
//    case alone never makes two files one. Slots holding a device take no
//    part.
// 6. A device name has at least five characters, the fifth a colon, and its
//    first four, letter case aside, are KYBD, SCRN, CONS, COM1, COM2, LPT1,
//    LPT2, LPT3 or PIPE; what follows the colon is ignored. KYBD: reads the
//    terminal, SCRN: and CONS: write to it; COM1: and COM2: are the first
//    two serial lines, both ways; LPT1: to LPT3: are the printers, written
//    only. PIPE: is always 80; a device opened the way it does not go, 54.
//    A colon anywhere else is an ordinary character ("SCRNX:" is a file).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/names.h"

namespace peldra {

// A text file's number, 1 to 255 when valid.
using FileSlot = int;

enum class FileMode { Reading, Writing };

struct Device {
    platform::DeviceUnit Unit = platform::DeviceUnit::Terminal;
    bool Readable = false;
    bool Writable = false;
};

// The device a device name names; none for any other name.
std::optional<Device> FindDevice(std::string_view name);

using platform::Backslashes;
using platform::FindName;
using platform::LastPart;
using platform::Missing;
using platform::NamePlace;

struct CheckedName {
    std::optional<Device> FoundDevice;
    NamePlace Place;  // a file's, not a device's
};

// A device's mode against the opening (rule 6): 80 for a device the system
// lacks, 54 for one opened the way it does not go.
void CheckDeviceUse(const Device& device, FileMode mode, Operation operation, const std::string& name);

// The text rules of a name that is not a device name (rules 2 and 3):
// raises 52 for an empty name, 64 for a bad one, as a failure of `opening`.
// Touches no disk.
void CheckNameText(std::string_view name, Operation opening = Operation::OpenForReading);

}  // namespace peldra
