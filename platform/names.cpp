#include "platform/names.h"

#include <algorithm>

#include "platform/common.h"

namespace peldra::platform {

// What every system's lookup shares: the letter-case match of a part among
// a directory's entries, and what counts as found.

bool Found(const NamePlace& place) { return !place.PathError && !place.Status.Error; }

std::optional<std::string> PickSpelling(std::string_view part, std::span<const std::string> entries) {
    if (std::find(entries.begin(), entries.end(), part) != entries.end()) return std::string(part);
    const std::string upper = UpperAscii(part);
    std::optional<std::string> pick;
    for (const std::string& entry : entries) {
        if (entry.size() != part.size() || UpperAscii(entry) != upper) continue;
        if (!pick || entry < *pick) pick = entry;
    }
    return pick;
}

}  // namespace peldra::platform
