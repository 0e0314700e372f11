#include "console/progress_bar.h"

#include "platform/common.h"

namespace peldra {

namespace {

constexpr std::string_view Adding = "Adding ";

}  // namespace

void ShowProgress(RunState& state, std::string_view name) {
    // The first line: the "Adding " line above the cursor is the bar's.
    if (state.BarStep == 0 && state.LineCounter == 0) SetAnchor(state.console, std::string(Adding) + UpperAscii(name));
    if (++state.LineCounter != RedrawInterval) return;
    state.LineCounter = 0;
    if (state.BarLength == BarWidth) state.BarStep = -1;
    if (state.BarLength == 0) state.BarStep = +1;

    ConsoleState& console = state.console;
    const long column = ShownLength(console, Adding) + ShownLength(console, name) + BarGap + 1;
    ShowBar(console, column, state.BarLength, BarWidth);
    state.BarLength += state.BarStep;
}

}  // namespace peldra
