#include "format/file_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/text_files.h"
#include "platform/posix/native.h"
#include "tests/support/support.h"

namespace peldra {
namespace {

namespace fs = std::filesystem;

using test::CodeOf;

// Parts that are each short enough, together `length` bytes long (the
// system's limit unless told), after `start`.
std::string LongPath(std::size_t length = PATH_MAX, std::string start = "") {
    std::string path = std::move(start);
    while (path.size() + NAME_MAX + 1 <= length) path += std::string(NAME_MAX, 'n') + "/";
    if (path.size() < length) path += std::string(length - path.size(), 'n');
    return path;
}

TEST(CheckNameText, RefusesWhatTheRulesRefuseAndNothingElse) {
    struct NameCase {
        const char* reason;
        std::string name;
        ErrorCode code;
    };
    const NameCase cases[] = {
        {"the empty name", "", ErrorCode::BadFileNameOrNumber},
        {"a control byte in the last part", "a\x01.txt", ErrorCode::BadFileName},
        {"a control byte in a directory part", "d\tir/a.txt", ErrorCode::BadFileName},
        {"a control byte that .. would drop is still refused", "x\x1f/../a.txt", ErrorCode::BadFileName},
        {"an asterisk in the last part", "*.txt", ErrorCode::BadFileName},
        {"a question mark in the last part", "sub/a?.txt", ErrorCode::BadFileName},
        {"a backslash separates the last part too", "sub\\a?.txt", ErrorCode::BadFileName},
        {"a wildcard that .. brings back into the last place", "a*/b/..", ErrorCode::BadFileName},
        {"a wildcard before a trailing separator is in the last part", "x/a*/", ErrorCode::BadFileName},
        {"a part longer than the system allows", std::string(NAME_MAX + 1, 'n'), ErrorCode::BadFileName},
        {"a name as long as the path limit", LongPath(), ErrorCode::BadFileName},
        {"an absolute name as long as the path limit", LongPath(PATH_MAX, "/"), ErrorCode::BadFileName},
        {"a name one byte below the path limit", LongPath(PATH_MAX - 1), ErrorCode::None},
        {"a wildcard in an earlier part reaches the system", "*/a.txt", ErrorCode::None},
        {"nor does a backslash make it the last", "*\\a.txt", ErrorCode::None},
        {"a wildcard dropped by .. is gone", "a*/..", ErrorCode::None},
        {"several full stops and a leading one are ordinary", ".a.b.c", ErrorCode::None},
        {"no 8.3 truncation or refusal", "longname1.text", ErrorCode::None},
        {"characters that are bad elsewhere are ordinary here", "a+,;<=>[]|\"b", ErrorCode::None},
        {"a colon is ordinary, drive letters mean nothing", "C:a.txt", ErrorCode::None},
        {"not a device name: the colon is the sixth character", "SCRNX:", ErrorCode::None},
        {"blanks and high bytes stay, nothing is trimmed", " a b \xE9 ", ErrorCode::None},
        {"... is an ordinary part", ".../a", ErrorCode::None},
        {"climbing above the root is allowed", "../../../a.txt", ErrorCode::None},
        {"/.. is the root, as the system takes it", "/../tmp/a", ErrorCode::None},
        {"the root itself", "/", ErrorCode::None},
    };
    for (const NameCase& c : cases) EXPECT_EQ(CodeOf([&] { CheckNameText(c.name); }), c.code) << c.reason;
}

TEST(PickSpelling, TheExactSpellingWinsElseTheFirstInByteOrder) {
    const std::vector<std::string> entries = {"readme.pdx", "Notes.TXT", "notes.txt", "NOTES.txt", "\xC9t\xE9"};
    struct Pick {
        const char* reason;
        std::string part;
        std::optional<std::string> entry;
    };
    const Pick picks[] = {
        {"the exact spelling", "notes.txt", "notes.txt"},
        {"several match, none exactly: the first in byte order", "NoTeS.TxT", "NOTES.txt"},
        {"one matches in other case", "README.PDX", "readme.pdx"},
        {"only a to z are letters here: high bytes must match as they are", "\xC9T\xE9", "\xC9t\xE9"},
        {"no high-byte case folding", "\xE9T\xE9", std::nullopt},
        {"a prefix is no match", "readme", std::nullopt},
        {"nothing like it", "other", std::nullopt},
    };
    for (const Pick& p : picks) EXPECT_EQ(platform::PickSpelling(p.part, entries), p.entry) << p.reason;
}

// A temporary directory, gone with the test.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "peldra-names-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string At(const std::string& name) const { return dir_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(At(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(At(name), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    std::string dir_;
};

using FindNameTest = InTempDir;

// What a lookup found, as the file it names: its content, or "" when the
// name leads nowhere.
std::string Content(const NamePlace& place) {
    if (place.PathError || place.Status.Error) return "";
    const int fd = ::openat(platform::DirectoryDescriptor(place.Directory), place.Last.c_str(), O_RDONLY);
    if (fd < 0) return "";
    std::string bytes(64, '\0');
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

TEST_F(FindNameTest, EachPartTakesTheSpellingOnDisk) {
    fs::create_directories(At("Docs/sub"));
    fs::create_directories(At("a/deep/dir"));
    Write("Docs/sub/ReadMe.txt", "readme");
    Write("Docs/sub/both.txt", "lower");
    Write("Docs/sub/BOTH.txt", "upper");
    Write("a/deep/Deep.txt", "deep");
    Write("Top.txt", "top");
    fs::create_directory_symlink(At("a/deep/dir"), At("Link"));
    struct Match {
        const char* reason;
        std::string typed;
        std::string content;  // "" : nothing there
        std::string last;     // the spelling the system is asked for
    };
    const Match matches[] = {
        {"as spelled", "Docs/sub/ReadMe.txt", "readme", "ReadMe.txt"},
        {"every part in other case", "DOCS/SUB/README.TXT", "readme", "ReadMe.txt"},
        {"backslashes separate parts", "docs\\sub\\readme.txt", "readme", "ReadMe.txt"},
        {"the exact spelling wins", "docs/sub/both.txt", "lower", "both.txt"},
        {"none exact: the first in byte order", "docs/sub/Both.txt", "upper", "BOTH.txt"},
        {"a new file keeps the spelling typed", "DOCS/New.TXT", "", "New.TXT"},
        {".. after a link goes where the link leads", "Link/../Deep.txt", "deep", "Deep.txt"},
        {".. after a link in other case goes there too", "link/../deep.TXT", "deep", "Deep.txt"},
        {"a . part and empty parts are the system's", "./docs//./SUB/readme.txt", "readme", "ReadMe.txt"},
        {".. out of a directory found in other case", "DOCS/../top.txt", "top", "Top.txt"},
    };
    for (const Match& m : matches) {
        const NamePlace place = FindName(At(m.typed));
        EXPECT_EQ(Content(place), m.content) << m.reason;
        EXPECT_EQ(fs::path(place.Last).filename().string(), m.last) << m.reason;
    }
    EXPECT_TRUE(Missing(FindName(At("DOCS/New.TXT"))));
}

TEST_F(FindNameTest, AsTypedFirstThenBackslashesAsSlashes) {
    fs::create_directories(At("docs"));
    fs::create_directories(At("both"));
    Write("a\\b.txt", "backslash");
    Write("docs/notes.txt", "notes");
    Write("both\\x", "as typed");
    Write("both/x", "as slashes");
    struct Reading {
        const char* reason;
        std::string typed;
        Backslashes backslashes;
        std::string content;  // "" : nothing there
        bool slash_reading;
    };
    const Reading readings[] = {
        {"a backslash in a name that exists as typed", "a\\b.txt", Backslashes::MaySeparate, "backslash", false},
        {"nothing as typed: the backslash is a slash", "docs\\notes.txt", Backslashes::MaySeparate, "notes", true},
        {"both there: as typed wins", "both\\x", Backslashes::MaySeparate, "as typed", false},
        {"letter case is matched in the slash reading", "DOCS\\NOTES.TXT", Backslashes::MaySeparate, "notes", true},
        {"a name the program made keeps its backslash", "docs\\notes.txt", Backslashes::AsTyped, "", false},
        {"and is still matched for letter case", "A\\B.TXT", Backslashes::AsTyped, "backslash", false},
    };
    for (const Reading& r : readings) {
        const NamePlace place = FindName(At(r.typed), r.backslashes);
        EXPECT_EQ(Content(place), r.content) << r.reason;
        EXPECT_EQ(place.SlashReading, r.slash_reading) << r.reason;
    }
    EXPECT_TRUE(Missing(FindName(At("docs\\notes.txt"), Backslashes::AsTyped)))
        << "a new file of that name in the directory itself";
    EXPECT_TRUE(Missing(FindName(At("docs\\new.pdx")))) << "a new file in docs/";
    EXPECT_EQ(FindName(At("nodir\\new.pdx")).PathError.value(), ENOENT) << "no directory of the slash reading";
}

TEST_F(FindNameTest, WhereTheWalkStops) {
    fs::create_directories(At("Docs"));
    Write("Docs/file", "f");
    fs::create_symlink("nowhere", At("link"));
    Write("LINK", "other");
    EXPECT_EQ(FindName(At("NoDir/README.TXT")).PathError.value(), ENOENT) << "a missing directory";
    EXPECT_FALSE(Missing(FindName(At("NoDir/README.TXT")))) << "is not a missing file";
    EXPECT_EQ(FindName(At("docs/FILE/x")).PathError.value(), ENOTDIR) << "a file where a directory should be";
    const NamePlace dangling = FindName(At("link"));
    EXPECT_TRUE(dangling.Status.Dangling) << "a dangling link exists as spelled";
    EXPECT_FALSE(Missing(dangling));
    const NamePlace directory = FindName(At("DOCS/"));
    EXPECT_FALSE(directory.Status.Error) << "a trailing separator names a directory";
    EXPECT_EQ(directory.Last, "Docs/") << "and stays in the name the system is asked for";
    EXPECT_EQ(FindName(At("docs/FILE/")).Status.Error.value(), ENOTDIR) << "never a file";
}

TEST_F(FindNameTest, RelativeNamesAreTheSystemsAndAbsoluteOnesNeedNoCurrentDirectory) {
    fs::create_directories(At("a/deep/dir"));
    fs::create_directories(At("gone"));
    Write("a/deep/deep.txt", "deep");
    Write("Abs.txt", "abs");
    fs::create_directory_symlink(At("a/deep/dir"), At("sub"));
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    // The text would make sub/.. the current directory; the system goes to a/deep.
    EXPECT_EQ(Content(FindName("sub/../deep.txt")), "deep");
    EXPECT_EQ(Content(FindName("SUB/../DEEP.TXT")), "deep");
    EXPECT_EQ(FindName("sub/../deep.txt").Directory.Native(), nullptr) << "tried as typed first";

    fs::current_path(At("gone"));
    fs::remove(At("gone"));
    EXPECT_EQ(Content(FindName(At("Abs.txt"))), "abs");
    EXPECT_EQ(Content(FindName(At("ABS.TXT"))), "abs") << "letter case from the root";
    EXPECT_TRUE(Missing(FindName("abs.txt"))) << "a relative name in a removed directory finds nothing";
    fs::current_path(previous);
}

// The checks of an opening, over a table of open files.
class Openings : public InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        Write("notes.txt", "kept\r\n");
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        files_.CloseAll();
        fs::current_path(previous_);
        InTempDir::TearDown();
    }
    ErrorCode OpenRead(FileSlot slot, const std::string& name) {
        return CodeOf([&] { files_.OpenForReading(slot, name); });
    }
    ErrorCode OpenWrite(FileSlot slot, const std::string& name) {
        return CodeOf([&] { files_.OpenForWriting(slot, name); });
    }
    ErrorCode Look(FileSlot slot, const std::string& name) {
        const std::optional<Failure> failure = files_.LookForReading(slot, name).Failed;
        return failure ? failure->Code() : ErrorCode::None;
    }
    // The failure an opening for writing raises.
    Failure WriteFailure(FileSlot slot, const std::string& name) {
        try {
            files_.OpenForWriting(slot, name);
        } catch (const Failure& failure) {
            return failure;
        }
        return Failure(ErrorCode::None);
    }
    RunFiles files_;
    fs::path previous_;
};

