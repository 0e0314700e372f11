// Every failure through the whole program: its message on standard output,
// its one line of cause on standard error, its status; names taken as
// typed; and no file created through a link.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support.h"

namespace peldra::e2e {
namespace {

// A failing run: how its files are made, how it is started, and what it
// ends with.
struct FailureRow {
    const char* reason;
    // Makes the files in `dir`; returns a helper process it started, ended
    // once the run is over, or 0.
    std::function<pid_t(const TempDir& dir)> make;
    std::vector<std::string> arguments;
    std::string input;
    std::string before;  // what the console shows between the banner and the message
    std::string message;
    std::string cause;  // the line on standard error, without its LF
    // What must hold of the files afterwards; may be empty.
    std::function<void(const TempDir& dir)> check;
    RunOptions options;
};

// A tmpfs of 64 KiB on a directory of its own, for as long as it lives;
// `options` add to its size.
class Mount {
public:
    explicit Mount(const std::string& options = "") {
        const std::string data = "size=64k" + options;
        if (::geteuid() != 0) {
            why_not_ = "mounting a tmpfs needs root";
        } else if (::mount("peldra-test", dir_.Path().c_str(), "tmpfs", 0, data.c_str()) != 0) {
            why_not_ = "this machine does not allow mounting a tmpfs here";
        } else {
            mounted_ = true;
            ::chmod(dir_.Path().c_str(), 0777);
        }
    }
    ~Mount() {
        if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
    }
    const TempDir& Dir() const { return dir_; }
    const std::string& WhyNot() const { return why_not_; }
    bool ReadOnly() const {
        return ::mount(nullptr, dir_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_not_;
};

// Runs `row` in `dir` and checks all it ends with; with
// `output_to_null`, standard output goes to /dev/null and only the cause
// is looked at.
void RunRowIn(const FailureRow& row, const TempDir& dir, bool output_to_null) {
    SCOPED_TRACE(std::string(row.reason) + (output_to_null ? ", output to /dev/null" : ""));
    const pid_t helper = row.make ? row.make(dir) : 0;
    RunOptions options = row.options;
    options.input = row.input;
    options.output_to_null = output_to_null;
    const RunResult result = RunPeldra(dir, row.arguments, options);
    if (helper > 0) {
        ::kill(helper, SIGKILL);
        ::waitpid(helper, nullptr, 0);
    }
    EXPECT_EQ(result.status, 1);
    if (!output_to_null) {
        EXPECT_EQ(result.out, Banner() + row.before + "\r\n" + row.message + "\r\n");
    }
    EXPECT_EQ(result.err, row.cause + "\n") << "exactly one line, the cause";
    if (row.check) row.check(dir);
}

// Each row twice: as a user sees it, and as a script's log gets it.
void RunRow(const FailureRow& row) {
    for (const bool output_to_null : {false, true}) {
        const TempDir dir;
        RunRowIn(row, dir, output_to_null);
    }
}

void RunRowOnAMount(const FailureRow& row, bool read_only, const std::string& options = "") {
    for (const bool output_to_null : {false, true}) {
        const Mount mount(options);
        if (!mount.WhyNot().empty()) {
            GTEST_SKIP() << mount.WhyNot();
        }
        row.make(mount.Dir());
        if (read_only) {
            ASSERT_TRUE(mount.ReadOnly());
        }
        FailureRow files_made = row;
        files_made.make = nullptr;
        RunRowIn(files_made, mount.Dir(), output_to_null);
    }
}

pid_t Files(const TempDir& dir) {
    dir.Write("notes.txt", Lines(3));
    dir.Write("empty.txt", "");
    std::string long_source = Lines(1203) + std::string(32767, 'x') + "\r\n";
    dir.Write("long.txt", long_source);
    ::mkdir((dir / "adir").c_str(), 0777);
    return 0;
}

// A reader of the FIFO `out.fifo` that takes one byte and goes away.
pid_t GoneReader(const TempDir& dir) {
    std::string source;
    for (int i = 0; i < 10000; ++i) source += "record\r\n";  // far more than a pipe holds
    dir.Write("notes.txt", source);
    ::mkfifo((dir / "out.fifo").c_str(), 0666);
    const pid_t reader = ::fork();
    if (reader == 0) {
        const int in = ::open((dir / "out.fifo").c_str(), O_RDONLY);
        char byte;
        ::_exit(::read(in, &byte, 1) == 1 ? 0 : 1);
    }
    return reader;
}

void NothingCreated(const TempDir& dir) {
    EXPECT_FALSE(dir.Exists("out")) << "no destination for a run that failed before it";
}

// A run that failed once its destination was made leaves none behind.
void NothingLeft(const TempDir& dir) { EXPECT_FALSE(dir.Exists("out")) << "a failed run takes its new file away"; }

TEST(Causes, EveryFailureSaysWhyInOneLine) {
    const FailureRow rows[] = {
        {"a missing source", Files, {"missing.txt", "out"}, "", "", "File not found !!!",
         "peldra: cannot open 'missing.txt' for reading: No such file or directory", NothingCreated, {}},
        {"a directory as the source", Files, {"adir", "out"}, "", "", "File not found !!!",
         "peldra: cannot read 'adir': Is a directory", NothingCreated, {}},
        {"a source in a directory that is a file", Files, {"notes.txt/a", "out"}, "", "", "File not found !!!",
         "peldra: cannot open 'notes.txt/a' for reading: Not a directory", NothingCreated, {}},
        {"an empty source", Files, {"empty.txt", "out"}, "", AddingLine("OUT"), "Error !!!",
         "peldra: 'empty.txt' is empty", NothingLeft, {}},
        {"a line too long, by its number", Files, {"long.txt", "out"}, "", AddingLine("OUT"), "Error !!!",
         "peldra: line 1204 of 'long.txt' is longer than 32766 bytes", NothingLeft, {}},
        {"the destination is the source under another name",
         [](const TempDir& dir) {
             Files(dir);
             if (::link((dir / "notes.txt").c_str(), (dir / "out.pdx").c_str()) != 0) ADD_FAILURE() << "no link";
             return 0;
         },
         {"notes.txt", "out.pdx"}, "y", "", "Error !!!", "peldra: 'out.pdx' is 'notes.txt' itself",
         [](const TempDir& dir) { EXPECT_EQ(dir.Read("notes.txt"), Lines(3)); }, {}},
        {"a pipe whose reader has gone", GoneReader, {"notes.txt", "out.fifo"}, "",
         AddingLine("OUT.FIFO"), "Error !!!", "peldra: cannot write 'out.fifo': Broken pipe",
         nullptr, {}},
        {"a device that is full", Files, {"notes.txt", "/dev/full"}, "y",
         Question("/DEV/FULL") + AddingLine("/DEV/FULL"),
         "Error !!!", "peldra: cannot write '/dev/full': No space left on device", nullptr, {}},
        {"a file-size limit", Files, {"long.txt", "out"}, "", AddingLine("OUT"), "Disk full !!!",
         "peldra: cannot write 'out': File too large", nullptr, [] {
             RunOptions limited;
             limited.file_size_limit = 4096;
             return limited;
         }()},
        {"no free handle", Files, {"notes.txt", "out"}, "", "", "Error !!!",
         "peldra: cannot open 'out' for writing: Too many open files", NothingCreated, [] {
             RunOptions limited;
             limited.open_files_limit = 4;  // standard streams and the source
             return limited;
         }()},
        {"a destination in a directory that does not exist", Files, {"notes.txt", "nodir/out"}, "y",
         "", "File not found !!!",
         "peldra: cannot open 'nodir/out' for writing: No such file or directory", nullptr, {}},
        {"a wildcard in the destination", Files, {"notes.txt", "*.pdx"}, "y", "", "File not found !!!",
         "peldra: '*.pdx' holds a wildcard in its last part", nullptr, {}},
        {"an escape sequence in the destination's name, shown as ?", Files, {"notes.txt", "out\x1b[2J"}, "y",
         "", "File not found !!!", "peldra: 'out?[2J' holds a control character", nullptr, {}},
        {"a device that only reads, as the destination", Files, {"notes.txt", "KYBD:"}, "y", "",
         "Error !!!", "peldra: 'KYBD:' cannot be written", nullptr, {}},
        {"a destination locked by another run",
         [](const TempDir& dir) {
             Files(dir);
             dir.Write("s.out", "held\r\n");
             // The other run is a process that holds the lock a run takes.
             // It waits for the lock: the probe below holds it for a moment
             // now and then.
             const pid_t holder = ::fork();
             if (holder == 0) {
                 const int fd = ::open((dir / "s.out").c_str(), O_WRONLY);
                 if (::flock(fd, LOCK_EX) != 0) ::_exit(1);
                 ::pause();
                 ::_exit(0);
             }
             // Until the holder has the lock, a lock of our own is still free.
             const int probe = ::open((dir / "s.out").c_str(), O_RDONLY);
             const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             bool held = false;
             while (!held && std::chrono::steady_clock::now() < deadline) {
                 held = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
                 if (!held) {
                     ::flock(probe, LOCK_UN);
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                 }
             }
             ::close(probe);
             if (!held) ADD_FAILURE() << "the other run never took the lock";
             return holder;
         },
         {"notes.txt", "s.out"}, "y", "", "Access denied !!!",
         "peldra: 's.out' is locked by another process",
         [](const TempDir& dir) { EXPECT_EQ(dir.Read("s.out"), "held\r\n"); }, {}},
    };
    for (const FailureRow& row : rows) RunRow(row);
}

// The link's target, or "" when `name` is no link.
std::string LinkTarget(const TempDir& dir, const std::string& name) {
    char target[4096];
    const ssize_t got = ::readlink((dir / name).c_str(), target, sizeof target);
    return got < 0 ? "" : std::string(target, static_cast<std::size_t>(got));
}

TEST(Causes, NothingIsWrittenThroughALinkToNothing) {
    const auto planted = [](const std::string& target) {
        return [target](const TempDir& dir) {
            Files(dir);
            ::mkdir((dir / "private").c_str(), 0700);
            if (::symlink((dir / target).c_str(), (dir / "out.pdx").c_str()) != 0) ADD_FAILURE() << "no link";
            return 0;
        };
    };
    const auto untouched = [](const std::string& target) {
        return [target](const TempDir& dir) {
            EXPECT_FALSE(dir.Exists(target)) << "nothing is created where the link points";
            EXPECT_EQ(LinkTarget(dir, "out.pdx"), dir / target) << "the link is left as it is";
        };
    };
    const FailureRow rows[] = {
        {"a link to a missing file", planted("private/planted"), {"notes.txt", "out.pdx"}, "", "", "Access denied !!!",
         "peldra: not writing through the dangling symbolic link 'out.pdx'", untouched("private/planted"), {}},
        {"a link into a missing directory", planted("nodir/planted"), {"notes.txt", "out.pdx"}, "", "",
         "Access denied !!!", "peldra: not writing through the dangling symbolic link 'out.pdx'",
         untouched("nodir/planted"), {}},
        {"the default destination a link to nothing", planted("private/planted"), {"out.txt"}, "", "",
         "Access denied !!!", "peldra: not writing through the dangling symbolic link 'out.pdx'",
         untouched("private/planted"),
         {}},
    };
    for (FailureRow row : rows) {
        if (row.arguments.size() == 1) {
            row.make = [make = row.make](const TempDir& dir) {
                dir.Write("out.txt", "o\r\n");
                return make(dir);
            };
        }
        RunRow(row);
    }

    // A link to a file that is there is followed, after the question,
    // which is preceded by where the link leads.
    TempDir dir;
    dir.Write("notes.txt", Lines(2));
    dir.Write("target", "old");
    ASSERT_EQ(::symlink("target", (dir / "out.pdx").c_str()), 0);
    const RunResult followed = RunPeldra(dir, {"notes.txt", "out.pdx"}, Answering("y"));
    EXPECT_EQ(followed.status, 0) << followed.out << followed.err;
    EXPECT_EQ(followed.out, Banner() + Question("OUT.PDX") + AddingLine("OUT.PDX"));
    EXPECT_EQ(followed.err, "peldra: 'out.pdx' is a link to '" + dir / "target" + "'\n");
    EXPECT_EQ(dir.Read("target"), Records(2));
}

// Waits until the program `pid` sleeps in opening its source, a FIFO, for
// reading: by then the destination has been looked at and not yet opened.
// Empty once it does; else, after 10 s, what /proc/PID/syscall showed last.
std::string WaitInSourceOpening(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string call;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
        std::getline(in, call);
        // The call, its directory, its name and its flags: the source is the
        // only file the run opens for reading, and waits for, without
        // O_NONBLOCK; a directory is opened with O_DIRECTORY.
        std::istringstream fields(call);
        std::string number, directory, name, flags;
        fields >> number >> directory >> name >> flags;
        if (number == std::to_string(SYS_openat) && !flags.empty()) {
            const unsigned long bits = std::stoul(flags, nullptr, 16);
            if ((bits & O_ACCMODE) == O_RDONLY && (bits & (O_NONBLOCK | O_DIRECTORY)) == 0) return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "not seen waiting to open its source within 10 s; /proc/" + std::to_string(pid) + "/syscall last read \"" +
           call + "\"";
}

// A file, or a link, comes under the destination's name between the look
// that found it missing and its creation: the FIFO of the source holds the
// run between the two.
TEST(Causes, AFileThatComesAfterTheLookIsNotOverwritten) {
    struct Late {
        const char* reason;
        std::function<void(const TempDir& dir)> make;
        std::function<void(const TempDir& dir)> check;
    };
    const Late lates[] = {
        {"a file",
         [](const TempDir& dir) { dir.Write("out.pdx", "come meanwhile"); },
         [](const TempDir& dir) { EXPECT_EQ(dir.Read("out.pdx"), "come meanwhile"); }},
        {"a link to nothing",
         [](const TempDir& dir) { ASSERT_EQ(::symlink((dir / "planted").c_str(), (dir / "out.pdx").c_str()), 0); },
         [](const TempDir& dir) {
             EXPECT_FALSE(dir.Exists("planted"));
             EXPECT_EQ(LinkTarget(dir, "out.pdx"), dir / "planted");
         }},
    };
    for (const Late& late : lates) {
        SCOPED_TRACE(late.reason);
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "source").c_str(), 0666), 0);
        ChildSetUp setup;
        setup.in = TempFile();
        setup.out = TempFile();
        setup.err = TempFile();
        setup.directory = dir.Path();
        setup.new_session = true;  // no terminal to open
        const pid_t child = StartProgram({"source", "out.pdx"}, setup);
        const std::string not_waiting = WaitInSourceOpening(child);
        int wstatus = 0;
        if (!not_waiting.empty()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &wstatus, 0);
            for (const int fd : {setup.in, setup.out, setup.err}) ::close(fd);
            FAIL() << not_waiting;
        }
        late.make(dir);
        // The writer lets the opening go on, and ends the data at once.
        const int writer = ::open((dir / "source").c_str(), O_WRONLY);
        ::close(writer);
        ::waitpid(child, &wstatus, 0);
        const std::string out = Slurp(setup.out), err = Slurp(setup.err);
        for (const int fd : {setup.in, setup.out, setup.err}) ::close(fd);
        EXPECT_EQ(StatusOf(wstatus), 1);
        EXPECT_EQ(out, Banner() + "\r\nAccess denied !!!\r\n");
        EXPECT_EQ(err, "peldra: 'out.pdx' appeared after it was found missing\n");
        late.check(dir);
    }
}

// Permission checks only mean something for a user without root's powers.
TEST(Causes, AsNobody) {
    if (const std::string why = WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
    RunOptions nobody;
    nobody.as_nobody = true;
    const FailureRow rows[] = {
        {"a source nobody may read",
         [](const TempDir& dir) {
             dir.Write("secret.txt", "s\r\n", 0000);
             return 0;
         },
         {"secret.txt", "out"}, "", "", "File not found !!!",
         "peldra: cannot open 'secret.txt' for reading: Permission denied", NothingCreated, nobody},
        {"a destination nobody may write",
         [](const TempDir& dir) {
             Files(dir);
             dir.Write("ro.pdx", "read only", 0444);
             return 0;
         },
         {"notes.txt", "ro.pdx"}, "y", "", "File not found !!!",
         "peldra: cannot open 'ro.pdx' for writing: Permission denied",
         [](const TempDir& dir) { EXPECT_EQ(dir.Read("ro.pdx"), "read only"); }, nobody},
    };
    for (const FailureRow& row : rows) RunRow(row);
}

// Another user plants a link to nothing in a shared sticky directory, and
// root runs the program there. Where the kernel refuses root to follow
// another's link in such a directory (fs.protected_symlinks), the opening
// is refused; where it does not, the program refuses the link itself.
TEST(Causes, ALinkPlantedInAStickyDirectoryIsNeverWrittenThrough) {
    if (const std::string why = WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
    dir.Write("notes.txt", Lines(2));
    const pid_t planter = ::fork();
    if (planter == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        ::_exit(::symlink((dir / "planted").c_str(), (dir / "notes.pdx").c_str()) == 0 ? 0 : 2);
    }
    int wstatus = 0;
    ::waitpid(planter, &wstatus, 0);
    ASSERT_EQ(StatusOf(wstatus), 0) << "nobody could not plant the link";
    std::ifstream setting("/proc/sys/fs/protected_symlinks");
    int protected_symlinks = 0;
    setting >> protected_symlinks;
    // Whatever the system's own protection is set to, the link is refused
    // before any question.
    const RunResult result = RunPeldra(dir, {"notes.txt"}, Answering("y"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, Banner() + "\r\nAccess denied !!!\r\n") << "protected_symlinks " << protected_symlinks;
    EXPECT_EQ(result.err, "peldra: not following 'notes.pdx', a link another user left in a shared directory\n");
    EXPECT_FALSE(dir.Exists("planted")) << "nothing is created where the link points";
    EXPECT_EQ(LinkTarget(dir, "notes.pdx"), dir / "planted");
}

TEST(Causes, OnAFullFileSystem) {
    FailureRow row{"a full tmpfs",
                   [](const TempDir& dir) {
                       dir.Write("notes.txt", Lines(4000));
                       return 0;
                   },
                   {"notes.txt", "out"}, "", AddingLine("OUT"), "Disk full !!!",
                   "peldra: cannot write 'out': No space left on device",
                   NothingLeft,
                   {}};
    RunRowOnAMount(row, false);
}

// A new file needs an inode: without one, the directory counts as full.
TEST(Causes, OnAFileSystemOutOfInodes) {
    FailureRow row{"no inode left",
                   [](const TempDir& dir) {
                       dir.Write("notes.txt", Lines(2));  // the last inode: the root has the other
                       return 0;
                   },
                   {"notes.txt", "out"}, "", "", "Error !!!",
                   "peldra: cannot open 'out' for writing: No space left on device",
                   [](const TempDir& dir) { EXPECT_FALSE(dir.Exists("out")); },
                   {}};
    RunRowOnAMount(row, false, ",nr_inodes=2");
}

TEST(Causes, OnAReadOnlyFileSystem) {
    const FailureRow rows[] = {
        {"a new destination",
         [](const TempDir& dir) {
             dir.Write("notes.txt", Lines(2));
             return 0;
         },
         {"notes.txt", "new.pdx"}, "", "", "Access denied !!!",
         "peldra: cannot open 'new.pdx' for writing: Read-only file system",
         [](const TempDir& dir) { EXPECT_FALSE(dir.Exists("new.pdx")); }, {}},
        {"an existing destination",
         [](const TempDir& dir) {
             dir.Write("notes.txt", Lines(2));
             dir.Write("old.pdx", "old");
             return 0;
         },
         {"notes.txt", "old.pdx"}, "y", "", "Access denied !!!",
         "peldra: cannot open 'old.pdx' for writing: Read-only file system",
         [](const TempDir& dir) { EXPECT_EQ(dir.Read("old.pdx"), "old"); }, {}},
    };
    for (const FailureRow& row : rows) RunRowOnAMount(row, true);
}

}  // namespace
}  // namespace peldra::e2e
