#include "console/progress_bar.h"

#include "platform/common.h"

namespace peldra {

namespace {

constexpr std::string_view Adding = "Adding ";

}  // namespace

void ShowProgress(ProgressState& progress, ConsoleState& console, std::string_view name) {
    // The first line: the "Adding " line above the cursor is the bar's.
    if (progress.BarStep == 0 && progress.LineCounter == 0)
        SetAnchor(console, {std::string(Adding), UpperAscii(name)}, true);
    if (++progress.LineCounter != RedrawInterval) return;
    progress.LineCounter = 0;
    if (progress.BarLength == BarWidth) progress.BarStep = -1;
    if (progress.BarLength == 0) progress.BarStep = +1;

    const long column = ShownLength(console, Adding) + ShownLength(console, name) + BarGap + 1;
    ShowBar(console, column, progress.BarLength, BarWidth);
    progress.BarLength += progress.BarStep;
}

}  // namespace peldra
