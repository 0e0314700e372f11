// What platform/file.h promises of a file handle, held against each
// system's implementation: the same test runs in every build, the Windows
// one under wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>

#include "platform/file.h"

namespace peldra::platform {
namespace {

namespace fs = std::filesystem;

// A file of the test's own in the system's folder for temporary files.
class FileContract : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The name is only chosen here and nothing creates the file, so a test begins with the
        // path missing; the random number keeps runs side by side off each other's file.
        path_ = fs::temp_directory_path() / ("peldra-contract-" + std::to_string(random()) + ".txt");
    }
    void TearDown() override {
        // With an error code passed in, the removal reports failure there instead of throwing, and
        // a file that is already gone is no error.
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    std::string Name() const { return path_.string(); }
    // Reads past the handle under test, through a stream of its own, in binary so that Windows
    // translates no line ends. A file that cannot be opened gives the same empty string as an
    // empty one.
    std::string Content() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path path_;
};

// What every handle that holds no file does: nothing, and says so.
void ExpectHoldsNothing(FileHandle& handle, const char* why) {
    SCOPED_TRACE(why);
    std::uint8_t buffer[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(handle.Native(), nullptr);
    EXPECT_FALSE(handle.IsDevice());
    EXPECT_FALSE(handle.IsStream());
    EXPECT_FALSE(handle.ReadWouldWait());
    EXPECT_EQ(handle.Read(buffer, sizeof buffer), 0u) << "the end of the data";
    EXPECT_EQ(handle.Write(buffer, sizeof buffer), 0u) << "nothing stored";
    // These four return nothing to compare: the check is that each comes back, in this order, and
    // that the handle still holds nothing after being closed twice.
    handle.Truncate();
    handle.SeekEnd();
    handle.Close();
    handle.CloseQuietly();
    EXPECT_EQ(handle.Native(), nullptr);
}

TEST_F(FileContract, AHandleThatHoldsNoFileDoesNothing) {
    FileHandle never;
    ExpectHoldsNothing(never, "never opened");

    FileHandle closed = FileHandle::OpenForWriting(DirectoryHandle(), Name(), Name());
    ASSERT_NE(closed.Native(), nullptr);
    closed.Close();
    ExpectHoldsNothing(closed, "closed");

    FileHandle quietly = FileHandle::OpenForWriting(DirectoryHandle(), Name(), Name());
    quietly.CloseQuietly();
    ExpectHoldsNothing(quietly, "closed quietly");

    FileHandle from = FileHandle::OpenForWriting(DirectoryHandle(), Name(), Name());
    FileHandle to = std::move(from);
    ExpectHoldsNothing(from, "moved from");
    EXPECT_NE(to.Native(), nullptr) << "the file went with the move";
}

TEST_F(FileContract, WritingCreatesAMissingFileAndNeverShortensAnExistingOne) {
    {
        FileHandle created = FileHandle::OpenForWriting(DirectoryHandle(), Name(), Name());
        const std::uint8_t bytes[] = {'k', 'e', 'p', 't'};
        EXPECT_EQ(created.Write(bytes, sizeof bytes), sizeof bytes) << "a write tells what it stored";
        EXPECT_FALSE(created.IsDevice()) << "a regular file is no device";
        // Keep has to come before Close: without it a file that the opening made may be removed
        // again, and the content read below would be empty.
        created.Keep();
        created.Close();
    }
    EXPECT_EQ(Content(), "kept");
    {
        FileHandle again = FileHandle::OpenForWriting(DirectoryHandle(), Name(), Name());
        // Read while the handle is still open, so that a cut made by the opening shows here and
        // one made by the closing shows in the check after the block.
        EXPECT_EQ(Content(), "kept") << "opened, not shortened";
        again.Close();
    }
    EXPECT_EQ(Content(), "kept") << "closed with nothing written";
    {
        FileHandle read = FileHandle::OpenForReading(DirectoryHandle(), Name(), Name());
        // The second handle is a temporary that lives to the end of the comparison, so both are
        // open when their identities are taken.
        EXPECT_EQ(read.Identity(), FileHandle::OpenForReading(DirectoryHandle(), Name(), Name()).Identity())
            << "two handles of one file are one file";
        std::uint8_t buffer[16] = {};
        // The buffer has room for 16 bytes and the file holds 4, so a short count is the normal
        // result near the end, and only 0 means the end.
        EXPECT_EQ(read.Read(buffer, sizeof buffer), 4u);
        EXPECT_EQ(read.Read(buffer, sizeof buffer), 0u) << "then the end";
        EXPECT_FALSE(read.ReadWouldWait()) << "a regular file never waits";
    }
    {
        FileHandle emptied = FileHandle::OpenForWriting(DirectoryHandle(), Name(), Name());
        emptied.Truncate();
        emptied.Keep();
        emptied.Close();
    }
    EXPECT_EQ(Content(), "") << "cut, and kept so";
}

}  // namespace
}  // namespace peldra::platform
