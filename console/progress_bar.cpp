#include "console/progress_bar.h"

#include "console/console.h"

#include "platform/common.h"

namespace peldra {

namespace {

constexpr std::string_view Adding = "Adding ";

}  // namespace

void StartAdding(ProgressState& progress, Console& console, std::string_view name) {
    const std::string shown = UpperAscii(name);
    console.WriteLine("");
    console.WriteText(Adding);
    console.WriteLine(shown);
    console.SetAnchor({std::string(Adding), shown}, true);
    progress.BarColumn = console.ShownLength(Adding) + console.ShownLength(shown) + BarGap + 1;
}

void RedrawBar(ProgressState& progress, Console& console) {
    progress.LineCounter = 0;
    if (!progress.Shown) return;
    if (progress.BarLength == BarWidth) progress.BarStep = -1;
    if (progress.BarLength == 0) progress.BarStep = +1;
    console.ShowBar(progress.BarColumn, progress.BarLength, BarWidth);
    progress.BarLength += progress.BarStep;
}

}  // namespace peldra