TEST_F(Openings, TheChecksComeInTheirOrder) {
    struct Order {
        const char* reason;
        FileSlot slot;
        std::string name;
        ErrorCode code;
    };
    ASSERT_EQ(OpenRead(1, "notes.txt"), ErrorCode::None);
    const Order orders[] = {
        {"a slot above 255 comes before the empty name", 256, "", ErrorCode::BadFileNameOrNumber},
        {"a slot above 255 comes before a bad name", 256, "*", ErrorCode::BadFileNameOrNumber},
        {"the empty name", 3, "", ErrorCode::BadFileNameOrNumber},
        {"a bad name comes before slot 0", 0, "*", ErrorCode::BadFileName},
        {"slot 0 with a good name", 0, "x", ErrorCode::BadFileNameOrNumber},
        {"a bad name comes before the slot in use", 1, "a\x7.txt", ErrorCode::BadFileName},
        {"the slot in use", 1, "other.txt", ErrorCode::FileAlreadyOpen},
        {"the slot in use comes before the device's mode", 1, "PIPE:", ErrorCode::FileAlreadyOpen},
    };
    for (const Order& o : orders) EXPECT_EQ(OpenWrite(o.slot, o.name), o.code) << o.reason;
    EXPECT_FALSE(fs::exists(At("x")));
    EXPECT_FALSE(fs::exists(At("other.txt"))) << "nothing is created before the checks have passed";
}

