// The run's state, alive from the start of the run to its end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/progress_bar.h"
#include "format/ascii_text.h"
#include "format/text_files.h"
#include "platform/process.h"
#include "run/command_tail.h"
#include "run/hint.h"

namespace peldra {

struct RunState {
    // The prepared command tail, in the spelling the user typed: the names
    // reach the file system as typed, and the screen shows them upper-cased
    // where it shows them.
    CommandTail Tail;
    std::string SourceName;       // as typed
    std::string DestinationName;  // as typed, or made from the source's
    // A destination made from the source's name lies in the current
    // directory: its backslashes never separate directories.
    Backslashes DestinationBackslashes = Backslashes::MaySeparate;
    // The source is standard input ("-"); the destination is standard
    // output ("-", or a name of the file standard output has open).
    bool SourceIsInput = false;
    bool DestinationIsOutput = false;
    // The standard handles that were closed at the start: what stands in
    // their place now is neither a source nor a destination.
    platform::ClosedStandardHandles ClosedAtStart;
    // Where the destination's name led when the names were settled, for
    // the probe that follows; none for a device name or standard output.
    std::optional<NamePlace> DestinationPlace;
    // The source reads LF as a line end too (-l, --lf), is read as UTF-8 and
    // written as ASCII (-a, --ascii), and has its tabs expanded to every
    // TabWidth-th column (-t, --tabs; 0 when not).
    bool LineFeedEnds = false;
    bool Ascii = false;
    int TabWidth = 0;
    // An existing destination is overwritten without a question (-f,
    // --force); no banner, "Adding" line or bar is shown (-q, --quiet).
    bool Force = false;
    bool Quiet = false;
    // The usage line was shown: a line on standard error tells where help is.
    bool UsageShown = false;
    // What the source turned out to hold, for the hint after the run: set
    // once the run has formatted the source or failed at it.
    bool SourceSeen = false;
    SourceHeld Found;
    RunFiles Files;
    // Where the source's name led, looked up once, until its opening.
    std::optional<NamePlace> SourcePlace;
    ProgressState Progress;
    peldra::Console Console;
    // The failure the run reported first, for the line of its cause.
    std::optional<Failure> Reported;
};

}  // namespace peldra
