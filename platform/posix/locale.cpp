// Whether the user's locale writes UTF-8, as the C library and the
// environment tell.
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/common.h"
#include "platform/glyphs.h"

namespace peldra::platform {

namespace {

// "UTF-8", "utf8", "en_US.UTF-8" and the like.
bool NamesUtf8(std::string_view name) {
    std::string plain;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        plain += UpperAscii(c);
    }
    return plain.find("UTF8") != std::string::npos;
}

}  // namespace

bool Utf8Locale() {
    bool utf8 = false;
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string kept = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = ::nl_langinfo(CODESET);
        utf8 = codeset != nullptr && NamesUtf8(codeset);
        std::setlocale(LC_CTYPE, kept.c_str());
        if (utf8) return true;
    }
    // A static C library may know no locale but C: the name tells.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return NamesUtf8(value);
    }
    return utf8;
}

}  // namespace peldra::platform
