#include "format/file_names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "format/text_files.h"
#include "platform/common.h"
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

// Is a file already open, as the file `place` names, in a way that this
// opening must not join?
void SameFileTest(const FileTable& files, const NamePlace& place, FileMode mode, FileCall operation,
                  const std::string& name) {
    if (place.PathError != 0 || place.Status.Error != 0) return;  // nothing there to be open already
    for (const auto& file : files.Slots) {
        if (!file || file->Handle.IsDevice()) continue;
        if (mode == FileMode::Reading && file->Mode == FileMode::Reading) continue;
        if (place.Status.Identity == file->Handle.Identity())
            throw Failure(ErrorCode::FileAlreadyOpen, operation, name).Because(Refusal::SameFile).Against(file->Name);
    }
}

// Enters `part` of a name from `directory`, in another letter case where it
// is not there as spelled.
std::optional<platform::DirectoryHandle> EnterPart(const platform::DirectoryHandle& directory,
                                                   const std::string& part, int& error) {
    std::optional<platform::DirectoryHandle> next = directory.Enter(part, error);
    if (next || error != ENOENT || part == "." || part == "..") return next;
    const std::vector<std::string> entries = directory.Entries();
    if (const std::optional<std::string> pick = PickSpelling(part, entries); pick && *pick != part)
        next = directory.Enter(*pick, error);
    return next;
}

}  // namespace

std::optional<Device> FindDevice(std::string_view name) {
    if (name.size() < 5 || name[4] != ':') return std::nullopt;
    const std::string first = UpperAscii(name.substr(0, 4));
    for (const NamedDevice& named : Devices)
        if (named.name == first) return named.device;
    return std::nullopt;
}

void CheckNameText(std::string_view name, FileCall opening) {
    if (name.empty()) Raise(ErrorCode::BadFileNameOrNumber, opening, std::string(name));
    const auto refuse = [&](Refusal why) { Refuse(ErrorCode::BadFileName, why, opening, std::string(name)); };
    const auto too_long = [&] { RaiseFromSystem(ErrorCode::BadFileName, opening, std::string(name), ENAMETOOLONG); };
    for (const char byte : name)
        if (static_cast<unsigned char>(byte) < 0x20) refuse(Refusal::ControlCharacter);
    // The parts that remain once "." and empty parts are dropped and each
    // ".." has dropped the part before it (none before it: it goes, as the
    // system takes "/.." for "/").
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            if (part.size() > NAME_MAX) too_long();
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty()) return;
    if (parts.back().find_first_of("*?") != std::string_view::npos) refuse(Refusal::Wildcard);
    // Their length as one path, a leading and a trailing separator kept: a
    // relative name is not lengthened by the directory it is used in.
    std::size_t length = parts.size() - 1;
    if (name.front() == '/' || name.front() == '\\') ++length;
    if (name.back() == '/' || name.back() == '\\') ++length;
    for (const std::string_view part : parts) length += part.size();
    if (length >= PATH_MAX) too_long();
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

NamePlace FindName(std::string_view name, Backslashes backslashes) {
    std::string typed(name);
    NamePlace place;
    // As typed first: the system alone resolves it, and no directory needs
    // listing for a name that is there as spelled.
    place.Status = place.Directory.Look(typed);
    if (place.Status.Error != ENOENT || place.Status.Dangling) {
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
        if (place.Status.Error != ENOENT || place.Status.Dangling) {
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
        std::optional<platform::DirectoryHandle> root = platform::DirectoryHandle::Root(place.PathError);
        if (!root) return place;
        place.Directory = std::move(*root);
    }
    if (parts.empty()) parts.emplace_back(".");
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        int error = 0;
        std::optional<platform::DirectoryHandle> next = EnterPart(place.Directory, parts[i], error);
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
    if (place.Status.Error == ENOENT && !place.Status.Dangling && last != "." && last != "..") {
        const std::vector<std::string> entries = place.Directory.Entries();
        if (const std::optional<std::string> pick = PickSpelling(last, entries); pick && *pick != last) {
            place.Last = *pick + ending;
            place.Status = place.Directory.Look(place.Last);
        }
    }
    return place;
}

bool Missing(const NamePlace& place) {
    return place.PathError == 0 && place.Status.Error == ENOENT && !place.Status.Dangling;
}

CheckedName CheckOpening(const FileTable& files, FileSlot slot, const std::string& name, FileMode mode,
                         NamePlace* known, Backslashes backslashes) {
    const FileCall operation = mode == FileMode::Reading ? FileCall::OpenForReading : FileCall::OpenForWriting;
    if (slot > 255) Raise(ErrorCode::BadFileNameOrNumber, operation, name);
    CheckedName checked;
    checked.FoundDevice = FindDevice(name);
    if (!checked.FoundDevice) CheckNameText(name, operation);
    if (slot < 1) Raise(ErrorCode::BadFileNameOrNumber, operation, name);
    if (files.Slots[static_cast<std::size_t>(slot)]) Raise(ErrorCode::FileAlreadyOpen, operation, name);
    if (checked.FoundDevice) {
        if (checked.FoundDevice->Path.empty()) Refuse(ErrorCode::FeatureRemoved, Refusal::NotSupported, operation, name);
        if (!(mode == FileMode::Reading ? checked.FoundDevice->Readable : checked.FoundDevice->Writable))
            Refuse(ErrorCode::BadFileMode, Refusal::WrongWay, operation, name);
        return checked;
    }
    checked.Place = known ? std::move(*known) : FindName(name, backslashes);
    SameFileTest(files, checked.Place, mode, operation, name);
    return checked;
}

}  // namespace peldra
