// A terminal opened as a file: opening it changes none of its settings;
// the opener switches it to raw transfer, and closing gives the settings
// back.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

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

// How a system error becomes the program's code, one row each, with the
// reason the row is there.
TEST(SystemErrors, MapOntoTheProgramsCodes) {
    struct Mapped {
        int error;
        Operation call;
        bool device;
        ErrorCode code;
        const char* why;
    };
    const std::vector<Mapped> rows = {
        {ENOENT, Operation::OpenForReading, false, ErrorCode::FileNotFound, "no such file"},
        {EACCES, Operation::OpenForWriting, false, ErrorCode::PathFileAccessError, "not allowed"},
        {ENOSPC, Operation::Write, false, ErrorCode::DiskFull, "a full disk"},
        {ENOSPC, Operation::Write, true, ErrorCode::DeviceIoError, "a device that takes no more"},
        {ENOSPC, Operation::OpenForWriting, false, ErrorCode::TooManyFiles, "no room for a new entry"},
        {EPIPE, Operation::Write, true, ErrorCode::DeviceIoError, "a pipe whose reader has gone"},
        {EINVAL, Operation::OpenForReading, false, ErrorCode::FileNotFound, "an open's other refusal"},
        {EINVAL, Operation::OpenForWriting, false, ErrorCode::TooManyFiles, "a creation's other refusal"},
        {EINVAL, Operation::Seek, false, ErrorCode::BadRecordNumber, "a move to the end that fails"},
        {EINVAL, Operation::Close, false, ErrorCode::PathFileAccessError, "any other failure"},
    };
    for (const Mapped& row : rows)
        EXPECT_EQ(CodeForError(std::error_code(row.error, std::generic_category()), row.call, row.device), row.code)
            << row.error << ": " << row.why;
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

namespace peldra::platform {
namespace {

// One file is one file under == alone; a stacked mount's second view is
// told apart from two files only by all three of inode, size and time.
TEST(FileIdentities, EqualityAndTheStackedMountsView) {
    const FileIdentity file = FileIdentity::Of(44, 1000, 20, 1'700'000'000'123456789, 1'700'000'001'5);
    struct Row {
        const char* reason;
        FileIdentity other;
        bool equal;
        bool stacked;
    };
    const Row rows[] = {
        {"the same device and inode, whatever else", FileIdentity::Of(44, 1000, 99, 5), true, false},
        {"another inode on the same device", FileIdentity::Of(44, 1001, 20, 1'700'000'000'123456789), false, false},
        {"another device, inode, size and time alike", FileIdentity::Of(65024, 1000, 20, 1'700'000'000'123456789),
         false, true},
        {"another device, the time a nanosecond apart", FileIdentity::Of(65024, 1000, 20, 1'700'000'000'123456790),
         false, false},
        {"another device, another size", FileIdentity::Of(65024, 1000, 21, 1'700'000'000'123456789), false, false},
        {"another device, another inode", FileIdentity::Of(65024, 1001, 20, 1'700'000'000'123456789), false, false},
        {"through an overlay, another inode, size and both times alike",
         FileIdentity::Of(65024, 1001, 20, 1'700'000'000'123456789, 1'700'000'001'5, true), false, true},
        {"through an overlay, the change time apart",
         FileIdentity::Of(65024, 1001, 20, 1'700'000'000'123456789, 1'700'000'001'6, true), false, false},
        {"another inode and both times alike, but no overlay seen",
         FileIdentity::Of(65024, 1001, 20, 1'700'000'000'123456789, 1'700'000'001'5, false), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        EXPECT_EQ(file == row.other, row.equal);
        EXPECT_EQ(file.StackedViewOf(row.other), row.stacked);
        EXPECT_EQ(row.other.StackedViewOf(file), row.stacked) << "either way round";
        EXPECT_EQ(file.SameFile(row.other), row.equal || row.stacked);
    }
}

// A regular file is read up to the size it had at its opening, however it
// grows; an empty one is read to its end.
TEST(FileReading, ARegularFileIsReadUpToItsSizeAtOpening) {
    char name[] = "/tmp/peldra-grow-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    const std::string first(100000, 'a');
    ASSERT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    FileHandle handle = FileHandle::OpenForReading(DirectoryHandle(), name, name);
    std::uint8_t buffer[65536];
    std::size_t total = handle.Read(buffer, sizeof buffer);
    ASSERT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size())) << "it grows";
    for (std::size_t got; (got = handle.Read(buffer, sizeof buffer)) > 0;) total += got;
    EXPECT_EQ(total, first.size());

    ASSERT_EQ(::ftruncate(fd, 0), 0);
    FileHandle empty = FileHandle::OpenForReading(DirectoryHandle(), name, name);
    ASSERT_EQ(::pwrite(fd, "xyz", 3, 0), 3) << "written once it was opened empty";
    total = 0;
    for (std::size_t got; (got = empty.Read(buffer, sizeof buffer)) > 0;) total += got;
    EXPECT_EQ(total, 3u) << "a file of size 0 at opening is read to its end";
    ::close(fd);
    ::unlink(name);
}

// A file written is kept only where Keep comes before its closing: an old
// one is replaced then, with its mode, or else left as it was; one the
// opening made is removed. Where the new file could not keep what the old
// one had (a second hard link), it is written in place.
TEST(FileWriting, AFileIsKeptOnlyWhereItIsToStay) {
#ifdef PELDRA_POSIX_ONLY
    GTEST_SKIP() << "the POSIX forms write an old file in place";
#endif
    char folder[] = "/tmp/peldra-keep-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const auto write_file = [](const std::string& path, const std::string& text) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        ::chmod(path.c_str(), 0640);
    };
    const auto read_file = [](const std::string& path) {
        std::string text;
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) return std::string("(none)");
        char buffer[256];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        return text;
    };
    struct Row {
        const char* reason;
        bool exists;
        bool second_link;
        bool kept;
        std::string after;
    };
    const Row rows[] = {
        {"an old file, kept: replaced", true, false, true, "new"},
        {"an old file, not kept: as it was", true, false, false, "old content"},
        {"a new file, kept: there", false, false, true, "new"},
        {"a new file, not kept: gone", false, false, false, "(none)"},
        {"an old file with a second link: in place", true, true, true, "new"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        const std::string path = dir + "/out.pdx";
        const std::string other = dir + "/other.pdx";
        ::unlink(path.c_str());
        ::unlink(other.c_str());
        if (row.exists) write_file(path, "old content");
        if (row.second_link) {
            ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        }
        {
            FileHandle handle = FileHandle::OpenForWriting(DirectoryHandle(), path, path);
            handle.Truncate();
            const std::uint8_t bytes[] = {'n', 'e', 'w'};
            ASSERT_EQ(handle.Write(bytes, sizeof bytes), 3u);
            if (row.kept) handle.Keep();
            handle.Close();
        }
        EXPECT_EQ(read_file(path), row.after);
        if (row.second_link) {
            EXPECT_EQ(read_file(other), "new") << "both names are the one file";
        }
        struct stat info {};
        if (row.exists && ::stat(path.c_str(), &info) == 0) {
            EXPECT_EQ(info.st_mode & 07777, 0640u) << "the mode stays";
        }
    }
    // Through a link, the file it leads to is replaced; the link stays.
    write_file(dir + "/target.pdx", "old content");
    ::unlink((dir + "/link.pdx").c_str());
    ASSERT_EQ(::symlink("target.pdx", (dir + "/link.pdx").c_str()), 0);
    {
        FileHandle handle = FileHandle::OpenForWriting(DirectoryHandle(), dir + "/link.pdx", "link.pdx");
        handle.Truncate();
        const std::uint8_t bytes[] = {'n', 'e', 'w'};
        ASSERT_EQ(handle.Write(bytes, sizeof bytes), 3u);
        handle.Keep();
        handle.Close();
    }
    EXPECT_EQ(read_file(dir + "/target.pdx"), "new");
    struct stat link {};
    ASSERT_EQ(::lstat((dir + "/link.pdx").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link is still a link";
    for (const char* name : {"out.pdx", "other.pdx", "target.pdx", "link.pdx"}) ::unlink((dir + "/" + name).c_str());
    EXPECT_EQ(::rmdir(folder), 0) << "nothing left beside the files";
}

}  // namespace
}  // namespace peldra::platform
