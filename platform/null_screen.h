// A screen driver that shows nothing and reads no key: where a console
// that was never opened writes.
#pragma once

#include "platform/screen.h"

namespace peldra::platform {

// One for the whole process; it holds no state.
ScreenDriver& NullScreenDriver();

}  // namespace peldra::platform