TEST_F(Openings, DeviceNames) {
    struct DeviceCase {
        const char* reason;
        std::string name;
        FileMode mode;
        ErrorCode code;
    };
    const DeviceCase cases[] = {
        {"PIPE: is gone, for reading", "PIPE:", FileMode::Reading, ErrorCode::FeatureRemoved},
        {"PIPE: is gone, for writing", "pipe:anything", FileMode::Writing, ErrorCode::FeatureRemoved},
        {"the keyboard cannot be written", "KYBD:", FileMode::Writing, ErrorCode::BadFileMode},
        {"the screen cannot be read", "scrn:xyz", FileMode::Reading, ErrorCode::BadFileMode},
        {"the console cannot be read", "Cons:", FileMode::Reading, ErrorCode::BadFileMode},
        {"a printer cannot be read", "LPT1:", FileMode::Reading, ErrorCode::BadFileMode},
        {"nor the third", "lpt3:", FileMode::Reading, ErrorCode::BadFileMode},
        {"a device name skips the name rules", "PIPE:*?\x01", FileMode::Reading, ErrorCode::FeatureRemoved},
    };
    for (const DeviceCase& c : cases) {
        const ErrorCode code = c.mode == FileMode::Reading ? OpenRead(3, c.name) : OpenWrite(3, c.name);
        EXPECT_EQ(code, c.code) << c.reason;
        EXPECT_EQ(files_.At(3), nullptr) << c.reason;
    }
    for (const char* name : {"SCRN", "SCRNX:", "LPT4:", "KYB:"}) EXPECT_FALSE(FindDevice(name)) << name;
    ASSERT_TRUE(FindDevice("com2:"));
    EXPECT_EQ(FindDevice("com2:")->Unit, platform::DeviceUnit::Serial2);
    EXPECT_TRUE(FindDevice("com2:")->Readable && FindDevice("com2:")->Writable);
}

