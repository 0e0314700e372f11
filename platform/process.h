// What the run needs of its process before and around everything else.
//
// 1. Standard input, output and error that are closed are opened on the
//    null device (input for reading, the others for writing), so no file
//    opened later can take their place.
// 2. The signal dispositions of the run are set once, before the console
//    takes a terminal: every way out gives the terminals back, the
//    keyboard's interrupt and stop keys are keys, a reader that went away
//    and a file-size limit come back as failed or short writes.
#pragma once

namespace peldra::platform {

void OpenMissingStandardHandles() noexcept;
void InstallSignalDispositions() noexcept;
// Whether standard error is a terminal that the run is in the foreground
// of, for a line meant for a person: a run that ends in the background of
// its terminal ends without a word there.
bool StandardErrorIsForegroundTerminal();

}  // namespace peldra::platform
