// The file written is the file asked about: a destination that comes to be
// the source, or another file than the one the question named, is refused
// before anything is changed; a source cannot grow without end; a link
// another user left in a shared directory is never followed.
//
// Every race is held open by the test itself: a run traced up to the
// system call that opens the destination for writing, a question that
// waits on a pipe, a destination FIFO that nobody reads yet.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support.h"

namespace peldra::e2e {
namespace {

// Polls `done` until it holds or 10 s have passed.
bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// What a file the run writes to holds so far, read without moving the
// offset the run shares.
std::string Contents(int fd) {
    std::string bytes;
    char buffer[65536];
    for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

// A run whose standard streams are files, started in `dir`.
struct Started {
    pid_t pid = 0;
    int in = -1;
    int out = -1;
    int err = -1;
};

ChildSetUp SetUpIn(const TempDir& dir, bool as_nobody, int in) {
    ChildSetUp setup;
    setup.in = in;
    setup.out = TempFile();
    setup.err = TempFile();
    setup.directory = dir.Path();
    setup.as_nobody = as_nobody;
    if (as_nobody) setup.binary = NobodysBinary();
    return setup;
}

RunResult Finish(pid_t pid, const ChildSetUp& setup) {
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    RunResult result;
    result.status = StatusOf(wstatus);
    result.out = Contents(setup.out);
    result.err = Contents(setup.err);
    ::close(setup.out);
    ::close(setup.err);
    return result;
}

// Runs the program traced, and calls `swap` while it stands at the entry
// of its first opening of a file for writing, before the system has looked
// at the name: the names have been tested by then, the file not yet opened.
// `swapped` tells whether that point was reached.
RunResult RunSwappingAtTheOpening(const TempDir& dir, const std::vector<std::string>& arguments, bool as_nobody,
                                  const std::string& input, const std::function<void()>& swap, bool& swapped) {
    swapped = false;
    const int in = TempFile();
    if (::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE() << "input";
    ::lseek(in, 0, SEEK_SET);
    ChildSetUp setup = SetUpIn(dir, as_nobody, in);
    setup.traced = true;
    const pid_t pid = StartProgram(arguments, setup);
    int wstatus = 0;
    // The stop at the exec.
    if (::waitpid(pid, &wstatus, 0) != pid || !WIFSTOPPED(wstatus)) {
        ADD_FAILURE() << "the traced run did not stop at its exec";
        ::close(in);
        return Finish(pid, setup);
    }
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int pass_signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, pass_signal) != 0) break;
        pass_signal = 0;
        if (::waitpid(pid, &wstatus, 0) != pid || !WIFSTOPPED(wstatus)) break;
        if (WSTOPSIG(wstatus) != (SIGTRAP | 0x80)) {
            pass_signal = WSTOPSIG(wstatus) == SIGTRAP ? 0 : WSTOPSIG(wstatus);
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) {
            ADD_FAILURE() << "the system does not tell which call a traced process makes";
            break;
        }
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_openat &&
            (info.entry.args[2] & O_ACCMODE) == O_WRONLY) {
            swap();
            swapped = true;
            ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
            break;
        }
    }
    ::close(in);
    return Finish(pid, setup);
}

void MakeOpenToAll(const TempDir& dir) { ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0); }

