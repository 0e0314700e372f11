// Small helpers the tests share: the failure an action raised and the
// cells of the progress bar as a screen shows them.
#pragma once

#include <ostream>
#include <string>

#include "platform/common.h"

namespace peldra {

// A code in a failed expectation shows as its number ("61").
inline void PrintTo(ErrorCode code, std::ostream* out) { *out << static_cast<int>(code); }

}  // namespace peldra

namespace peldra::test {

// The code of the Failure `action` raised; ErrorCode::None when it raised
// none.
ErrorCode CodeOf(auto&& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.Code();
    }
    return ErrorCode::None;
}

// `count` filled cells of the progress bar.
inline std::string Cells(int count) {
    std::string cells;
    for (int i = 0; i < count; ++i) cells += "\u25a0";
    return cells;
}

}  // namespace peldra::test
