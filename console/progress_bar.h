// The bar beside the destination's name that shows the run is working.
//
// 1. Every 40th source line the bar is redrawn, just before that line is
//    formatted. Its field of 40 cells starts three blank columns after the
//    name on the "Adding " row, the row above the cursor. Filled cells are
//    FEh (a small square), the rest of the field is blank.
// 2. The first redraw shows an empty field; each later one shows one
//    filled cell more, up to 40, then one less, down to 0, and so on.
// 3. Each redraw ends at column 1 of the row below the "Adding " row, and
//    is handed to the terminal in one write, at most one a display interval
//    (the console keeps the latest state for the next one). The name's
//    width is counted in cells as shown, once, when the "Adding " line is
//    written.
// 4. The bar never ends the run: where the field does not fit on the row it
//    is cut at the screen's edge, and not drawn where no column is left.
//    With standard output redirected it is not drawn at all.
#pragma once

#include <string_view>

namespace peldra {

class Console;

inline constexpr int RedrawInterval = 40;
inline constexpr int BarWidth = 40;
inline constexpr int BarGap = 3;
// A filled cell of the bar: a small square in code page 437.
inline constexpr char FilledCell = '\xFE';

// How often the bar reaches the terminal: at most once an interval (0:
// every frame), by the driver's clock, read only when the bar changes.
class BarThrottle {
public:
    explicit BarThrottle(long long interval_ns = 0) : IntervalNs(interval_ns) {}
    bool Throttled() const { return IntervalNs > 0; }
    // Whether a frame may be drawn at `now_ns`.
    bool Allows(long long now_ns) const { return DrawnNs == 0 || now_ns - DrawnNs >= IntervalNs; }
    // How long until the next frame may be drawn; 0 or less: it may now.
    long long LeftNs(long long now_ns) const { return DrawnNs + IntervalNs - now_ns; }
    void Drawn(long long now_ns) { DrawnNs = now_ns; }

private:
    long long IntervalNs = 0;
    long long DrawnNs = 0;
};

// The bar's state, all 0 at the start of a run: the lines counted since
// the last redraw, the filled cells of the next redraw and what is added
// to them after it (0 until the first redraw, then +1 or -1), and the
// column the bar's field starts in, found once by StartAdding.
struct ProgressState {
    bool Shown = true;  // false: the bar is never drawn (-q)
    int LineCounter = 0;
    int BarLength = 0;
    int BarStep = 0;
    long BarColumn = 0;
};

// An empty line, then "Adding " and `name` (the destination's name,
// upper-cased) as two items: the line the bar stands on from now on.
void StartAdding(ProgressState& progress, Console& console, std::string_view name);

// Redraws the bar, at every RedrawInterval-th line.
void RedrawBar(ProgressState& progress, Console& console);

// Counts one source line; only every RedrawInterval-th reaches the
// console.
inline void ShowProgress(ProgressState& progress, Console& console) {
    if (++progress.LineCounter != RedrawInterval) return;
    RedrawBar(progress, console);
}

}  // namespace peldra