// The rename loop's two moves, done once at the worst moment: the
// destination's name, a hard link or a symbolic link of another file when
// the names are tested, is the source's by the time it is opened.
TEST(Identity, ADestinationSwappedForTheSourceAfterTheNameTestIsRefused) {
    struct Row {
        const char* reason;
        bool symbolic;
        bool as_nobody;
    };
    const Row rows[] = {
        {"hard links, as root", false, false},
        {"symbolic links, as root", true, false},
        {"hard links, as nobody", false, true},
        {"symbolic links, as nobody", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        if (row.as_nobody && !CanRunAsNobody()) {
            std::cout << "[ SKIPPED  ] " << row.reason << ": " << WhyNotAsNobody() << "\n";
            continue;
        }
        TempDir dir;
        MakeOpenToAll(dir);
        dir.Write("src.txt", Lines(3), 0666);
        dir.Write("other.txt", "other\r\n", 0666);
        const auto place = [&](const std::string& file, const std::string& name) {
            if (row.symbolic) {
                ASSERT_EQ(::symlink(file.c_str(), (dir / name).c_str()), 0);
            } else {
                ASSERT_EQ(::link((dir / file).c_str(), (dir / name).c_str()), 0);
            }
        };
        place("other.txt", "dst");
        bool swapped = false;
        const RunResult result = RunSwappingAtTheOpening(
            dir, {"src.txt", "dst"}, row.as_nobody, "y",
            [&] {
                place("src.txt", "dst.new");
                ASSERT_EQ(::rename((dir / "dst.new").c_str(), (dir / "dst").c_str()), 0);
            },
            swapped);
        ASSERT_TRUE(swapped) << "the run never opened a file for writing\n" << result.out << result.err;
        EXPECT_EQ(result.status, 1);
        const std::string note = row.symbolic ? "peldra: 'dst' is a link to '" + dir / "other.txt" + "'\n" : "";
        EXPECT_EQ(result.out, Banner() + Question("DST") + "\r\nError !!!\r\n");
        EXPECT_EQ(result.err, note + "peldra: 'dst' is 'src.txt' itself\n");
        EXPECT_EQ(dir.Read("src.txt"), Lines(3)) << "the source is not touched";
        EXPECT_EQ(dir.Read("other.txt"), "other\r\n");
    }
}

// The question waits on a pipe; meanwhile the destination's name is made
// to name another file.
TEST(Identity, ADestinationReplacedWhileTheQuestionWaitsIsRefused) {
    struct Row {
        const char* reason;
        std::function<void(const TempDir&)> replace;
        std::string message;
        std::string cause;
        std::string victim;  // the file that must stay as it was, and its content
        std::string content;
    };
    const std::string changed = "peldra: 'exist.pdx' changed while the question waited\n";
    const Row rows[] = {
        {"a link to another file",
         [](const TempDir& dir) {
             ASSERT_EQ(::unlink((dir / "exist.pdx").c_str()), 0);
             ASSERT_EQ(::symlink("victim.txt", (dir / "exist.pdx").c_str()), 0);
         },
         "Access denied !!!", changed, "victim.txt", "victim\r\n"},
        {"a hard link of another file",
         [](const TempDir& dir) {
             ASSERT_EQ(::link((dir / "victim.txt").c_str(), (dir / "exist.new").c_str()), 0);
             ASSERT_EQ(::rename((dir / "exist.new").c_str(), (dir / "exist.pdx").c_str()), 0);
         },
         "Access denied !!!", changed, "victim.txt", "victim\r\n"},
        {"a new file of the same name",
         [](const TempDir& dir) {
             ASSERT_EQ(::unlink((dir / "exist.pdx").c_str()), 0);
             dir.Write("exist.pdx", "new\r\n");
         },
         "Access denied !!!", changed, "exist.pdx", "new\r\n"},
        {"the source itself",
         [](const TempDir& dir) {
             ASSERT_EQ(::link((dir / "src.txt").c_str(), (dir / "exist.new").c_str()), 0);
             ASSERT_EQ(::rename((dir / "exist.new").c_str(), (dir / "exist.pdx").c_str()), 0);
         },
         "Error !!!", "peldra: 'exist.pdx' is 'src.txt' itself\n", "src.txt", Lines(3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        TempDir dir;
        dir.Write("src.txt", Lines(3));
        dir.Write("exist.pdx", "asked\r\n");
        dir.Write("victim.txt", "victim\r\n");
        int answer[2];
        ASSERT_EQ(::pipe(answer), 0);
        const ChildSetUp setup = SetUpIn(dir, false, answer[0]);
        const pid_t pid = StartProgram({"src.txt", "exist.pdx"}, setup);
        ::close(answer[0]);
        const bool asked = WaitFor([&] { return Contents(setup.out).find("Overwrite (y/n)?") != std::string::npos; });
        if (asked) row.replace(dir);
        EXPECT_EQ(::write(answer[1], "y", 1), 1);
        ::close(answer[1]);
        const RunResult result = Finish(pid, setup);
        ASSERT_TRUE(asked) << "the question did not come: " << result.out << result.err;
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, Banner() + Question("EXIST.PDX") + "\r\n" + row.message + "\r\n");
        EXPECT_EQ(result.err, row.cause);
        EXPECT_EQ(dir.Read(row.victim), row.content) << "nothing but the file asked about is written";
        EXPECT_EQ(dir.Read("src.txt"), Lines(3));
    }
}

// The destination is a FIFO that nobody reads, so the run waits in its
// first write-outs, having read its first block; the source then grows.
TEST(Identity, ASourceThatGrowsIsReadUpToItsSizeAtOpening) {
    TempDir dir;
    constexpr int Count = 100000;  // 1.3 MB of source, far more than a block
    dir.Write("src.txt", Lines(Count));
    ASSERT_EQ(::mkfifo((dir / "out.fifo").c_str(), 0666), 0);
    const int reader = ::open((dir / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int in = TempFile();
    ASSERT_EQ(::write(in, "y", 1), 1);
    ::lseek(in, 0, SEEK_SET);
    const ChildSetUp setup = SetUpIn(dir, false, in);
    const pid_t pid = StartProgram({"src.txt", "out.fifo"}, setup);
    // The source's descriptor, and how far the run has read it.
    const auto source_position = [&]() -> long long {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
        for (int fd = 3; fd < 64; ++fd) {
            char target[4096];
            const ssize_t got = ::readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
            if (got <= 0 || std::string(target, static_cast<std::size_t>(got)) != dir / "src.txt") continue;
            std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
            std::string key;
            long long position = 0;
            if (info >> key >> position && key == "pos:") return position;
        }
        return 0;
    };
    const bool read_first_block = WaitFor([&] { return source_position() > 0; });
    if (read_first_block) {
        std::ofstream grow(dir / "src.txt", std::ios::binary | std::ios::app);
        grow << Lines(Count + 1, 2 * Count);
    }
    // Drained to its end: the run wrote all it was going to.
    ::fcntl(reader, F_SETFL, 0);
    const std::string written = Slurp(reader);
    ::close(reader);
    ::close(in);
    const RunResult result = Finish(pid, setup);
    ASSERT_TRUE(read_first_block) << "the run was never seen reading its source";
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(written.size(), 33u * Count) << "the records of the source as it was opened, no more";
    EXPECT_TRUE(written == Records(Count));
}

// Where a run may mount (CI runs as root): an overlay shows a file of its
// upper layer under the overlay's device, with the inode of the file
// beside it where it maps no inode numbers, and with the lower file's inode
// where the file was copied up from the lower layer; size and times are the
// upper file's either way. Both views are one file, in either direction.
TEST(Identity, AnOverlaysTwoViewsOfOneFileAreOneFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting an overlay needs root";
    struct Row {
        const char* reason;
        const char* mount_options;  // after the layers
        bool copied_up;             // the file was in the lower layer and edited through the overlay
        bool source_upper;          // the source is the upper file, the destination the overlay's view
    };
    const Row rows[] = {
        {"upper only, no inode mapping, upper to overlay", ",xino=off", false, true},
        {"copied up, no inode mapping, overlay to upper", ",xino=off", true, false},
        {"copied up, no inode mapping, upper to overlay", ",xino=off", true, true},
        {"copied up, the system's own mapping, overlay to upper", "", true, false},
        {"copied up, the system's own mapping, upper to overlay", "", true, true},
    };
    int ran = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        if (row.copied_up && !LinuxCalls) continue;  // the POSIX forms cannot tell an overlay
        TempDir dir;
        for (const char* part : {"L", "U", "W", "M"}) ASSERT_EQ(::mkdir((dir / part).c_str(), 0755), 0);
        const std::string options = "lowerdir=" + dir / "L" + ",upperdir=" + dir / "U" + ",workdir=" + dir / "W" +
                                    row.mount_options;
        if (::mount("overlay", (dir / "M").c_str(), "overlay", 0, options.c_str()) != 0) {
            std::printf("skipped: this machine does not allow this overlay mount: %s\n", std::strerror(errno));
            continue;
        }
        struct Unmount {
            std::string path;
            ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
        } unmount{dir / "M"};
        ++ran;
        for (const int count : {1, 200}) {  // 20 bytes, and a source larger than a block of records
            SCOPED_TRACE(count);
            const std::string name = count == 1 ? "f1.txt" : "f200.txt";
            const std::string text = count == 1 ? "twenty bytes of text" : Lines(count);
            if (row.copied_up) {
                dir.Write("L/" + name, text);
                // Written through the overlay: copied up to the upper layer.
                std::string through = dir / "M";
                through += '/';
                through += name;
                std::ofstream(through, std::ios::app) << "\r\n";
            } else {
                dir.Write("U/" + name, text);
            }
            const std::string before = dir.Read("U/" + name);
            const std::string source = (row.source_upper ? "U/" : "M/") + name;
            const std::string destination = (row.source_upper ? "M/" : "U/") + name;
            const RunResult result = RunPeldra(dir, {source, destination}, Answering("y"));
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, Banner() + "\r\nError !!!\r\n") << "refused before any question";
            EXPECT_EQ(result.err, "peldra: '" + destination + "' is '" + source + "' itself\n");
            EXPECT_EQ(dir.Read("U/" + name), before) << "the source is not touched";
        }
    }
    if (ran == 0) GTEST_SKIP() << "this machine allows no overlay mount here";
}

// A link in a world-writable sticky directory whose owner is neither the
// directory's owner nor the one who runs the program is not followed,
// whatever /proc/sys/fs/protected_symlinks says; the others are.
TEST(Identity, ALinkAnotherUserLeftInASharedDirectoryIsNotFollowed) {
    if (const std::string why = WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
    struct Row {
        const char* reason;
        uid_t planter;     // who makes the link
        bool as_nobody;    // who runs the program
        bool target_there;
        bool refused;
    };
    constexpr uid_t Nobody = 65534;
    constexpr uid_t Daemon = 1;
    const Row rows[] = {
        {"left by nobody, run as root, to a file", Nobody, false, true, true},
        {"left by nobody, run as root, to nothing", Nobody, false, false, true},
        {"left by another user, run as nobody", Daemon, true, true, true},
        {"left by the directory's owner", 0, true, true, false},
        {"left by the one who runs it", Nobody, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
        ASSERT_EQ(::mkdir((dir / "keep").c_str(), 0777), 0);
        ASSERT_EQ(::chmod((dir / "keep").c_str(), 0777), 0);
        dir.Write("src.txt", Lines(2), 0644);
        if (row.target_there) dir.Write("keep/target", "kept\r\n", 0666);
        const pid_t planter = ::fork();
        if (planter == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(row.planter) != 0 || ::setuid(row.planter) != 0) ::_exit(1);
            ::_exit(::symlink((dir / "keep/target").c_str(), (dir / "src.pdx").c_str()) == 0 ? 0 : 2);
        }
        int wstatus = 0;
        ::waitpid(planter, &wstatus, 0);
        ASSERT_EQ(StatusOf(wstatus), 0) << "the link could not be planted";
        RunOptions options = Answering("y");
        options.as_nobody = row.as_nobody;
        const RunResult result = RunPeldra(dir, {"src.txt"}, options);
        if (row.refused) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, Banner() + "\r\nAccess denied !!!\r\n");
            EXPECT_EQ(result.err,
                      "peldra: not following 'src.pdx', a link another user left in a shared directory\n");
            if (row.target_there) {
                EXPECT_EQ(dir.Read("keep/target"), "kept\r\n") << "nothing is written through it";
            } else {
                EXPECT_FALSE(dir.Exists("keep/target")) << "nothing is created through it";
            }
        } else {
            EXPECT_EQ(result.status, 0) << result.out << result.err;
            EXPECT_EQ(result.err, "peldra: 'src.pdx' is a link to '" + dir / "keep/target" + "'\n");
            EXPECT_EQ(dir.Read("keep/target"), Records(2));
        }
    }
}

// No link that another user left in a shared directory is followed
// anywhere on a name's way: a directory on the destination's path, the
// source itself, or a link the run's own link leads to.
TEST(Identity, NoPlantedLinkIsFollowedAnywhereOnTheWay) {
    if (const std::string why = WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
    constexpr uid_t Nobody = 65534;
    struct Row {
        const char* reason;
        std::vector<std::string> arguments;
        std::string link;  // as the cause line names it
    };
    const Row rows[] = {
        {"a directory link on the destination's way", {"src.txt", "shared/dir/new.pdx"}, "shared/dir"},
        {"a link as the source", {"shared/in.txt", "out.pdx"}, "shared/in.txt"},
        {"the run's own link, to a planted one", {"src.txt", "mine/new.pdx"}, "mine -> shared/dir"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        TempDir dir;
        ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0777), 0);
        ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
        ASSERT_EQ(::mkdir((dir / "keep").c_str(), 0777), 0);
        dir.Write("keep/secret", "secret\r\n", 0600);
        dir.Write("src.txt", Lines(2), 0644);
        ASSERT_EQ(::symlink("shared/dir", (dir / "mine").c_str()), 0) << "the run's own link";
        const pid_t planter = ::fork();
        if (planter == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) ::_exit(1);
            const bool made = ::symlink((dir / "keep").c_str(), (dir / "shared/dir").c_str()) == 0 &&
                              ::symlink((dir / "keep/secret").c_str(), (dir / "shared/in.txt").c_str()) == 0;
            ::_exit(made ? 0 : 2);
        }
        int wstatus = 0;
        ::waitpid(planter, &wstatus, 0);
        ASSERT_EQ(StatusOf(wstatus), 0) << "the links could not be planted";
        const RunResult result = RunPeldra(dir, row.arguments, Answering("y"));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, Banner() + "\r\nAccess denied !!!\r\n");
        EXPECT_EQ(result.err, "peldra: not following '" + row.link + "', a link another user left in a shared directory\n");
        EXPECT_FALSE(dir.Exists("keep/new.pdx")) << "nothing is made through it";
        EXPECT_FALSE(dir.Exists("out.pdx")) << "no secret is read into a copy";
    }
}

