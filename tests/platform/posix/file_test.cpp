// A terminal opened as a file: opening it changes none of its settings;
// the opener switches it to raw transfer, and closing gives the settings
// back.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "platform/posix/native.h"

namespace peldra::platform {
namespace {

struct Flags {
    tcflag_t input, output, local;
    bool operator==(const Flags&) const = default;
};

Flags FlagsOf(int fd) {
    termios settings{};
    EXPECT_EQ(::tcgetattr(fd, &settings), 0);
    return {settings.c_iflag, settings.c_oflag, settings.c_lflag};
}

TEST(TerminalAsAFile, OpeningChangesNothingTheOpenerSwitchesItAndClosingGivesItBack) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string name = ::ptsname(master);
    const int observer = ::open(name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(observer, 0);
    const Flags found = FlagsOf(observer);
    ASSERT_TRUE(found.local & ICANON) << "a new terminal edits lines";
    ASSERT_TRUE(found.output & OPOST);

    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "written to" : "read from");
        FileHandle handle = OpenDevicePath(name, writing, name);
        EXPECT_EQ(FlagsOf(observer), found) << "opening switches nothing";
        handle.SwitchTerminalToRaw();
        const Flags raw = FlagsOf(observer);
        if (writing) {
            EXPECT_FALSE(raw.output & OPOST) << "bytes go out as given";
            EXPECT_EQ(raw.local, found.local) << "input settings are left alone";
        } else {
            EXPECT_FALSE(raw.local & (ICANON | ECHO | ISIG)) << "every byte as typed";
            // The end-of-file key still ends the data.
            ASSERT_EQ(::write(master, "ab\x04" "cd", 5), 5);
            std::uint8_t buffer[16];
            EXPECT_EQ(handle.Read(buffer, sizeof buffer), 2u);
            EXPECT_EQ(handle.Read(buffer, sizeof buffer), 0u);
        }
        handle.Close();
        EXPECT_EQ(FlagsOf(observer), found) << "closing gives the settings back";
    }
    ::close(observer);
    ::close(master);
}

}  // namespace
}  // namespace peldra::platform