TEST_F(Openings, OneFileUnderAnotherNameIsAlreadyOpen) {
    ::mkdir(At("sub").c_str(), 0777);
    fs::create_symlink("notes.txt", At("link.txt"));
    fs::create_hard_link(At("notes.txt"), At("hard.txt"));
    const std::string here = fs::path(dir_).filename().string();
    ASSERT_EQ(OpenRead(1, "notes.txt"), ErrorCode::None);
    struct Alias {
        const char* reason;
        std::string name;
    };
    const Alias aliases[] = {
        {"the same name", "notes.txt"},
        {"through .", "./notes.txt"},
        {"through ..", "../" + here + "/notes.txt"},
        {"through a directory and ..", "sub/../notes.txt"},
        {"with backslashes", ".\\sub\\..\\notes.txt"},
        {"by its absolute name", At("notes.txt")},
        {"through a symbolic link", "link.txt"},
        {"through a hard link", "hard.txt"},
        {"the directory in other case", "SUB/../notes.txt"},
    };
    for (const Alias& a : aliases) EXPECT_EQ(OpenWrite(2, a.name), ErrorCode::FileAlreadyOpen) << a.reason;
    EXPECT_EQ(Read("notes.txt"), "kept\r\n");
    // The last part of a name written is as typed: in other letter case it
    // is another file, made new.
    ASSERT_EQ(OpenWrite(2, "NOTES.TXT"), ErrorCode::None);
    files_.CloseFile(2);
    EXPECT_TRUE(fs::exists(At("NOTES.TXT")));
    EXPECT_EQ(Read("notes.txt"), "kept\r\n");
    ::unlink(At("NOTES.TXT").c_str());

    EXPECT_EQ(OpenRead(2, "hard.txt"), ErrorCode::None) << "a second reader is allowed";
    files_.CloseFile(2);
    EXPECT_EQ(OpenWrite(2, "out.txt"), ErrorCode::None);
    EXPECT_EQ(OpenRead(3, "OUT.TXT"), ErrorCode::FileAlreadyOpen) << "a file open for writing is read nowhere else";
    EXPECT_EQ(OpenWrite(3, "./out.txt"), ErrorCode::FileAlreadyOpen) << "nor written in a second slot";
}