// The question about a link names the file it leads to, on the line just
// before it; the answer decides for that file.
TEST(Identity, TheQuestionAboutALinkNamesTheFileItLeadsTo) {
    struct Row {
        const char* answer;
        bool written;
    };
    for (const Row row : {Row{"y", true}, Row{"n", false}}) {
        SCOPED_TRACE(row.answer);
        TempDir dir;
        dir.Write("notes.txt", Lines(2));
        ASSERT_EQ(::mkdir((dir / "keep\x1b[2J").c_str(), 0755), 0);
        dir.Write("keep\x1b[2J/notes.pdx", "old");
        ASSERT_EQ(::symlink("keep\x1b[2J/notes.pdx", (dir / "a").c_str()), 0);
        ASSERT_EQ(::symlink("a", (dir / "notes.pdx").c_str()), 0);
        const RunResult result = RunPeldra(dir, {"notes.txt"}, Answering(row.answer));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "peldra: 'notes.pdx' is a link to '" + dir / "keep?[2J/notes.pdx" + "'\n")
            << "every link resolved, controls shown as ?";
        EXPECT_EQ(result.out, Banner() + Question("NOTES.PDX") + (row.written ? AddingLine("NOTES.PDX") : ""));
        EXPECT_EQ(dir.Read("keep\x1b[2J/notes.pdx"), row.written ? Records(2) : "old");
    }
}

// Where standard error is the console's terminal, the line stands on the
// row above the question.
TEST_F(TmuxPane, TheLineAboutALinkStandsAboveTheQuestion) {
    dir.Write("notes.txt", Lines(2));
    dir.Write("target.pdx", "old");
    ASSERT_EQ(::symlink("target.pdx", (dir / "notes.pdx").c_str()), 0);
    Start({"notes.txt"}, "", " 2>&3");
    ASSERT_TRUE(Shows("Overwrite (y/n)?"));
    Tmux("send-keys y");
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Status(), 0);
    const std::vector<std::string> rows = Screen();
    EXPECT_EQ(rows[4], "");
    EXPECT_EQ(rows[5], "peldra: 'notes.pdx' is a link to '" + dir / "target.pdx" + "'") << ScreenText();
    EXPECT_EQ(rows[6], "NOTES.PDX already exists. Overwrite (y/n)?");
    EXPECT_EQ(rows[7], "");
    EXPECT_EQ(rows[8], "Adding NOTES.PDX");
    EXPECT_EQ(dir.Read("target.pdx"), Records(2));
    ExpectRestored();
}

}  // namespace
}  // namespace peldra::e2e
