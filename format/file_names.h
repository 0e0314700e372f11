// Checking a name before a file is opened under it, and completing it.
//
// 1. In this order: a slot above 255 is 52, an empty name 52; a device name
//    leaves the name rules aside, any other name is completed to its full
//    name (64 for a bad one); a slot of 0 is 52, a slot in use 55; then a
//    device is checked for its mode (80, 54), a file goes through the
//    same-file test (55). Nothing is opened, created or changed before all
//    of these have passed.
// 2. The full name is the absolute path: the current directory goes in
//    front of a relative name; slash and backslash both separate parts, and
//    slashes join them; empty parts and "." parts are dropped, and ".."
//    drops the part before it (64 at the root).
// 3. A name holding a byte below 20h, a full name with "*" or "?" in its
//    last part, a part longer than the system allows or a full name as long
//    as its path limit is 64. Every other byte is an ordinary character:
//    full stops, colons, blanks, + , ; < = > [ ] | " and bytes from 80h up.
// 4. A part that does not exist as spelled takes the spelling of the entry
//    of its directory that matches it without regard to ASCII letter case;
//    where several do, the first in byte order. With none it stays as it
//    was typed, so a new file is created in the spelling typed.
// 5. A file open for writing is open in no other slot, and a file open for
//    reading is never opened for writing; two readers of one file are
//    allowed. Two names are one file when their full names are equal
//    without regard to ASCII letter case, or when they name the same
//    existing file (device and inode, so links count). Slots holding a
//    device take no part.
// 6. A device name has at least five characters, the fifth a colon, and its
//    first four, letter case aside, are KYBD, SCRN, CONS, COM1, COM2, LPT1,
//    LPT2, LPT3 or PIPE; what follows the colon is ignored. KYBD: reads the
//    terminal, SCRN: and CONS: write to it; COM1: and COM2: are the first
//    two serial lines, both ways; LPT1: to LPT3: are the printers, written
//    only. PIPE: is always 80; a device opened the way it does not go, 54.
//    A colon anywhere else is an ordinary character ("SCRNX:" is a file).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace peldra {

struct FileTable;
enum class FileMode;
using FileSlot = int;

struct FullName {
    std::string path;     // what the system is asked for
    bool device = false;  // named by a device name
};

// Checks the slot and the name in their order and completes the name;
// raises 52, 54, 55, 64 or 80 before anything is opened.
FullName CheckAndComplete(const FileTable& files, FileSlot slot, const std::string& name, FileMode mode);

// The full name of `name`, seen from `current_directory` (an absolute
// path), by rules 2 and 3; raises 64. Touches no disk.
std::string CompleteName(std::string_view name, std::string_view current_directory);

// The entry that `part` stands for among a directory's entries, by rule 4;
// none when no entry matches.
std::optional<std::string> PickSpelling(std::string_view part, std::span<const std::string> entries);

// `full_name` with each part that does not exist as spelled replaced by the
// entry that matches it (rule 4); raises 64 when the system finds a part
// too long.
std::string MatchLetterCase(const std::string& full_name);

struct Device {
    std::string_view path;  // what the system is asked for; empty for PIPE:
    bool readable = false;
    bool writable = false;
};

// The device a device name names; none for any other name.
std::optional<Device> FindDevice(std::string_view name);

}  // namespace peldra
