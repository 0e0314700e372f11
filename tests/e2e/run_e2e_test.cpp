// The whole program, run as a user would, with its output redirected.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <sys/stat.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/common.h"
#include "tests/e2e/support.h"

namespace peldra::e2e {
namespace {

TEST(Run, UsageForAnEmptyTail) {
    TempDir dir;
    const std::string usage = "\r\nUsage: PELDRA source-file [destination]\r\n";
    const std::string try_help = "Try 'peldra --help' for more information.\n";
    struct Row {
        const char* reason;
        std::vector<std::string> arguments;
        std::string out, err;
    };
    const Row rows[] = {
        {"no argument", {}, Banner() + usage, try_help},
        {"blanks only", {"  "}, Banner() + usage, try_help},
        {"quiet: the usage line alone", {"-q"}, usage, try_help},
        {"an empty argument is a usage error, before anything is shown", {"  ", ""}, "",
         "peldra: an empty name\n" + try_help},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        const RunResult result = RunPeldra(dir, row.arguments);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, row.err);
    }
}

TEST(Run, FormatsASourceIntoTheDefaultDestination) {
    TempDir dir;
    const std::string source =
        "short\r\n\r\nThe quick brown fox jumps over the lazy dog and keeps on running far away\r\n"
        "tab\there\nLF is data\r" + std::string(31, 'x');
    dir.Write("notes.txt", source);
    const RunResult result = RunPeldra(dir, {"notes.txt"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, Banner() + AddingLine("NOTES.PDX"));
    EXPECT_EQ(dir.Read("notes.pdx"), Pad("short") + Pad("") + Pad("The quick brown fox jumps over") +
                                         Pad("the lazy dog and keeps on") + Pad("running far away") +
                                         Pad("tab\there\nLF is data") + std::string(31, 'x') + "\r\n");
    EXPECT_EQ(dir.Read("notes.txt"), source) << "the source never changes";
}

TEST(Run, NamesAsTypedOnDiskUpperCasedOnTheScreen) {
    TempDir dir;
    ::mkdir((dir / "docs").c_str(), 0777);
    dir.Write("docs/read me.txt", "a\r\n");
    const RunResult quoted = RunPeldra(dir, {"docs/read me.txt"});
    EXPECT_EQ(quoted.out, Banner() + AddingLine("READ ME.PDX"));
    EXPECT_EQ(dir.Read("read me.pdx"), Pad("a"));

    const RunResult quoted_both = RunPeldra(dir, {"docs/read me.txt", "b.txt c.txt"});
    EXPECT_EQ(quoted_both.status, 0);
    EXPECT_EQ(dir.Read("b.txt c.txt"), Pad("a")) << "a quoted destination keeps its blank";

    dir.Write("\xe4ndern.txt", "b\r\n");
    const RunResult high = RunPeldra(dir, {"\xe4ndern.txt"});
    EXPECT_EQ(high.out, Banner() + AddingLine("\xe4NDERN.PDX")) << "only a to z change case on the screen";
    EXPECT_EQ(dir.Read("\xe4ndern.pdx"), Pad("b"));
}

TEST(Run, ALongerDestinationIsRewrittenWhole) {
    TempDir dir;
    dir.Write("a.txt", "one\r\n");
    dir.Write("out", std::string(5000, 'o'));
    EXPECT_EQ(RunPeldra(dir, {"a.txt", "out"}, Answering("y")).status, 0);
    EXPECT_EQ(dir.Read("out"), Pad("one"));
}

TEST(Run, ManyBlocksAndLinesOfEveryKind) {
    TempDir dir;
    std::string source, expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string line(static_cast<std::size_t>(i % 29), static_cast<char>(0x80 + i % 100));
        source += line + (i % 3 ? "\r\n" : "\r");
        expected += Pad(line);
    }
    source += std::string(2, '\0') + "\x1A" + "never read\r\n";
    expected += Pad("");
    dir.Write("big.txt", source);
    const RunResult result = RunPeldra(dir, {"big.txt", "big.out"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Banner() + AddingLine("BIG.OUT")) << "no bar on a redirected stream";
    const std::string written = dir.Read("big.out");
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST(Run, TheQuestionReadsRedirectedInput) {
    struct Case {
        const char* reason;
        std::string input;
        bool rewritten;
    };
    const Case cases[] = {
        {"x is ignored, y answers", "xy", true},
        {"Y answers too", "Y", true},
        {"n ends the run", "\x03qn", false},
        {"N ends the run", "N", false},
        {"input that ends before an answer ends the run silently", "q\r", false},
        {"empty input ends the run silently", "", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("a.txt", "one\r\n");
        dir.Write("a.pdx", "old");
        const RunResult result = RunPeldra(dir, {"a.txt"}, Answering(c.input));
        EXPECT_EQ(result.status, 0) << c.reason;
        EXPECT_EQ(result.out, Banner() + Question("A.PDX") + (c.rewritten ? AddingLine("A.PDX") : "")) << c.reason;
        EXPECT_EQ(dir.Read("a.pdx"), c.rewritten ? Pad("one") : "old") << c.reason;
    }
    TempDir dir;
    dir.Write("a.txt", "one\r\n");
    const std::string name(75, 'n');
    dir.Write(name, "old");
    EXPECT_EQ(RunPeldra(dir, {"a.txt", name}, Answering("y")).out,
              Banner() + "\r\n" + std::string(75, 'N') + "\r\n already exists. Overwrite (y/n)?\r\n" +
                  "\r\nAdding \r\n" + std::string(75, 'N') + "\r\n")
        << "a long name pushes the question, and itself, onto the next line";
}

TEST(Run, FailuresEndWithOneMessageAndTouchNothing) {
    const FailureCase cases[] = {
        {"a missing source", {"missing.txt", "out"}, "File not found !!!"},
        {"a source in a missing directory", {"nodir/a.txt", "out"}, "File not found !!!"},
        {"a directory as the source", {"adir", "out"}, "File not found !!!"},
        {"a path through a file", {"keep/a.txt", "out"}, "File not found !!!"},
    };
    for (const FailureCase& c : cases) {
        TempDir dir;
        ::mkdir((dir / "adir").c_str(), 0777);
        dir.Write("keep", "kept\r\n");
        dir.Write("out", "old content");
        // The source is opened first: a run that cannot read it asks
        // nothing, whatever the answer would have been.
        for (const char* answer : {"y", "n"}) {
            const RunResult result = RunPeldra(dir, c.arguments, Answering(answer));
            EXPECT_EQ(result.out, Banner() + "\r\n" + c.message + "\r\n") << c.reason << ": no question";
            EXPECT_EQ(result.status, 1) << c.reason;
            EXPECT_EQ(dir.Read("out"), "old content") << c.reason;
        }
    }
    TempDir dir;
    EXPECT_EQ(RunPeldra(dir, {"missing.txt"}).status, 1);
    EXPECT_FALSE(dir.Exists("missing.pdx")) << "no destination is created for a missing source";
}

TEST(Run, DestinationFailures) {
    TempDir dir;
    dir.Write("a.txt", "a\r\n");
    ::mkdir((dir / "adir").c_str(), 0777);
    dir.Write("keep", "kept\r\n");
    dir.Write("a*.pdx", "a file of that very name\r\n");
    const FailureCase cases[] = {
        {"a directory as the destination", {"a.txt", "adir"}, "File not found !!!"},
        {"a destination in a missing directory", {"a.txt", "nodir/out"}, "File not found !!!"},
        {"a destination under a file", {"a.txt", "keep/out"}, "File not found !!!"},
        {"the source itself", {"a.txt", "./a.txt"}, "Error !!!"},
        {"a wildcard", {"a.txt", "*.pdx"}, "File not found !!!"},
        {"a name too long", {"a.txt", std::string(300, 'n')}, "File not found !!!"},
    };
    for (const FailureCase& c : cases) {
        const std::set<std::string> before = Entries(dir.Path());
        // Whatever the opening for writing would fail on ends the run
        // before any question.
        const RunResult result = RunPeldra(dir, c.arguments, Answering("y"));
        EXPECT_EQ(result.out, Banner() + "\r\n" + c.message + "\r\n") << c.reason;
        EXPECT_EQ(result.status, 1) << c.reason;
        EXPECT_EQ(Entries(dir.Path()), before) << c.reason << ": nothing is created";
    }
    // A wildcard is refused only where no file of that very name exists.
    const RunResult exact = RunPeldra(dir, {"a.txt", "a*.pdx"}, Answering("y"));
    EXPECT_EQ(exact.status, 0) << exact.out;
    EXPECT_EQ(dir.Read("a*.pdx"), Pad("a"));
}

// A failed run leaves its destination as it was: an old one byte for byte,
// with its mode, and a new one is not there afterwards.
TEST(Run, AnEmptySourceLeavesTheDestinationAsItWas) {
    TempDir dir;
    for (const std::string& bytes : {std::string(), std::string("\x1A" "text after the end"),}) {
        dir.Write("empty.txt", bytes);
        dir.Write("empty.pdx", "old content");
        ::chmod((dir / "empty.pdx").c_str(), 0640);
        const RunResult result = RunPeldra(dir, {"empty.txt"}, Answering("y"));
        EXPECT_EQ(result.out, Banner() + Question("EMPTY.PDX") + AddingLine("EMPTY.PDX") + "\r\nError !!!\r\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(dir.Read("empty.pdx"), "old content");
        struct stat info {};
        ASSERT_EQ(::stat((dir / "empty.pdx").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        ::unlink((dir / "new.pdx").c_str());
        const RunResult fresh = RunPeldra(dir, {"empty.txt", "new.pdx"});
        EXPECT_EQ(fresh.status, 1);
        EXPECT_FALSE(dir.Exists("new.pdx")) << "a new destination goes with the failure";
        EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{".", "..", "empty.txt", "empty.pdx"}))
            << "nothing is left beside it";
    }
}

TEST(Run, ALineTooLongEndsTheRunAndLeavesTheDestinationAsItWas) {
    TempDir dir;
    dir.Write("long.txt", "first\r\n" + std::string(32767, 'x') + "\r\nlast\r\n");
    const RunResult result = RunPeldra(dir, {"long.txt", "out"});
    EXPECT_EQ(result.out, Banner() + AddingLine("OUT") + "\r\nError !!!\r\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(dir.Exists("out")) << "the new destination is gone";
    dir.Write("out", "kept\r\n");
    EXPECT_EQ(RunPeldra(dir, {"long.txt", "out"}, Answering("y")).status, 1);
    EXPECT_EQ(dir.Read("out"), "kept\r\n") << "an old one is as it was";

    dir.Write("fits.txt", std::string(32766, 'y') + "\r\n");
    EXPECT_EQ(RunPeldra(dir, {"fits.txt", "out"}, Answering("y")).status, 0);
    EXPECT_EQ(dir.Read("out").size(), 33u * ((32766 + 30) / 31));
}

TEST(Run, ADiskFullLeavesTheDestinationAsItWas) {
    TempDir dir;
    std::string source, expected;
    for (int i = 0; i < 400; ++i) {
        source += "line " + std::to_string(i) + "\r\n";
        expected += Pad("line " + std::to_string(i));
    }
    dir.Write("a.txt", source);
    RunOptions limited;
    limited.file_size_limit = 4096;
    const RunResult result = RunPeldra(dir, {"a.txt", "out"}, limited);
    EXPECT_EQ(result.out, Banner() + AddingLine("OUT") + "\r\nDisk full !!!\r\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(dir.Exists("out")) << "the new destination is gone";
    EXPECT_EQ(dir.Read("a.txt"), source);
    if (!LinuxCalls) return;  // the POSIX forms write an old file in place
    dir.Write("out", "old\r\n");
    RunOptions answered = Answering("y");
    answered.file_size_limit = limited.file_size_limit;
    const RunResult again = RunPeldra(dir, {"a.txt", "out"}, answered);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(dir.Read("out"), "old\r\n") << "the old destination is as it was";
    (void)expected;
}

// A name in the system's directory of devices that is not there is a
// device not plugged in: refused with 68 before any question, and no file
// is made there, by its full name or from inside /dev.
TEST(Run, NoFileIsMadeAmongTheDevices) {
    TempDir dir;
    dir.Write("notes.txt", "notes\r\n");
    const std::string missing = "peldra-test-no-device-" + std::to_string(::getpid());
    const int devices = ::open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(devices, 0);
    struct Row {
        const char* reason;
        std::string name;
        bool from_devices;  // run with /dev as the current directory
    };
    const Row rows[] = {
        {"by its full name", "/dev/" + missing, false},
        {"from inside /dev", missing, true},
        {"through a name that leads there", "/dev/../dev/./" + missing, false},
        {"the directory in capitals, the last part as typed", "/DEV/" + missing, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        RunOptions options;
        if (row.from_devices) options.directory_fd = devices;
        const RunResult result = RunPeldra(dir, {dir.Path() + "/notes.txt", row.name}, options);
        EXPECT_TRUE(EndedWith(result, "Error !!!"));
        EXPECT_EQ(result.out.find("Overwrite"), std::string::npos) << "no question";
        EXPECT_EQ(result.err, "peldra: no device '" + row.name + "' (is it plugged in?)\n");
        struct stat info {};
        EXPECT_NE(::stat(("/dev/" + missing).c_str(), &info), 0) << "no file was made";
        ::unlink(("/dev/" + missing).c_str());
    }
    ::close(devices);
    // Beside /dev, a new name is made as ever.
    const RunResult beside = RunPeldra(dir, {"notes.txt", "dev-notes.pdx"});
    EXPECT_EQ(beside.status, 0) << beside.err;
}

// A signal at any moment of a run onto an old destination leaves the old
// file or the new one whole, never a mix of the two, and nothing beside it.
TEST(Run, ASignalAtAnyMomentLeavesTheOldFileOrTheNew) {
    if (!LinuxCalls) GTEST_SKIP() << "the POSIX forms write an old file in place";
    TempDir dir;
    const int count = 60000;
    dir.Write("notes.txt", Lines(count));
    const std::string old = "the old destination\r\n";
    const std::string fresh = Records(count);
    std::mt19937 random(2027);
    const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1};
    int old_seen = 0, new_seen = 0;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        dir.Write("notes.pdx", old);
        ChildSetUp setup;
        setup.in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        setup.out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        setup.err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        setup.directory = dir.Path();
        const pid_t pid = StartProgram({"-f", "notes.txt", "notes.pdx"}, setup);
        for (const int fd : {setup.in, setup.out, setup.err}) ::close(fd);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(pid, signals[run % std::size(signals)]);
        int wstatus = 0;
        ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
        const std::string now = dir.Read("notes.pdx");
        EXPECT_TRUE(now == old || now == fresh) << now.size() << " bytes: a mix";
        (now == old ? old_seen : new_seen) += 1;
        EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{".", "..", "notes.txt", "notes.pdx"}))
            << "nothing is left beside it";
    }
    std::printf("old kept %d times, new written %d times\n", old_seen, new_seen);
}

// A new destination is no more open to others than its source: a 0600
// secret never becomes a 0644 copy.
TEST(Run, ANewDestinationTakesTheSourcesPermissions) {
    TempDir dir;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const mode_t bits : {0600u, 0640u, 0644u, 0755u}) {
        SCOPED_TRACE(bits);
        dir.Write("notes.txt", "notes\r\n");
        ::chmod((dir / "notes.txt").c_str(), bits);
        ::unlink((dir / "notes.pdx").c_str());
        ASSERT_EQ(RunPeldra(dir, {"notes.txt"}).status, 0);
        struct stat info {};
        ASSERT_EQ(::stat((dir / "notes.pdx").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, bits & 0666 & ~mask);
    }
}

TEST(Run, ADeviceAsTheDestinationTakesTheRecords) {
    TempDir dir;
    dir.Write("a.txt", "a\r\nb\x1A");
    EXPECT_EQ(RunPeldra(dir, {"a.txt", "/dev/null"}, Answering("y")).status, 0);
    const RunResult full = RunPeldra(dir, {"a.txt", "/dev/full"}, Answering("y"));
    EXPECT_EQ(full.out, Banner() + Question("/DEV/FULL") + AddingLine("/DEV/FULL") + "\r\nError !!!\r\n")
        << "57 on a device";
    EXPECT_EQ(full.status, 1);
}

// Permission checks only mean something for a user without root's powers.
class AsNobody : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
        options.as_nobody = true;
    }
    RunOptions options;
};

TEST_F(AsNobody, UnreadableSourceAndReadOnlyDestination) {
    TempDir dir;
    dir.Write("secret.txt", "s\r\n", 0000);
    dir.Write("a.txt", "a\r\n");
    dir.Write("ro.pdx", "read only", 0444);
    const RunResult unreadable = RunPeldra(dir, {"secret.txt", "out"}, options);
    EXPECT_EQ(unreadable.out, Banner() + "\r\nFile not found !!!\r\n");
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_FALSE(dir.Exists("out"));

    options.input = "y";
    const RunResult read_only = RunPeldra(dir, {"a.txt", "ro.pdx"}, options);
    EXPECT_EQ(read_only.out, Banner() + "\r\nFile not found !!!\r\n") << "refused before any question";
    EXPECT_EQ(dir.Read("ro.pdx"), "read only");
    // A new file where the directory takes none is refused as early.
    ::chmod(dir.Path().c_str(), 0555);
    const RunResult closed = RunPeldra(dir, {"a.txt", "new.pdx"}, options);
    ::chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(closed.out, Banner() + "\r\nFile not found !!!\r\n");
    EXPECT_EQ(closed.err, "peldra: cannot open 'new.pdx' for writing: Permission denied\n");
    EXPECT_FALSE(dir.Exists("new.pdx"));
}

// Root-only set-ups on a mount of our own: a read-only file system and a
// really full one.
class OnAMount : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        if (::mount("peldra-test", mount_.Path().c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "this machine does not allow mounting a tmpfs here";
        ::chmod(mount_.Path().c_str(), 0777);
    }
    void TearDown() override { ::umount2(mount_.Path().c_str(), MNT_DETACH); }
    TempDir mount_;
};

TEST_F(OnAMount, ReadOnlyFileSystemIsAccessDenied) {
    mount_.Write("a.txt", "a\r\n");
    mount_.Write("old.pdx", "old");
    ASSERT_EQ(::mount(nullptr, mount_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    for (const char* destination : {"new.pdx", "old.pdx"}) {
        const RunResult result = RunPeldra(mount_, {"a.txt", destination}, Answering("y"));
        EXPECT_EQ(result.out, Banner() + "\r\nAccess denied !!!\r\n") << destination << ": no question";
        EXPECT_EQ(result.status, 1);
    }
    EXPECT_EQ(mount_.Read("old.pdx"), "old");
}

TEST_F(OnAMount, ARealDiskFull) {
    TempDir home;
    std::string source;
    for (int i = 0; i < 4000; ++i) source += "line " + std::to_string(i) + "\r\n";
    mount_.Write("a.txt", source);
    const RunResult result = RunPeldra(mount_, {"a.txt", "out"});
    EXPECT_EQ(result.out, Banner() + AddingLine("OUT") + "\r\nDisk full !!!\r\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(mount_.Exists("out")) << "the new destination is gone, its room given back";
    EXPECT_EQ(mount_.Read("a.txt"), source);
    // An old destination needs room for both copies until the new one
    // takes its place: where there is none, it is as it was.
    if (!LinuxCalls) return;  // the POSIX forms write an old file in place
    mount_.Write("out", "old\r\n");
    const RunResult again = RunPeldra(mount_, {"a.txt", "out"}, Answering("y"));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("Disk full !!!"), std::string::npos) << again.out;
    EXPECT_EQ(mount_.Read("out"), "old\r\n");
    EXPECT_EQ(Entries(mount_.Path()), (std::set<std::string>{".", "..", "a.txt", "out"})) << "nothing left beside";
}

}  // namespace
}  // namespace peldra::e2e