TEST_F(Openings, TwoFilesWhoseNamesDifferOnlyInCaseAreTwoFiles) {
    Write("NOTES.TXT", "other\r\n");
    ASSERT_EQ(OpenRead(1, "notes.txt"), ErrorCode::None);
    ASSERT_EQ(OpenWrite(2, "NOTES.TXT"), ErrorCode::None);
    EXPECT_NE(files_.At(1)->Handle.Identity(), files_.At(2)->Handle.Identity());
    files_.CloseAll();
    EXPECT_EQ(Read("notes.txt"), "kept\r\n");
    EXPECT_EQ(Read("NOTES.TXT"), "") << "written, and emptied as it received no record";
}

TEST_F(Openings, TheFileOpenedIsTheOneTheSystemFinds) {
    ::mkdir(At("Docs").c_str(), 0777);
    Write("Docs/ReadMe.txt", "r\r\n");
    ASSERT_EQ(OpenRead(1, "DOCS\\README.TXT"), ErrorCode::None);
    struct stat info {};
    ASSERT_EQ(::stat(At("Docs/ReadMe.txt").c_str(), &info), 0);
    EXPECT_EQ(files_.At(1)->Handle.Identity(), platform::FileIdentity::Of(info.st_dev, info.st_ino));
    EXPECT_EQ(files_.ReaderOf(1).ReadLine(), "r") << "and it is that file that is read";
    EXPECT_EQ(files_.At(1)->Name, "DOCS\\README.TXT");
    ASSERT_EQ(OpenWrite(2, "docs/New.Pdx"), ErrorCode::None);
    files_.CloseFile(2);
    EXPECT_TRUE(fs::exists(At("Docs/New.Pdx"))) << "created in the spelling typed, in the directory found";
}

