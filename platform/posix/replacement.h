// A failed run leaves its destination as it was (platform/file.h, rule 13).
//
// 1. An existing regular file opened for writing is written, where nothing
//    of it would be lost, into a new unnamed file in the directory that
//    holds it (the link's target's directory for a symbolic link), while
//    the old file stays open, locked and unchanged. Kept and closed, the new
//    file gets the old one's mode, owner and group, is synced, the name is
//    checked to hold the old file still, and the new file is renamed over
//    it, the directory synced after. Closed without being kept, it is gone.
// 2. It is written in place, as before, where the new file could not keep
//    what the old one had or could not be made: the owner or group cannot
//    be given to it, the old file has extended attributes or access lists
//    (which cannot all be copied), more than one hard link, is immutable or
//    append-only, is the root of a mount (bind-mounted), lies in a sticky
//    directory and is another user's; the directory takes no new file, or
//    the file system has no unnamed files.
// 3. A file the opening made new is removed when it is closed without being
//    kept, after a check that its name still holds it; so is one that an
//    ending signal finds (the signal handler removes the one file it was
//    told of, checked the same way).
#pragma once

#include <sys/types.h>

#include <string>

namespace peldra::platform {

struct NativeFile;

// Rule 1 and 2 for the file just opened for writing (and locked) as
// `name`, its last part, in the directory `directory`; nothing where the
// rules say in place.
void PrepareReplacement(NativeFile& file, int directory, const std::string& name);
// Rule 3: the file was made by this opening, as `name` in `directory`.
void MarkCreated(NativeFile& file, int directory, const std::string& name);
// At the closing: a kept replacement takes the old file's place, one not
// kept is dropped, a made file not kept is removed. Raises where a kept one
// cannot take its place (the old file stays then); the descriptors are
// closed either way.
void FinishWriting(NativeFile& file);
// What FinishWriting does without raising, for the ways out that failed
// already: nothing is kept.
void DropWriting(NativeFile& file) noexcept;

// From an ending signal's handler: the file of rule 3 removed, if its name
// still holds it. Async-signal-safe.
void RemoveMadeFileOnSignal() noexcept;

}  // namespace peldra::platform
