#include "format/file_names.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/common.h"
#include "platform/file.h"

namespace peldra {

namespace {

struct NamedDevice {
    std::string_view Name;
    Device Named;
};

using platform::DeviceUnit;

constexpr NamedDevice Devices[] = {
    {"KYBD", {DeviceUnit::Terminal, true, false}}, {"SCRN", {DeviceUnit::Terminal, false, true}},
    {"CONS", {DeviceUnit::Terminal, false, true}}, {"COM1", {DeviceUnit::Serial1, true, true}},
    {"COM2", {DeviceUnit::Serial2, true, true}},   {"LPT1", {DeviceUnit::Printer1, false, true}},
    {"LPT2", {DeviceUnit::Printer2, false, true}}, {"LPT3", {DeviceUnit::Printer3, false, true}},
    {"PIPE", {DeviceUnit::Pipe, false, false}},
};

}  // namespace

std::optional<Device> FindDevice(std::string_view name) {
    if (name.size() < 5 || name[4] != ':') return std::nullopt;
    const std::string first = UpperAscii(name.substr(0, 4));
    for (const NamedDevice& device : Devices)
        if (device.Name == first) return device.Named;
    return std::nullopt;
}

void CheckNameText(std::string_view name, Operation opening) {
    if (name.empty()) Raise(ErrorCode::BadFileNameOrNumber, opening, std::string(name));
    const auto refuse = [&](Refusal why) { Refuse(ErrorCode::BadFileName, why, opening, std::string(name)); };
    const auto too_long = [&] {
        RaiseFromSystem(ErrorCode::BadFileName, opening, std::string(name),
                        std::make_error_code(std::errc::filename_too_long));
    };
    for (const char byte : name)
        if (static_cast<unsigned char>(byte) < 0x20) refuse(Refusal::ControlCharacter);
    if (const std::optional<Refusal> refused = platform::SystemRefusal(name)) refuse(*refused);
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
            if (part.size() > platform::LongestNamePart()) too_long();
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
    if (length >= platform::LongestPath()) too_long();
}

void CheckDeviceUse(const Device& device, FileMode mode, Operation operation, const std::string& name) {
    if (!platform::DeviceSupported(device.Unit)) Refuse(ErrorCode::FeatureRemoved, Refusal::NotSupported, operation, name);
    if (!(mode == FileMode::Reading ? device.Readable : device.Writable))
        Refuse(ErrorCode::BadFileMode, Refusal::WrongWay, operation, name);
}

}  // namespace peldra
