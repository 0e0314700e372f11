#include "platform/windows/names.h"

namespace peldra::platform {

namespace {

bool SameLetters(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool Separator(char c) { return c == '\\' || c == '/'; }

// The digit of COM and LPT: 1 to 9, or a superscript one, two or three.
bool PortDigit(std::string_view digit) {
    if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

bool ReservedDeviceName(std::string_view part) {
    if (!part.empty() && part.back() == ':') part.remove_suffix(1);
    part = part.substr(0, part.find('.'));
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (part.size() == 3)
        return SameLetters(part, "CON") || SameLetters(part, "PRN") || SameLetters(part, "AUX") ||
               SameLetters(part, "NUL");
    if (part.size() < 4) return false;
    const std::string_view stem = part.substr(0, 3);
    return (SameLetters(stem, "COM") || SameLetters(stem, "LPT")) && PortDigit(part.substr(3));
}

NameFault CheckWindowsName(std::string_view name) {
    if (name.size() >= 4 && Separator(name[0]) && Separator(name[1]) && (name[2] == '?' || name[2] == '.') &&
        Separator(name[3]))
        name.remove_prefix(4);
    NameFault fault = NameFault::None;
    for (std::size_t at = 0; at < name.size(); ++at) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x20) return NameFault::ControlCharacter;
        switch (byte) {
        case '<':
        case '>':
        case '"':
        case '|':
        case '?':
        case '*':
            if (fault == NameFault::None) fault = NameFault::RefusedCharacter;
            break;
        case ':': {
            if (at == 1 && Letter(name[0])) break;
            // The colon that ends the name, after a device's name.
            std::size_t start = name.find_last_of("\\/", at);
            start = start == std::string_view::npos ? 0 : start + 1;
            if (start == 0 && name.size() > 2 && name[1] == ':' && Letter(name[0])) start = 2;
            if (at + 1 == name.size() && ReservedDeviceName(name.substr(start, at - start))) break;
            if (fault == NameFault::None) fault = NameFault::Colon;
            break;
        }
        default: break;
        }
    }
    return fault;
}

std::optional<WindowsDevice> FindWindowsDevice(std::string_view name) {
    // Windows' own, in any directory: the last part decides.
    const std::size_t separator = name.find_last_of("\\/");
    std::string_view part = separator == std::string_view::npos ? name : name.substr(separator + 1);
    if (separator == std::string_view::npos && part.size() > 2 && part[1] == ':' && Letter(part[0]))
        part.remove_prefix(2);
    if (!ReservedDeviceName(part)) return std::nullopt;
    std::string_view stem = part.substr(0, part.find_first_of(".:"));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper(stem);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "CON") return WindowsDevice{"CONIN$", "CONOUT$"};
    const std::string path = "\\\\.\\" + upper;
    if (upper == "PRN" || upper.rfind("LPT", 0) == 0) return WindowsDevice{"", path};
    return WindowsDevice{path, path};
}

std::string WindowsDefaultDestination(std::string_view source) {
    const std::size_t separator = source.find_last_of("\\/");
    std::string_view name = separator == std::string_view::npos ? source : source.substr(separator + 1);
    const std::size_t stop = name.rfind('.');
    if (stop != std::string_view::npos) name = name.substr(0, stop);
    return std::string(name) + ".pdx";
}

}  // namespace peldra::platform
