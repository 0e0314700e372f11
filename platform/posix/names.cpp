#include "platform/names.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/common.h"
#include "platform/posix/native.h"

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

namespace {

// The walk of PlantedLinkOnTheWay from the directory `at` (held, closed
// here) along `path`; `shown` is how the way so far is named. Links are
// followed into their targets, at most 40 deep, as the system does.
std::optional<std::string> WalkForPlantedLinks(int at, const std::string& path, const std::string& shown, int depth) {
    if (depth > 40) {
        ::close(at);
        return std::nullopt;
    }
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    std::string way = shown;
    for (std::size_t i = 0; i < parts.size() && at >= 0; ++i) {
        const std::string& part = parts[i];
        way += (way.empty() || way.back() == '/' || way.back() == ' ' ? "" : "/") + part;
        struct stat info {};
        if (part == "." || ::fstatat(at, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            if (PlantedIn(at, part)) {
                ::close(at);
                return way;
            }
            char target[4096];
            const ssize_t size = ::readlinkat(at, part.c_str(), target, sizeof target - 1);
            if (size > 0) {
                target[size] = '\0';
                const int from = target[0] == '/' ? ::open("/", DirectoryFlags) : ::openat(at, ".", DirectoryFlags);
                if (from >= 0) {
                    if (std::optional<std::string> planted =
                            WalkForPlantedLinks(from, target, way + (target[0] == '/' ? " -> /" : " -> "), depth + 1)) {
                        ::close(at);
                        return planted;
                    }
                }
            }
        }
        if (i + 1 == parts.size()) break;
        const int next = ::openat(at, part.c_str(), DirectoryFlags);
        ::close(at);
        at = next;
    }
    if (at >= 0) ::close(at);
    return std::nullopt;
}

std::optional<std::string> PlantedOnTheWay(const std::string& name) {
    if (name.empty()) return std::nullopt;
    const int at = name.front() == '/' ? ::open("/", DirectoryFlags) : ::open(".", DirectoryFlags);
    if (at < 0) return std::nullopt;
    return WalkForPlantedLinks(at, name, name.front() == '/' ? "/" : "", 0);
}

}  // namespace

std::optional<std::string> PlantedLinkOnTheWay(std::string_view name, Backslashes backslashes) {
    std::string typed(name);
    if (std::optional<std::string> planted = PlantedOnTheWay(typed)) return planted;
    if (backslashes == Backslashes::MaySeparate && typed.find('\\') != std::string::npos) {
        std::replace(typed.begin(), typed.end(), '\\', '/');
        return PlantedOnTheWay(typed);
    }
    return std::nullopt;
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
