#include "console/progress_bar.h"

#include <algorithm>
#include <string>

namespace peldra {

namespace {

constexpr char FilledCell = '\xFE';
constexpr long AddingWidth = 7;  // "Adding "

}  // namespace

void ShowProgress(RunState& state, std::string_view name) {
    if (++state.LineCounter != RedrawInterval) return;
    state.LineCounter = 0;
    if (state.BarLength == BarWidth) state.BarStep = -1;
    if (state.BarLength == 0) state.BarStep = +1;

    ConsoleState& console = state.console;
    const long column = AddingWidth + static_cast<long>(name.size()) + BarGap + 1;
    const int row = CursorRow(console) - 1;
    if (!console.OutputRedirected && row >= 1 && column <= console.Width) {
        const long room = console.Width - column + 1;
        const long filled = std::min<long>(state.BarLength, room);
        const long blanks = std::min<long>(BarWidth - state.BarLength, room - filled);
        BeginFrame(console);
        MoveCursor(console, row, static_cast<int>(column));
        WriteText(console, std::string(static_cast<std::size_t>(filled), FilledCell));
        WriteLine(console, std::string(static_cast<std::size_t>(blanks), ' '));
        EndFrame(console);
    }
    state.BarLength += state.BarStep;
}

}  // namespace peldra
