// Files and names under closed handles, standard input that is one of the
// run's files, a destination another run holds, links, a removed current
// directory, one deeper than the system's path limit, and names that differ
// only in letter case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "platform/common.h"
#include "tests/e2e/support.h"

namespace peldra::e2e {
namespace {

// How the program is started: its standard streams and its current
// directory, in a session of its own.
struct Start {
    std::vector<std::string> arguments;
    enum class Input { Pipe, File, Closed } input = Input::Pipe;
    std::string input_bytes;  // what the pipe carries
    std::string input_file;   // the file standard input is opened on
    bool output_closed = false;  // standard output and error closed...
    bool error_kept = false;     // ...or standard output alone
    bool remove_directory = false;  // the current directory is removed before the start
};

struct Outcome {
    int status = -1;
    std::string out;
};

// The process set-up for `start` in `dir`, `out` taking standard output and
// error. What it opens goes to `opened`, to be closed once the child runs.
ChildSetUp SetUpFor(const TempDir& dir, const Start& start, int out, std::vector<int>& opened) {
    ChildSetUp setup;
    setup.new_session = true;
    switch (start.input) {
    case Start::Input::Pipe: {
        // Filled before the start: the program may end without reading it.
        int feed[2] = {-1, -1};
        if (::pipe(feed) != 0) {
            ADD_FAILURE() << "no pipe";
            break;
        }
        if (::write(feed[1], start.input_bytes.data(), start.input_bytes.size()) !=
            static_cast<ssize_t>(start.input_bytes.size()))
            ADD_FAILURE() << "the input did not fit the pipe";
        ::close(feed[1]);
        setup.in = feed[0];
        break;
    }
    case Start::Input::File:
        setup.in = ::open(start.input_file.c_str(), O_RDONLY);
        if (setup.in < 0) ADD_FAILURE() << "cannot open " << start.input_file;
        break;
    case Start::Input::Closed: break;
    }
    if (setup.in >= 0) opened.push_back(setup.in);
    if (!start.output_closed) setup.out = setup.err = out;
    if (start.output_closed && start.error_kept) setup.err = out;
    setup.directory = start.remove_directory ? dir / "gone" : dir.Path();
    setup.remove_directory = start.remove_directory;
    if (start.remove_directory) ::mkdir(setup.directory.c_str(), 0777);
    return setup;
}

Outcome RunStarted(const TempDir& dir, const Start& start) {
    const int out = TempFile();
    std::vector<int> opened;
    const pid_t child = StartProgram(start.arguments, SetUpFor(dir, start, out, opened));
    for (const int fd : opened) ::close(fd);
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    Outcome outcome{StatusOf(wstatus), Slurp(out)};
    ::close(out);
    return outcome;
}

// Runs `start` with a new terminal as the controlling terminal and types
// `keys` on it once the program reads it as a keyboard.
Outcome RunWithTerminal(const TempDir& dir, const Start& start, const std::string& keys) {
    const int out = TempFile();
    std::vector<int> opened;
    const ChildSetUp setup = SetUpFor(dir, start, out, opened);
    const TerminalRun run = RunOnATerminal(start.arguments, setup, keys);
    for (const int fd : opened) ::close(fd);
    Outcome outcome{run.status, Slurp(out)};
    ::close(out);
    return outcome;
}

TEST(ClosedHandles, AClosedStandardInputIsAnEmptyOne) {
    struct Case {
        const char* reason;
        bool output_closed;
        bool exists;
    };
    const Case cases[] = {
        {"file bytes do not answer the question", false, true},
        {"no text goes into a new destination", true, false},
        {"an existing destination is not overwritten unasked", true, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("small.txt", "small\r\n");
        if (c.exists) dir.Write("c_d", "my old notes\r\n");
        Start start;
        start.arguments = {"small.txt", "c_d"};
        start.input = Start::Input::Closed;
        start.output_closed = c.output_closed;
        const Outcome outcome = RunStarted(dir, start);
        EXPECT_EQ(outcome.status, 0) << c.reason;
        EXPECT_EQ(dir.Read("c_d"), c.exists ? "my old notes\r\n" : Pad("small")) << c.reason;
        if (!c.output_closed) {
            EXPECT_EQ(outcome.out, Banner() + Question("C_D")) << c.reason;
        }
    }
}

// A standard stream that was closed when the run started is no source or
// destination: the run fails as a read or a write of it would, before a
// record is made, and nothing goes anywhere else. Standard error is kept.
TEST(ClosedHandles, AClosedStandardStreamIsNoSourceOrDestination) {
    const std::string not_read = "\r\nFile not found !!!\r\npeldra: cannot read '-': Bad file descriptor\n";
    const std::string not_written = "\r\nFile not found !!!\r\npeldra: cannot write '-': Bad file descriptor\n";
    struct Case {
        const char* reason;
        std::vector<std::string> arguments;
        Start::Input input;
        std::string input_bytes;  // what the pipe carries
        bool output_closed;
        int status;
        std::string err;  // standard error, and standard output where it is open
        std::set<std::string> entries;  // the directory afterwards, "." and ".." aside
    };
    const Case cases[] = {
        {"the records would be lost: - is a closed standard output", {"small.txt", "-"}, Start::Input::Pipe, "",
         true, 1, Banner() + not_written, {"small.txt"}},
        {"/dev/stdout names the closed standard output as well", {"small.txt", "/dev/stdout"}, Start::Input::Pipe,
         "", true, 1,
         Banner() + "\r\nFile not found !!!\r\npeldra: cannot write '/dev/stdout': Bad file descriptor\n",
         {"small.txt"}},
        {"a - source without a destination writes to the closed standard output", {"-"}, Start::Input::Pipe,
         "small\r\n", true, 1, Banner() + not_written, {"small.txt"}},
        {"a closed standard input is no empty source: no destination is made", {"-", "out.pdx"},
         Start::Input::Closed, "", false, 1, Banner() + not_read, {"small.txt"}},
        {"a closed standard input fails first where standard output is closed too", {"-"}, Start::Input::Closed, "",
         true, 1, Banner() + not_read, {"small.txt"}},
        {"a file destination takes the records whole; the console is lost with standard output",
         {"small.txt", "out.pdx"}, Start::Input::Pipe, "", true, 0, "", {"small.txt", "out.pdx"}},
        {"/dev/null is the null device, not what stands for the closed standard output: asked about and written",
         {"small.txt", "/dev/null"}, Start::Input::Pipe, "y", true, 0, "", {"small.txt"}},
        {"the help text cannot be written either", {"--help"}, Start::Input::Pipe, "", true, 1, "", {"small.txt"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("small.txt", "small\r\n");
        Start start;
        start.arguments = c.arguments;
        start.input = c.input;
        start.input_bytes = c.input_bytes;
        start.output_closed = c.output_closed;
        start.error_kept = true;
        const Outcome outcome = RunStarted(dir, start);
        EXPECT_EQ(outcome.status, c.status) << c.reason;
        EXPECT_EQ(outcome.out, c.err) << c.reason;
        std::set<std::string> entries = c.entries;
        entries.insert({".", ".."});
        EXPECT_EQ(Entries(dir.Path()), entries) << c.reason;
        if (entries.count("out.pdx") != 0) {
            EXPECT_EQ(dir.Read("out.pdx"), Pad("small")) << c.reason;
        }
    }
}

// Standard input is one of the run's own files; `keys` is "" for a run
// without a controlling terminal.
struct OwnInput {
    const char* reason;
    std::vector<std::string> arguments;
    Start::Input input;
    std::string input_file;  // for Input::File
    std::string keys;        // typed at the terminal
    std::string destination;  // what the destination holds afterwards
};

const std::string Source = "Hello, my friend\r\nline two\r\n";
const std::string Old = "yes, my old notes\r\n";

void WriteOwnInputFiles(const TempDir& dir) {
    dir.Write("a.txt", Source);
    dir.Write("out.pdx", Old);
}

Start OwnInputStart(const TempDir& dir, const OwnInput& c) {
    Start start;
    start.arguments = c.arguments;
    start.input = c.input;
    start.input_bytes = Source;
    start.input_file = dir / c.input_file;
    return start;
}

TEST(OwnInput, WithoutATerminalTheQuestionEndsTheRun) {
    const OwnInput cases[] = {
        {"the source is standard input, a pipe", {"/dev/stdin", "out.pdx"}, Start::Input::Pipe, "", "", Old},
        {"the source is standard input, named -", {"-", "out.pdx"}, Start::Input::Pipe, "", "", Old},
        {"the source is standard input, a file named -", {"-", "out.pdx"}, Start::Input::File, "a.txt", "", Old},
        {"the destination is standard input", {"a.txt", "out.pdx"}, Start::Input::File, "out.pdx", "", Old},
        {"the source is standard input, by its name", {"a.txt", "out.pdx"}, Start::Input::File, "a.txt", "", Old},
    };
    for (const OwnInput& c : cases) {
        const TempDir dir;
        WriteOwnInputFiles(dir);
        const Outcome outcome = RunStarted(dir, OwnInputStart(dir, c));
        EXPECT_EQ(outcome.status, 0) << c.reason;
        EXPECT_EQ(outcome.out, Banner() + Question("OUT.PDX")) << c.reason;
        EXPECT_EQ(dir.Read("out.pdx"), c.destination) << c.reason;
    }
    // A destination in other letter case than standard input's file is
    // another file: made, with no question, and standard input left alone.
    const OwnInput twin{"the destination in other case than standard input", {"a.txt", "OUT.PDX"},
                        Start::Input::File, "out.pdx", "", Old};
    const TempDir dir;
    WriteOwnInputFiles(dir);
    const Outcome outcome = RunStarted(dir, OwnInputStart(dir, twin));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, Banner() + AddingLine("OUT.PDX"));
    EXPECT_EQ(dir.Read("out.pdx"), Old);
    EXPECT_TRUE(dir.Exists("OUT.PDX"));
}

TEST(OwnInput, WithATerminalTheAnswerIsTypedThere) {
    const std::string records = Pad("Hello, my friend") + Pad("line two");
    const OwnInput cases[] = {
        {"the source is standard input: it reaches the destination whole", {"/dev/stdin", "out.pdx"},
         Start::Input::Pipe, "", "y", records},
        {"the source is -: it reaches the destination whole", {"-", "out.pdx"}, Start::Input::Pipe, "", "y",
         records},
        {"the destination is standard input: overwritten after y", {"a.txt", "out.pdx"}, Start::Input::File,
         "out.pdx", "y", records},
        {"the destination is standard input: kept after n", {"a.txt", "out.pdx"}, Start::Input::File, "out.pdx",
         "n", Old},
    };
    for (const OwnInput& c : cases) {
        const TempDir dir;
        WriteOwnInputFiles(dir);
        const Outcome outcome = RunWithTerminal(dir, OwnInputStart(dir, c), c.keys);
        EXPECT_EQ(outcome.status, 0) << c.reason << ": " << outcome.out;
        EXPECT_EQ(dir.Read("out.pdx"), c.destination) << c.reason << ": " << outcome.out;
    }
}

// Standard input as the source that is the destination itself: asked at
// the terminal, and after y refused before a byte of it changes.
TEST(OwnInput, StandardInputThatIsTheDestinationIsRefused) {
    const TempDir dir;
    WriteOwnInputFiles(dir);
    const OwnInput c{"", {"-", "out.pdx"}, Start::Input::File, "out.pdx", "y", Old};
    const Outcome outcome = RunWithTerminal(dir, OwnInputStart(dir, c), c.keys);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, Banner() + Question("OUT.PDX") + "\r\nError !!!\r\npeldra: 'out.pdx' is '-' itself\n");
    EXPECT_EQ(dir.Read("out.pdx"), Old);
}

TEST(OneWriter, ADestinationAnotherHoldsIsRefusedUnchanged) {
    TempDir dir;
    dir.Write("big.txt", std::string(2000, 'b') + "\r\n");
    dir.Write("s.out", "held by another run\r\n");
    // The other run is this test: it holds the lock a run takes.
    const int held = ::open((dir / "s.out").c_str(), O_WRONLY);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const RunResult result = RunPeldra(dir, {"big.txt", "s.out"}, Answering("y"));
    ::close(held);
    EXPECT_EQ(result.out, Banner() + "\r\nAccess denied !!!\r\n") << "refused before any question";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.Read("s.out"), "held by another run\r\n");

    const RunResult free = RunPeldra(dir, {"big.txt", "s.out"}, Answering("y"));
    EXPECT_EQ(free.status, 0) << free.out;
    EXPECT_EQ(dir.Read("s.out").size(), 33u * 65) << "once the lock is gone";
}

TEST(SystemNames, DotDotGoesWhereTheSystemTakesIt) {
    TempDir dir;
    ::mkdir((dir / "a").c_str(), 0777);
    ::mkdir((dir / "a/deep").c_str(), 0777);
    ::mkdir((dir / "a/deep/dir").c_str(), 0777);
    ASSERT_EQ(::symlink((dir / "a/deep/dir").c_str(), (dir / "sub").c_str()), 0);
    dir.Write("small.txt", "small\r\n");
    dir.Write("a/deep/deep.txt", "deep\r\n");

    const RunResult written = RunPeldra(dir, {"small.txt", "sub/../out.pdx"});
    EXPECT_EQ(written.status, 0) << written.out;
    EXPECT_EQ(dir.Read("a/deep/out.pdx"), Pad("small"));
    EXPECT_FALSE(dir.Exists("out.pdx"));

    const RunResult read = RunPeldra(dir, {"SUB/../Deep.txt", "x"});
    EXPECT_EQ(read.out, Banner() + AddingLine("X"));
    EXPECT_EQ(dir.Read("x"), Pad("deep"));
}

TEST(SystemNames, AbsoluteNamesInARemovedDirectory) {
    TempDir dir;
    dir.Write("small.txt", "small\r\n");
    Start start;
    start.arguments = {dir / "small.txt", dir / "new.out"};
    start.input_bytes = "y";
    start.remove_directory = true;
    const Outcome outcome = RunStarted(dir, start);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, Banner() + AddingLine(UpperAscii(dir / "new.out"))) << "no question for a new file";
    EXPECT_EQ(dir.Read("new.out"), Pad("small"));

