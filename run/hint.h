// The hint after a run that read a source in a way its text was not made
// for.
//
// 1. Without -l, an LF that ended no line (one read as data) names LF line
//    ends and -l.
// 2. Without -a, a source whose bytes of 80h and above all lay in
//    well-formed UTF-8 (at least one of them) names UTF-8 text and -a.
// 3. Both give one line naming both; neither gives none. The hint is one
//    LF-ended line starting "peldra: ", for standard error at a terminal
//    only, where the run ends in its foreground (in the background it ends
//    without a word): what the run writes elsewhere never depends on it.
//    Each form is at most 80 characters, so it never wraps on a terminal of
//    80 columns.
// 4. A line too long to be read still counts for rule 2 with the bytes of it
//    that were read.
#pragma once

#include <string>

#include "format/ascii_text.h"

namespace peldra {

// The hint's line, or an empty text when there is none.
// What the source turned out to hold, against how it was read.
struct SourceHeld {
    TextSurvey Survey;           // its high bytes
    bool LoneLineFeeds = false;  // an LF outside CR LF
};
// `lf`, `ascii`: -l and -a were given.
std::string Hint(const SourceHeld& seen, bool lf, bool ascii);

}  // namespace peldra
