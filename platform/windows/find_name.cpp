#include "platform/names.h"

#include <windows.h>

#include <algorithm>

#include "platform/common.h"
#include "platform/windows/errors.h"
#include "platform/windows/names.h"

namespace peldra::platform {

// Windows resolves a name itself, letter case, "\" and "/", drives and
// ".." included: the name is looked up as typed, and nothing is walked. A
// backslash always separates, as a slash does.
NamePlace FindName(std::string_view name, Backslashes, LastPart) {
    NamePlace place;
    place.Last = std::string(name);
    place.SlashReading = place.Last.find('\\') != std::string::npos;
    place.Status = place.Directory.Look(place.Last);
    return place;
}

// Windows has no world-writable sticky directories, and its links are an
// administrator's: none is refused.
std::optional<std::string> PlantedLinkOnTheWay(std::string_view, Backslashes) { return std::nullopt; }

// A missing directory on the way is no missing file: the opening reports
// the path.
bool Missing(const NamePlace& place) {
    return !place.PathError && place.Status.Error.category() == Win32Category() &&
           place.Status.Error.value() == ERROR_FILE_NOT_FOUND && !place.Status.Dangling;
}

// Windows counts its limits in UTF-16 units (255 for a part, MAX_PATH for
// a path without the long-path prefix), the program in UTF-8 bytes: a
// name is refused here only where no spelling of it could fit, and
// Windows refuses the rest itself (ERROR_FILENAME_EXCED_RANGE, 64 too).
std::size_t LongestNamePart() { return 255 * 3; }

std::size_t LongestPath() { return MAX_PATH * 3; }

std::optional<Refusal> SystemRefusal(std::string_view name) {
    switch (CheckWindowsName(name)) {
    case NameFault::None: break;
    case NameFault::ControlCharacter: return Refusal::ControlCharacter;
    case NameFault::RefusedCharacter: return Refusal::RefusedCharacter;
    case NameFault::Colon: return Refusal::MisplacedColon;
    }
    return std::nullopt;
}

bool LeadingDotsAreTheName() { return false; }

}  // namespace peldra::platform
