#include "run/destination_name.h"

#include "platform/names.h"

#include <gtest/gtest.h>

namespace peldra {
namespace {

TEST(DestinationName, TableOfSources) {
    struct Case {
        const char* reason;
        const char* source;
        const char* destination;
    };
    const Case cases[] = {
        {"the extension is replaced", "README.TXT", "README.pdx"},
        {"a backslash directory goes", "C:\\DOCS\\README.TXT", "README.pdx"},
        {"a slash directory goes", "docs/readme.txt", "readme.pdx"},
        {"a drive prefix without separator stays", "A:README.TXT", "A:README.pdx"},
        {"only the last extension goes", "ARCHIVE.TAR.GZ", "ARCHIVE.TAR.pdx"},
        {"a full stop in the directory is not seen", "DIR.OLD\\README", "README.pdx"},
        {"no extension", "README", "README.pdx"},
        {"a trailing full stop", "README.", "README.pdx"},
        {"a name ending in a separator", "DOCS\\", ".pdx"},
        {"trailing blanks stay without a full stop after them", "README  ", "README  .pdx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultDestination(c.source), c.destination) << c.reason;
    }
}

// The full stops a name starts with are a hidden file's name where the
// system has hidden files; elsewhere (Windows) they begin an extension, as
// on DOS.
TEST(DestinationName, LeadingFullStops) {
    const struct {
        const char* source;
        const char* hidden;
        const char* extension;
    } cases[] = {
        {".bashrc", ".bashrc.pdx", ".pdx"},
        {".config.old", ".config.pdx", ".config.pdx"},
        {"..x", "..x.pdx", "..pdx"},
        {"home/.profile", ".profile.pdx", ".pdx"},
    };
    const bool hidden = platform::LeadingDotsAreTheName();
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultDestination(c.source), hidden ? c.hidden : c.extension) << c.source;
    }
}

// A source found under its name as typed: only a slash ends a directory.
TEST(DestinationName, ASourceReadAsTypedKeepsItsBackslashes) {
    const struct {
        const char* source;
        const char* destination;
    } cases[] = {
        {"a\\b.txt", "a\\b.pdx"},
        {"docs/a\\b.txt", "a\\b.pdx"},
        {"x.d\\readme", "x.pdx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultDestination(c.source, Backslashes::AsTyped), c.destination) << c.source;
    }
}

}  // namespace
}  // namespace peldra
