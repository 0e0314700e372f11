#include "platform/names.h"

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/common.h"

namespace peldra::platform {

namespace {

bool NotThere(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

// Enters `part` of a name from `directory`, in another letter case where it
// is not there as spelled.
std::optional<DirectoryHandle> EnterPart(const DirectoryHandle& directory,
                                                   const std::string& part, std::error_code& error) {
    std::optional<DirectoryHandle> next = directory.Enter(part, error);
    if (next || !NotThere(error) || part == "." || part == "..") return next;
    const std::vector<std::string> entries = directory.Entries();
    if (const std::optional<std::string> pick = PickSpelling(part, entries); pick && *pick != part)
        next = directory.Enter(*pick, error);
    return next;
}

}  // namespace

NamePlace FindName(std::string_view name, Backslashes backslashes, LastPart last_part) {
    std::string typed(name);
    NamePlace place;
    // As typed first: the system alone resolves it, and no directory needs
    // listing for a name that is there as spelled.
    place.Status = place.Directory.Look(typed);
    if (!NotThere(place.Status.Error) || place.Status.Dangling) {
        place.Last = std::move(typed);
        return place;
    }
    // Nothing of that name: its backslashes are read as slashes, and that
    // reading is the one the walk below takes.
    if (backslashes == Backslashes::MaySeparate && typed.find('\\') != std::string::npos) {
        for (char& c : typed)
            if (c == '\\') c = '/';
        place.SlashReading = true;
        place.Status = place.Directory.Look(typed);
        if (!NotThere(place.Status.Error) || place.Status.Dangling) {
            place.Last = std::move(typed);
            return place;
        }
    }

    std::vector<std::string> parts;
    for (std::size_t start = 0; start < typed.size();) {
        std::size_t end = typed.find('/', start);
        if (end == std::string::npos) end = typed.size();
        if (end > start) parts.push_back(typed.substr(start, end - start));
        start = end + 1;
    }
    if (!typed.empty() && typed.front() == '/') {
        std::optional<DirectoryHandle> root = DirectoryHandle::Root(place.PathError);
        if (!root) return place;
        place.Directory = std::move(*root);
    }
    if (parts.empty()) parts.emplace_back(".");
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::error_code error;
        std::optional<DirectoryHandle> next = EnterPart(place.Directory, parts[i], error);
        if (!next) {
            place.PathError = error;
            place.Last = parts[i];
            return place;
        }
        place.Directory = std::move(*next);
    }
    const std::string& last = parts.back();
    const std::string ending = typed.back() == '/' ? "/" : "";
    place.Last = last + ending;
    place.Status = place.Directory.Look(place.Last);
    if (last_part == LastPart::AnyCase && NotThere(place.Status.Error) && !place.Status.Dangling && last != "." &&
        last != "..") {
        const std::vector<std::string> entries = place.Directory.Entries();
        if (const std::optional<std::string> pick = PickSpelling(last, entries); pick && *pick != last) {
            place.Last = *pick + ending;
            place.Status = place.Directory.Look(place.Last);
        }
    }
    return place;
}

bool Missing(const NamePlace& place) {
    return !place.PathError && NotThere(place.Status.Error) && !place.Status.Dangling;
}

std::size_t LongestNamePart() { return NAME_MAX; }

std::size_t LongestPath() { return PATH_MAX; }

// A POSIX name holds any byte but NUL and "/", which separates.
std::optional<Refusal> SystemRefusal(std::string_view) { return std::nullopt; }

bool LeadingDotsAreTheName() { return true; }

}  // namespace peldra::platform
