// The POSIX screen driver on descriptors of the caller's choice, for the
// tests that run it on a terminal of their own.
#pragma once

#include <memory>

#include "platform/screen.h"

namespace peldra::platform {

std::unique_ptr<ScreenDriver> OpenScreenDriverOn(int input, int output, int error);

}  // namespace peldra::platform
