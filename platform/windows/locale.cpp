// The Windows console shows every character, whatever its code page: a
// name's UTF-8 characters are shown as such.
#include "platform/glyphs.h"

namespace peldra::platform {

bool Utf8Locale() { return true; }

}  // namespace peldra::platform
