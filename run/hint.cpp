#include "run/hint.h"

namespace peldra {

std::string Hint(const SourceHeld& seen, bool lf, bool ascii) {
    const bool line_feeds = !lf && seen.LoneLineFeeds;
    const bool utf8 = !ascii && seen.Survey.Utf8();
    if (line_feeds && utf8) return "peldra: LF line ends and UTF-8 text; peldra -la reads them as such\n";
    if (line_feeds) return "peldra: the source has LF line ends; peldra -l reads them as such\n";
    if (utf8) return "peldra: the source has UTF-8 text; peldra -a reads it as such\n";
    return {};
}

}  // namespace peldra