TEST_F(Openings, ASlotIsReadAndWrittenOnlyTheWayItIsOpen) {
    ASSERT_EQ(OpenRead(1, "notes.txt"), ErrorCode::None);
    ASSERT_EQ(OpenWrite(2, "out.txt"), ErrorCode::None);
    struct Use {
        const char* reason;
        bool reading;
        FileSlot slot;
        ErrorCode code;
    };
    const Use uses[] = {
        {"the reader of a slot open for reading", true, 1, ErrorCode::None},
        {"the writer of a slot open for writing", false, 2, ErrorCode::None},
        {"the reader of a slot open for writing", true, 2, ErrorCode::InputPastEnd},
        {"the writer of a slot open for reading", false, 1, ErrorCode::BadFileMode},
        {"the reader of a free slot", true, 3, ErrorCode::BadFileNameOrNumber},
        {"the writer of a free slot", false, 3, ErrorCode::BadFileNameOrNumber},
        {"slot 0", true, 0, ErrorCode::BadFileNameOrNumber},
        {"a slot above 255", false, 256, ErrorCode::BadFileNameOrNumber},
    };
    for (const Use& u : uses) {
        const ErrorCode code = CodeOf([&] {
            if (u.reading)
                files_.ReaderOf(u.slot);
            else
                files_.WriterOf(u.slot);
        });
        EXPECT_EQ(code, u.code) << u.reason;
    }
    EXPECT_EQ(files_.ReaderOf(1).ReadLine(), "kept");
    files_.WriterOf(2).WritePadded("out");
    files_.CloseFile(2);
    EXPECT_EQ(Read("out.txt"), "out" + std::string(28, ' ') + "\r\n");
}

