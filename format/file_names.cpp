#include "format/file_names.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "format/ascii.h"
#include "format/text_files.h"
#include "platform/file.h"

namespace peldra {

namespace {

struct NamedDevice {
    std::string_view name;
    Device device;
};

// The terminal is /dev/tty, whatever the standard streams are redirected to.
constexpr NamedDevice Devices[] = {
    {"KYBD", {"/dev/tty", true, false}},   {"SCRN", {"/dev/tty", false, true}},
    {"CONS", {"/dev/tty", false, true}},   {"COM1", {"/dev/ttyS0", true, true}},
    {"COM2", {"/dev/ttyS1", true, true}},  {"LPT1", {"/dev/lp0", false, true}},
    {"LPT2", {"/dev/lp1", false, true}},   {"LPT3", {"/dev/lp2", false, true}},
    {"PIPE", {"", false, false}},
};

// Adds the parts of `text`, cut at any of `separators`, to `parts`.
void AddParts(std::string_view text, std::string_view separators, std::vector<std::string_view>& parts) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) Raise(ErrorCode::BadFileName);  // above the root
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            if (part.size() > NAME_MAX) Raise(ErrorCode::BadFileName);
            parts.push_back(part);
        }
        start = end + 1;
    }
}

// Is a file already open under the full name `path` in a way that this
// opening must not join?
void SameFileTest(const FileTable& files, const std::string& path, FileMode mode, const std::string& operation,
                  const std::string& name) {
    const std::optional<platform::FileIdentity> identity = platform::IdentityOf(path);
    const std::string upper = UpperAscii(path);
    for (const auto& file : files.slots) {
        if (!file || file->handle.IsDevice()) continue;
        if (mode == FileMode::Reading && file->mode == FileMode::Reading) continue;
        if (UpperAscii(file->full_name) == upper || (identity && *identity == file->handle.Identity()))
            Raise(ErrorCode::FileAlreadyOpen, operation, name);
    }
}

}  // namespace

std::optional<Device> FindDevice(std::string_view name) {
    if (name.size() < 5 || name[4] != ':') return std::nullopt;
    const std::string first = UpperAscii(name.substr(0, 4));
    for (const NamedDevice& named : Devices)
        if (named.name == first) return named.device;
    return std::nullopt;
}

std::string CompleteName(std::string_view name, std::string_view current_directory) {
    for (const char byte : name)
        if (static_cast<unsigned char>(byte) < 0x20) Raise(ErrorCode::BadFileName);
    std::vector<std::string_view> parts;
    const bool absolute = !name.empty() && (name.front() == '/' || name.front() == '\\');
    // The current directory comes from the system: a backslash in it is
    // part of a directory's name.
    if (!absolute) AddParts(current_directory, "/", parts);
    AddParts(name, "/\\", parts);
    if (!parts.empty() && parts.back().find_first_of("*?") != std::string_view::npos)
        Raise(ErrorCode::BadFileName);
    if (parts.empty()) return std::string(1, '/');
    std::string full;
    for (const std::string_view part : parts) {
        full += '/';
        full += part;
    }
    // A name that ends in a separator names a directory; the separator
    // stays, so the system refuses it rather than another file being used.
    if (name.back() == '/' || name.back() == '\\') full += '/';
    if (full.size() >= PATH_MAX) Raise(ErrorCode::BadFileName);
    return full;
}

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

std::string MatchLetterCase(const std::string& full_name) {
    std::vector<std::string_view> parts;
    AddParts(full_name, "/", parts);
    std::string matched;
    bool looking = true;  // until a part is missing or cannot be looked up
    for (const std::string_view part : parts) {
        std::string next = matched + '/' + std::string(part);
        if (looking) {
            switch (platform::LookUp(next)) {
            case platform::Presence::Present: break;
            case platform::Presence::TooLong: Raise(ErrorCode::BadFileName);
            case platform::Presence::Unknown: looking = false; break;
            case platform::Presence::Missing: {
                const std::vector<std::string> entries = platform::DirectoryEntries(matched.empty() ? "/" : matched);
                if (const std::optional<std::string> pick = PickSpelling(part, entries))
                    next = matched + '/' + *pick;
                else
                    looking = false;
                break;
            }
            }
        }
        matched = std::move(next);
    }
    if (matched.empty()) return "/";
    if (full_name.size() > 1 && full_name.back() == '/') matched += '/';
    return matched;
}

FullName CheckAndComplete(const FileTable& files, FileSlot slot, const std::string& name, FileMode mode) {
    const std::string operation = mode == FileMode::Reading ? "opening for reading" : "opening for writing";
    if (slot > 255) Raise(ErrorCode::BadFileNameOrNumber, operation, name);
    if (name.empty()) Raise(ErrorCode::BadFileNameOrNumber, operation, name);
    const std::optional<Device> device = FindDevice(name);
    FullName full;
    if (device) {
        full.path = device->path;
        full.device = true;
    } else {
        try {
            full.path = MatchLetterCase(CompleteName(name, platform::CurrentDirectory()));
        } catch (const Failure& failure) {
            Raise(failure.Code(), operation, name);
        }
    }
    if (slot < 1) Raise(ErrorCode::BadFileNameOrNumber, operation, name);
    if (files.slots[static_cast<std::size_t>(slot)]) Raise(ErrorCode::FileAlreadyOpen, operation, name);
    if (device) {
        if (device->path.empty()) Raise(ErrorCode::FeatureRemoved, operation, name);
        if (!(mode == FileMode::Reading ? device->readable : device->writable))
            Raise(ErrorCode::BadFileMode, operation, name);
        return full;
    }
    SameFileTest(files, full.path, mode, operation, name);
    return full;
}

}  // namespace peldra
