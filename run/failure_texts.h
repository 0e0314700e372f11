// The words a failure is reported in: the standard text of each code and
// what each operation was doing, for the report of an uncaught failure and
// the line of cause.
#pragma once

#include <string_view>

#include "platform/common.h"

namespace peldra {

// The standard text of a code ("Disk full"); "Unprintable error" for a
// code that has none.
std::string_view StandardText(ErrorCode code);

struct OperationTexts {
    std::string_view Doing;    // "while ..." in the report of an uncaught failure
    std::string_view Cannot;   // the cause line: "cannot open", then the name, then
    std::string_view After;    // " for reading"
};

OperationTexts TextsOf(Operation operation);

}  // namespace peldra