    start.arguments = {"small.txt", "relative.out"};
    const Outcome relative = RunStarted(dir, start);
    EXPECT_EQ(relative.out,
              Banner() + "\r\nFile not found !!!\r\n" +
                  "peldra: cannot open 'small.txt' for reading: No such file or directory\n")
        << "a relative name is found nowhere there";
    EXPECT_FALSE(dir.Exists("relative.out"));
}

// Removes everything in the directory `fd` holds open, subdirectories
// too, one level at a time through handles, so that no path grows long.
void RemoveEntries(int fd) {
    std::vector<std::string> names;
    const int listed = ::dup(fd);
    if (DIR* directory = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(directory);
    } else if (listed >= 0) {
        ::close(listed);
    }
    for (const std::string& name : names) {
        if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
        const int below = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below >= 0) {
            RemoveEntries(below);
            ::close(below);
        }
        if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) ADD_FAILURE() << "cannot remove " << name;
    }
}

// A directory below `top` whose path is longer than the system's limit,
// made and held level by level through directory handles; removed from
// the bottom up when it goes.
class DeepDirectory {
public:
    explicit DeepDirectory(const std::string& top) {
        levels_.push_back(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (levels_.back() < 0) {
            ADD_FAILURE() << "cannot open " << top;
            return;
        }
        for (std::size_t length = top.size(); length <= PATH_MAX;) {
            if (::mkdirat(levels_.back(), Part.c_str(), 0777) != 0) {
                ADD_FAILURE() << "cannot make level " << levels_.size();
                return;
            }
            const int next = ::openat(levels_.back(), Part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) {
                ADD_FAILURE() << "cannot enter level " << levels_.size();
                return;
            }
            levels_.push_back(next);
            length += 1 + Part.size();
        }
    }
    ~DeepDirectory() {
        for (std::size_t level = levels_.size() - 1; level > 0; --level) {
            RemoveEntries(levels_[level]);
            ::close(levels_[level]);
            if (::unlinkat(levels_[level - 1], Part.c_str(), AT_REMOVEDIR) != 0)
                ADD_FAILURE() << "cannot remove level " << level;
        }
        if (levels_.front() >= 0) ::close(levels_.front());
    }
    DeepDirectory(const DeepDirectory&) = delete;
    DeepDirectory& operator=(const DeepDirectory&) = delete;

    int Fd() const { return levels_.back(); }
    // Whether the bottom lies deeper than a path can name, as getcwd finds.
    bool TooDeepToName() const {
        std::string path(PATH_MAX, '\0');
        const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool entered = ::fchdir(Fd()) == 0;
        const bool named = entered && ::getcwd(path.data(), path.size()) != nullptr;
        if (here >= 0) {
            if (::fchdir(here) != 0) ADD_FAILURE() << "cannot go back";
            ::close(here);
        }
        return entered && !named;
    }
    void Write(const std::string& name, const std::string& bytes) const {
        const int fd = ::openat(Fd(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << name;
        ::close(fd);
    }
    void MakeDirectory(const std::string& name) const { ASSERT_EQ(::mkdirat(Fd(), name.c_str(), 0777), 0) << name; }
    // What the file holds; "(none)" when it is not there.
    std::string Read(const std::string& name) const {
        const int fd = ::openat(Fd(), name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return "(none)";
        const std::string bytes = Slurp(fd);
        ::close(fd);
        return bytes;
    }

private:
    inline static const std::string Part = std::string(200, 'd');
    std::vector<int> levels_;
};

TEST(SystemNames, RelativeNamesInADirectoryDeeperThanThePathLimit) {
    struct Case {
        const char* reason;
        std::vector<std::string> arguments;
        std::string old;          // what the destination holds before; "" : it is not there
        std::string written;      // the destination, as it lies on the disk
        std::string output;       // after the banner
    };
    const std::string records = Pad("deep down") + Pad("two");
    const Case cases[] = {
        {"the default destination, new", {"notes.txt"}, "", "notes.pdx", AddingLine("NOTES.PDX")},
        {"a relative destination, new", {"notes.txt", "out.txt"}, "", "out.txt", AddingLine("OUT.TXT")},
        {"found in other case, written in a subdirectory", {"NOTES.TXT", "sub/../sub/x.pdx"}, "", "sub/x.pdx",
         AddingLine("SUB/../SUB/X.PDX")},
        {"an existing destination is asked about, then written", {"notes.txt", "old.pdx"}, "old\r\n", "old.pdx",
         Question("OLD.PDX") + AddingLine("OLD.PDX")},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        const DeepDirectory deep(dir.Path());
        ASSERT_TRUE(deep.TooDeepToName()) << "the test's directory is not deep enough";
        deep.Write("notes.txt", "deep down\r\ntwo\r\n");
        deep.MakeDirectory("sub");
        if (!c.old.empty()) deep.Write(c.written, c.old);
        RunOptions options = Answering("y");
        options.directory_fd = deep.Fd();
        const RunResult result = RunPeldra(dir, c.arguments, options);
        EXPECT_EQ(result.status, 0) << c.reason << ": " << result.err;
        EXPECT_EQ(result.out, Banner() + c.output) << c.reason;
        EXPECT_EQ(result.err, "") << c.reason;
        EXPECT_EQ(deep.Read(c.written), records) << c.reason;
        EXPECT_EQ(deep.Read("notes.txt"), "deep down\r\ntwo\r\n") << c.reason;
    }

    // The same file under two names is still one file there.
    const TempDir dir;
    const DeepDirectory deep(dir.Path());
    deep.Write("notes.txt", "kept\r\n");
    RunOptions options = Answering("y");
    options.directory_fd = deep.Fd();
    const RunResult same = RunPeldra(dir, {"notes.txt", "./notes.txt"}, options);
    EXPECT_TRUE(EndedWith(same, "Error !!!"));
    EXPECT_EQ(deep.Read("notes.txt"), "kept\r\n");
}

TEST(SystemNames, NamesThatDifferOnlyInCaseAreTwoFiles) {
    TempDir dir;
    dir.Write("notes.txt", "lower\r\n");
    dir.Write("NOTES.TXT", "upper\r\n");
    const RunResult result = RunPeldra(dir, {"notes.txt", "NOTES.TXT"}, Answering("y"));
    EXPECT_EQ(result.out, Banner() + Question("NOTES.TXT") + AddingLine("NOTES.TXT"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(dir.Read("NOTES.TXT"), Pad("lower"));
    EXPECT_EQ(dir.Read("notes.txt"), "lower\r\n");
}

}  // namespace
}  // namespace peldra::e2e
