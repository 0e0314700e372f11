// Asking before an existing destination is overwritten.
//
// 1. The destination is probed by looking it up, once the source is open;
//    only a regular file is opened for reading, so no terminal or line
//    changes its settings before the question (the run's own opening does
//    that after it). A destination that is not found needs no question,
//    and neither does a FIFO or a socket: what is written into one
//    replaces nothing. The question is asked only of a run that can go
//    ahead: whatever the opening for writing would fail on ends the run
//    here, before anyone is asked, as the run reports every failure: a bad
//    name, a missing directory or a name under a file, a directory, the
//    source itself, a file that may not be written or that another run
//    holds, a new name in a directory that takes no new file, a device not
//    plugged in, a drive that is not ready. A file that may be written but
//    not read is still asked about.
// 2. The question is an empty line, the name upper-cased, and
//    " already exists. Overwrite (y/n)?" as a separate item. Where
//    standard output is no terminal but standard error is, the question
//    goes to standard error as well.
// 3. The answer is not shown. y or Y lets the run go on; n or N ends it
//    with nothing written; every other key is ignored. Redirected input
//    that ends before an answer ends the run silently, like n; keys that
//    cannot be read (a read error) end it as a failure, with nothing
//    written. The probe only tells the run which of these it was; the run
//    ends itself.
// 4. The question waits for keys without using the processor, and takes
//    each key as soon as it is typed.
// 5. Keys never come from the run's own files: when standard input is the
//    source or the destination (the same device and inode), the answer is
//    read from the controlling terminal, and without one the question ends
//    the run as at the end of input. So it is where the source is standard
//    input itself. The probe only looks at the names; the source is opened
//    after the question, as always.
// 6. The probe takes no lock (it only tries whether another holds one) and
//    reports a missing destination without raising a failure.
// 7. The file asked about is kept for the opening for writing to compare
//    with: a regular file by the descriptor the probe opened, held until
//    then; a device or a FIFO, which is only looked at, by the identity the
//    lookup found.
// 8. A destination whose last part is a link that another user left in a
//    shared (world-writable, sticky) directory is refused before any
//    question (70): it is not followed.
// 9. Where the destination is a symbolic link to an existing file, a line
//    "peldra: 'name' is a link to '/full/path'" on standard error names
//    that file just before the question, controls shown as "?"; where
//    standard error is the console's terminal, it stands on the row above
//    the question.
#pragma once

#include <optional>
#include <string>

#include "console/console.h"
#include "format/text_files.h"
#include "platform/common.h"

namespace peldra {

// What the probe found, for the run to act on: it goes on, the user
// declined (n), the input ended before an answer, or a failure ends it.
enum class ProbeVerdict { GoOn, Declined, InputEnded, Failed };
struct ProbeOutcome {
    ProbeVerdict Verdict = ProbeVerdict::GoOn;
    std::optional<Failure> Failed;  // with ProbeVerdict::Failed: what failed
};

// Probes the destination `name` among `files` (whose source is open where
// it is a file), its backslashes read as `backslashes` says; after a yes
// what it learned is handed to `files` (rule 7); `source` is the source's
// identity where it is known, and `source_is_input` says that the source is
// standard input. `known` is where a lookup of `name` led moments
// ago, used instead of a new lookup. `force`: no question is asked, and the
// answer is yes (a destination refused is still refused).
[[nodiscard]] ProbeOutcome ProbeDestination(Console& console, RunFiles& files, const std::string& name,
                                            const std::optional<platform::FileIdentity>& source,
                                            Backslashes backslashes = Backslashes::MaySeparate,
                                            bool source_is_input = false, NamePlace* known = nullptr,
                                            bool force = false);

// The answer to the question.
enum class Answer { Yes, No, InputEnded };
// `link_note`: the line of rule 9, without its LF; empty for none.
[[nodiscard]] Answer AskOverwrite(Console& console, const std::string& name, const std::string& link_note = "");

}  // namespace peldra
