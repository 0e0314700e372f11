// How a typed name finds its file.
//
// 1. Which file a name opens is the system's to say: the name is tried
//    exactly as typed; where nothing of that name exists and it holds a
//    backslash, it is tried with its backslashes read as slashes (a name
//    the program made itself never is). Only where neither is there are
//    its parts walked through directory handles, from the current
//    directory (from the root for an absolute name), each ".." going where
//    the system takes it. A part that does not exist as spelled takes the
//    spelling of the entry of its directory that matches it without regard
//    to ASCII letter case; where several do, the first in byte order. With
//    none it stays as typed, so a new file is created in the spelling
//    typed. A directory is listed at most once for a lookup, and only for a
//    part missing as spelled.
// 1a. A destination's last part is used as typed, never matched in another
//    letter case: a new name makes that name, never writes over a file
//    whose name differs in case alone. Where the file system itself ignores
//    case (vfat, a folder with casefold), its own answer to the typed name
//    stands.
// 2. A lookup raises nothing: what it found, or where it stopped, is in
//    what it returns.
// 3. The system's limits on a name: the longest part, and the longest path.
// 5. No link that another user planted in a shared directory is followed
//    anywhere on a name's way (PlantedLinkOnTheWay).
// 4. The system's own rules of a name's text: the characters and places it
//    refuses (Windows refuses < > " | ? *, and a colon that is neither a
//    drive's nor ends a device's name), and whether the full stops a name
//    starts with are its own (a hidden file's, on POSIX systems) or begin
//    its extension (on Windows, as on DOS).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/common.h"
#include "platform/file.h"

namespace peldra::platform {

// How a name's backslashes are read (rule 1): in a name as the user typed
// it they may separate parts, where nothing exists as typed; in a name the
// program made (the default destination, in the current directory) they
// are the characters they are.
enum class Backslashes { MaySeparate, AsTyped };

// Where a name leads: the directory its last part is looked up in, and
// what that part names there.
struct NamePlace {
    DirectoryHandle Directory;
    std::string Last;  // what the system is asked for in `Directory`
    DirectoryHandle::Status Status;
    std::error_code PathError;   // a directory on the way could not be entered
    bool SlashReading = false;  // the backslashes were read as slashes
};

// How a name's last part is found (rule 1a): in any letter case, as a
// source is, or only as typed, as a destination is.
enum class LastPart { AnyCase, AsTyped };

NamePlace FindName(std::string_view name, Backslashes backslashes = Backslashes::MaySeparate,
                   LastPart last = LastPart::AnyCase);

// Rule 5: the first link on the way of `name` (each part in turn, and the
// parts of each link's own target) that the kernel's protected_symlinks
// would not follow: a link in a world-writable sticky directory whose owner
// is neither the directory's owner nor the effective user; none where there
// is none, whatever the system's own setting. The name is read as typed and,
// where it holds a backslash, with its backslashes as slashes too.
std::optional<std::string> PlantedLinkOnTheWay(std::string_view name, Backslashes backslashes);

// Whether a lookup found nothing at all under the name: then it is not
// there in any letter case.
bool Missing(const NamePlace& place);

// Whether the lookup found an existing file (or device) under the name.
bool Found(const NamePlace& place);

// The entry that `part` stands for among a directory's entries, by rule 1;
// none when no entry matches.
std::optional<std::string> PickSpelling(std::string_view part, std::span<const std::string> entries);

// The longest part of a name, and the longest path, in bytes, that the
// system takes (rule 3).
std::size_t LongestNamePart();
std::size_t LongestPath();

// Rule 4: why the system refuses `name`; none where it takes it. Control
// bytes are refused before this is asked.
std::optional<Refusal> SystemRefusal(std::string_view name);
bool LeadingDotsAreTheName();

}  // namespace peldra::platform
