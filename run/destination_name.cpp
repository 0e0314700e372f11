#include "run/destination_name.h"

#include "platform/names.h"

namespace peldra {

std::string BaseName(std::string_view text, Backslashes backslashes) {
    const std::size_t separator =
        backslashes == Backslashes::MaySeparate ? text.find_last_of("\\/") : text.find_last_of('/');
    if (separator == std::string_view::npos) return std::string(text);
    return std::string(text.substr(separator + 1));
}

std::string StripExtension(std::string_view text) {
    // The dots a name starts with make it hidden where the system has hidden
    // names: there they begin no extension.
    const std::size_t first = platform::LeadingDotsAreTheName() ? text.find_first_not_of('.') : 0;
    if (first == std::string_view::npos) return std::string(text);
    const std::size_t stop = text.rfind('.');
    if (stop == std::string_view::npos || stop < first) return std::string(text);
    return std::string(text.substr(0, stop));
}

std::string DefaultDestination(std::string_view text, Backslashes backslashes) {
    return StripExtension(BaseName(text, backslashes)) + ".pdx";
}

}  // namespace peldra
