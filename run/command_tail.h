// The command tail and its two names.
//
// 1. The arguments are joined by single blanks into one tail.
// 2. Blanks at its start are skipped; it ends at the first CR; a to z are
//    upper-cased, every other byte stays. Blanks at its end stay in it.
// 3. It is split at the first blank after the first argument: a blank that
//    was quoted into the first argument belongs to the source. All after
//    that blank, leading blanks removed, is the destination, third words
//    included.
#pragma once

#include <span>
#include <string_view>

#include "run/run_state.h"

namespace peldra {

void PrepareTail(RunState& state, std::span<const std::string_view> arguments);
void SplitTail(RunState& state);

}  // namespace peldra