TEST_F(Openings, AFileThatAnotherHoldsLockedIsRefusedUnchanged) {
    const int held = ::open(At("notes.txt").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(OpenWrite(2, "notes.txt"), ErrorCode::PermissionDenied);
    EXPECT_EQ(files_.At(2), nullptr);
    EXPECT_EQ(OpenRead(2, "notes.txt"), ErrorCode::None) << "reading takes no lock";
    files_.CloseFile(2);
    ::close(held);
    EXPECT_EQ(Read("notes.txt"), "kept\r\n");

    ASSERT_EQ(OpenWrite(2, "notes.txt"), ErrorCode::None);
    const int other = ::open(At("notes.txt").c_str(), O_RDONLY);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "held while open for writing";
    files_.CloseFile(2);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "and given up at the closing";
    ::close(other);
    ASSERT_EQ(OpenWrite(3, "/dev/null"), ErrorCode::None) << "a device is not locked";
    EXPECT_TRUE(files_.At(3)->Handle.IsDevice());
}

// Where a question asked about a file, the opening for writing takes only
// that file: anything else under the name is refused, its slot left free
// and the file as it was.
TEST_F(Openings, AnOpeningForWritingTakesOnlyTheFileAskedAbout) {
    Write("asked.pdx", "asked\r\n");
    Write("other.pdx", "other\r\n");
    const int held = ::open(At("asked.pdx").c_str(), O_RDONLY | O_CLOEXEC);
    const std::optional<platform::FileIdentity> asked = platform::IdentityOfDescriptor(held);
    ::close(held);
    ASSERT_TRUE(asked);
    const auto write_failure = [&](const std::string& name) {
        try {
            files_.OpenForWriting(2, name, Backslashes::MaySeparate, asked);
        } catch (const Failure& failure) {
            return failure;
        }
        return Failure(ErrorCode::None);
    };
    const Failure failure = write_failure("other.pdx");
    EXPECT_EQ(failure.Code(), ErrorCode::PermissionDenied);
    EXPECT_EQ(failure.Reason(), Refusal::Changed);
    EXPECT_EQ(files_.At(2), nullptr);
    files_.CloseAll();
    EXPECT_EQ(Read("other.pdx"), "other\r\n") << "not emptied";
    EXPECT_EQ(write_failure("asked.pdx").Code(), ErrorCode::None) << "the file asked about is taken";
    files_.CloseAll();
    EXPECT_EQ(Read("asked.pdx"), "");
}

// What the probe learned is handed to the opening for writing of the
// destination and nowhere else: the handle its look opened, held until that
// opening has compared the two; the destination's slot is free meanwhile.
TEST_F(Openings, TheProbesHandOffGoesToTheDestinationsOpening) {
    struct Row {
        const char* reason;
        bool swapped;  // another file is renamed over the name after the question
        ErrorCode code;
    };
    const Row rows[] = {
        {"the file asked about is opened", false, ErrorCode::None},
        {"another file under the name is refused", true, ErrorCode::PermissionDenied},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        Write("dest.pdx", "old\r\n");
        const LookOutcome look = files_.LookAtDestination("dest.pdx", Backslashes::MaySeparate, nullptr, nullptr);
        EXPECT_EQ(look.Failed, std::nullopt);
        ASSERT_NE(files_.LookedAt(), nullptr) << "a regular file is opened by the look";
        files_.KeepAsked(std::nullopt);
        EXPECT_EQ(files_.LookedAt(), nullptr) << "handed over, the destination's slot is free";
        if (row.swapped) {
            Write("other.pdx", "other\r\n");
            ASSERT_EQ(::rename(At("other.pdx").c_str(), At("dest.pdx").c_str()), 0);
        }
        EXPECT_EQ(CodeOf([&] { files_.OpenDestination("dest.pdx", Backslashes::MaySeparate); }), row.code);
        files_.CloseAll();
        EXPECT_EQ(Read("dest.pdx"), row.swapped ? "other\r\n" : "") << "refused, the file is as it was";
    }
}

// Something swapped in for the file asked about is refused before it is
// opened: a FIFO would otherwise hold the opening until a reader came. A
// destination removed meanwhile is refused too, and the file its opening
// made goes with the refusal. The cause tells whether a question waited.
TEST_F(Openings, WhatCameUnderTheNameIsRefusedBeforeItIsOpened) {
    struct Row {
        const char* reason;
        bool fifo;  // a FIFO swapped in, else the file removed
        bool question;
        Refusal refusal;
    };
    const Row rows[] = {
        {"a FIFO swapped in during the question", true, true, Refusal::Changed},
        {"a FIFO swapped in where no question was asked", true, false, Refusal::Replaced},
        {"the file removed during the question", false, true, Refusal::Changed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        Write("dest.pdx", "asked\r\n");
        (void)files_.LookAtDestination("dest.pdx", Backslashes::MaySeparate, nullptr, nullptr);
        files_.KeepAsked(std::nullopt, row.question);
        ASSERT_EQ(::unlink(At("dest.pdx").c_str()), 0);
        if (row.fifo) {
            ASSERT_EQ(::mkfifo(At("dest.pdx").c_str(), 0644), 0);
        }
        // A deadline: an opening that waits for a reader fails the test.
        ::alarm(10);
        Failure failure(ErrorCode::None);
        try {
            files_.OpenDestination("dest.pdx", Backslashes::MaySeparate);
        } catch (const Failure& raised) {
            failure = raised;
        }
        ::alarm(0);
        EXPECT_EQ(failure.Code(), ErrorCode::PermissionDenied);
        EXPECT_EQ(failure.Reason(), row.refusal);
        EXPECT_EQ(fs::exists(At("dest.pdx")), row.fifo) << "nothing is left where the file was removed";
        ::unlink(At("dest.pdx").c_str());
        files_.CloseAll();
    }
}

TEST_F(Openings, ALookFindsAMissingNameWithoutAFailureAndTheOpeningCreatesIt) {
    EXPECT_EQ(Look(2, "new.pdx"), ErrorCode::FileNotFound);
    EXPECT_EQ(files_.At(2), nullptr);
    ASSERT_EQ(OpenWrite(2, "new.pdx"), ErrorCode::None);
    EXPECT_TRUE(fs::exists(At("new.pdx")));
    files_.CloseFile(2);

    // Something comes under the name between the look and the opening: it
    // is refused, never opened unasked, and left as it is.
    struct Late {
        const char* reason;
        std::string name;
        std::function<void(const std::string&)> make;
    };
    const Late lates[] = {
        {"a file", "late.pdx", [](const std::string& path) { std::ofstream(path) << "late\r\n"; }},
        {"a hard link to the open source", "hard.pdx",
         [this](const std::string& path) { ASSERT_EQ(::link(At("notes.txt").c_str(), path.c_str()), 0); }},
        {"a link to nothing", "link.pdx",
         [this](const std::string& path) { ASSERT_EQ(::symlink(At("planted").c_str(), path.c_str()), 0); }},
    };
    ASSERT_EQ(OpenRead(1, "notes.txt"), ErrorCode::None);
    for (const Late& l : lates) {
        EXPECT_EQ(Look(2, l.name), ErrorCode::FileNotFound) << l.reason;
        l.make(At(l.name));
        const Failure failure = WriteFailure(2, l.name);
        EXPECT_EQ(failure.Code(), ErrorCode::PermissionDenied) << l.reason;
        EXPECT_EQ(failure.Reason(), Refusal::Appeared) << l.reason;
        EXPECT_EQ(files_.At(2), nullptr) << l.reason;
    }
    EXPECT_EQ(Read("late.pdx"), "late\r\n");
    EXPECT_EQ(Read("notes.txt"), "kept\r\n");
    EXPECT_FALSE(fs::exists(At("planted"))) << "nothing is created where the link points";
    files_.CloseFile(1);

    struct LookCase {
        const char* reason;
        std::string name;
        ErrorCode code;
    };
    ::mkdir(At("Dir").c_str(), 0777);
    const LookCase looks[] = {
        {"a destination's name is as typed: in other case it is missing", "NOTES.TXT", ErrorCode::FileNotFound},
        {"an existing file as typed is opened", "notes.txt", ErrorCode::None},
        {"a missing directory is not a missing file", "nodir/x", ErrorCode::PathNotFound},
        {"a directory cannot be read as a file", "Dir", ErrorCode::PathFileAccessError},
        {"a directory on the way in other case", "DIR/../notes.txt", ErrorCode::None},
        {"a bad name", "a*", ErrorCode::BadFileName},
    };
    for (const LookCase& l : looks) {
        EXPECT_EQ(Look(3, l.name), l.code) << l.reason;
        files_.CloseFile(3);
    }

    // What is not a regular file is only looked at: found, and not opened;
    // a FIFO is told apart from other devices.
    ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0644), 0);
    for (const auto& [name, stream] : {std::pair{"pipe", true}, std::pair{"/dev/null", false}}) {
        const LookOutcome look = files_.LookForReading(3, name);
        EXPECT_EQ(look.Failed, std::nullopt) << name;
        EXPECT_EQ(look.Stream, stream) << name;
        EXPECT_EQ(files_.At(3), nullptr) << name << " was opened";
    }
    EXPECT_FALSE(files_.LookForReading(3, "notes.txt").Stream) << "a regular file";
    files_.CloseFile(3);
}

}  // namespace
}  // namespace peldra
