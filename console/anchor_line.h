// The anchor: the line the console writes again on a fresh row where the
// terminal lost its place (the question, the line the bar stands on), as
// its items.
//
// 1. It is the line just written, the row above the cursor; set while text
//    is kept in the background, it is the line of that text, measured once
//    the text lands.
// 2. Measuring finds the rows it takes and whether the row above it is the
//    empty row the run left before it (nothing the run drew shows there),
//    which is the run's to clear.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "console/screen_model.h"

namespace peldra {

class AnchorLine {
public:
    // `items`: none for no anchor; `bar`: the bar stands on it; `held_at`:
    // it follows the first `held_at` items kept in the background (0: on
    // what is shown).
    void Set(std::vector<std::string> items, bool bar, std::size_t held_at) {
        Items = std::move(items);
        Bar = bar && !Items.empty();
        After = held_at;
        Taken = 0;
        Blank = false;
    }
    const std::vector<std::string>& Line() const { return Items; }
    bool Empty() const { return Items.empty(); }
    // The bar stands on it and it is on the screen, not still kept.
    bool BarShown() const { return Bar && After == 0; }
    bool HoldsBar() const { return Bar; }
    std::size_t HeldAt() const { return After; }
    // The text kept in the background is being written: where the anchor
    // lands among it, which is then on the screen.
    std::size_t TakeHeldAt() { return std::exchange(After, 0); }
    void DropHeld() { After = 0; }
    int Rows() const { return Taken; }
    bool BlankAbove() const { return Blank; }
    void NoBlankAbove() { Blank = false; }

    // Rule 2, on `model` as it stands with the cursor below the line;
    // `screen`: the console is a screen, `touched` and drawn on.
    void Measure(const ScreenModel& model, bool screen, bool touched, bool utf8);
    // Just written again from column 1 on `width` columns.
    void Written(int width, bool utf8) { Taken = RowsTaken(Items, width, utf8); }

private:
    std::vector<std::string> Items;
    bool Bar = false;
    std::size_t After = 0;
    int Taken = 0;
    bool Blank = false;
};

}  // namespace peldra
