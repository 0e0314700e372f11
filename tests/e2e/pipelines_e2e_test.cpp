// The program in a script and a pipeline: "-" for the standard streams,
// the records alone on standard output, no question where nothing can be
// lost. Every run here has no controlling terminal, as under setsid; the
// runs at a terminal are in the tmux cases at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/shell_pane.h"
#include "tests/e2e/support.h"

namespace peldra::e2e {
namespace {

// Where standard output goes.
enum class Output {
    Pipe,        // a pipe, read whole by the test
    GonePipe,    // a pipe whose reader has gone before the start
    File,        // the file "out.pdx", opened as `>` opens it
    AppendFile,  // the file "out.pdx", opened as `>>` opens it
};

struct PipeRun {
    int status = -1;
    std::string out;  // what standard output got: the pipe's bytes, or the file's
    std::string err;
};

// Runs the program in `dir` without a controlling terminal, standard input
// a pipe holding `input`, standard output as `output` says, standard error
// a file.
PipeRun RunInPipes(const TempDir& dir, const std::vector<std::string>& arguments, const std::string& input,
                   Output output = Output::Pipe) {
    PipeRun run;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    // Filled before the start: the program may end without reading it.
    if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE() << "input";
    ::close(in[1]);
    ChildSetUp setup;
    setup.new_session = true;
    setup.directory = dir.Path();
    setup.in = in[0];
    setup.err = TempFile();
    switch (output) {
    case Output::Pipe: setup.out = out[1]; break;
    case Output::GonePipe:
        ::close(out[0]);
        out[0] = -1;
        setup.out = out[1];
        break;
    case Output::File:
    case Output::AppendFile:
        setup.out = ::open((dir / "out.pdx").c_str(),
                           O_WRONLY | O_CREAT | (output == Output::File ? O_TRUNC : O_APPEND), 0644);
        ::close(out[1]);
        out[1] = -1;
        break;
    }
    const pid_t child = StartProgram(arguments, setup);
    ::close(in[0]);
    ::close(setup.out);
    if (out[0] >= 0) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            run.out.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(out[0]);
    }
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    run.status = StatusOf(wstatus);
    run.err = Slurp(setup.err);
    ::close(setup.err);
    if (output == Output::File || output == Output::AppendFile) run.out = dir.Read("out.pdx");
    return run;
}

// The names in `dir` besides "." and "..".
std::set<std::string> Files(const TempDir& dir) {
    std::set<std::string> names = Entries(dir.Path());
    names.erase(".");
    names.erase("..");
    return names;
}

const std::string TwoLines = "a\nb\n";
const std::string TwoRecords = Pad("a") + Pad("b");

// Standard output as the destination: it gets the records and nothing
// else, byte for byte; the console goes to standard error, as a stream.
TEST(Pipelines, StandardOutputGetsTheRecordsAlone) {
    struct Case {
        const char* reason;
        std::vector<std::string> arguments;
        Output output;
        std::string records;  // what standard output holds afterwards
        std::string shown;    // the name on the "Adding" line
    };
    const Case cases[] = {
        {"- to -, into a pipe", {"-l", "-", "-"}, Output::Pipe, TwoRecords, "-"},
        {"- alone: standard input to standard output", {"-l", "-"}, Output::Pipe, TwoRecords, "-"},
        {"- after --", {"-l", "--", "-", "-"}, Output::Pipe, TwoRecords, "-"},
        {"a file to -", {"notes.txt", "-"}, Output::Pipe, Pad("note"), "-"},
        {"/dev/stdout into a pipe", {"notes.txt", "/dev/stdout"}, Output::Pipe, Pad("note"), "/DEV/STDOUT"},
        {"/proc/self/fd/1 into a pipe", {"notes.txt", "/proc/self/fd/1"}, Output::Pipe, Pad("note"),
         "/PROC/SELF/FD/1"},
        {"/dev/stdout into a file: no question, the shell emptied it", {"notes.txt", "/dev/stdout"}, Output::File,
         Pad("note"), "/DEV/STDOUT"},
        {"- into a file opened to append: appended", {"notes.txt", "-"}, Output::AppendFile,
         "old content\r\n" + Pad("note"), "-"},
        {"the file standard output has open, by its name: appended, no question", {"notes.txt", "out.pdx"},
         Output::AppendFile, "old content\r\n" + Pad("note"), "OUT.PDX"},
        {"the default destination that standard output has open", {"out.txt"}, Output::AppendFile,
         "old content\r\n" + Pad("note"), "OUT.PDX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const TempDir dir;
        dir.Write("notes.txt", "note\r\n");
        dir.Write("out.txt", "note\r\n");
        dir.Write("out.pdx", "old content\r\n");
        const PipeRun run = RunInPipes(dir, c.arguments, TwoLines, c.output);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.records);
        EXPECT_EQ(run.err, Banner() + AddingLine(c.shown));
        EXPECT_EQ(Files(dir), (std::set<std::string>{"notes.txt", "out.txt", "out.pdx"})) << "nothing else made";
    }
}

TEST(Pipelines, StandardInputAsTheSource) {
    const TempDir dir;
    // A new destination: no question, and standard output keeps the console.
    const PipeRun fresh = RunInPipes(dir, {"-l", "-", "out.pdx"}, TwoLines);
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(fresh.out, Banner() + AddingLine("OUT.PDX"));
    EXPECT_EQ(fresh.err, "");
    EXPECT_EQ(dir.Read("out.pdx"), TwoRecords);
    // An existing one: the answer cannot come from the source, and there is
    // no terminal to ask, so the run ends at the question.
    dir.Write("out.pdx", "kept\r\n");
    const PipeRun asked = RunInPipes(dir, {"-l", "-", "out.pdx"}, "y\n");
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.out, Banner() + Question("OUT.PDX"));
    EXPECT_EQ(dir.Read("out.pdx"), "kept\r\n");
    // CR ends lines and Ctrl-Z is data in a pipe, as for any device.
    const PipeRun bytes = RunInPipes(dir, {"-"}, "one\r\x1atwo\r\n");
    EXPECT_EQ(bytes.out, Pad("one") + "two" + std::string(27, ' ') + "\r\n")
        << "Ctrl-Z is no end in a pipe, and left out of the records sent into one";
}

// Standard input that is a file already read in part, as after
// "(read first; peldra - -) < notes.txt": the rest of it is the source.
TEST(Pipelines, StandardInputReadInPartGivesTheRest) {
    const TempDir dir;
    dir.Write("notes.txt", "skip\r\nkeep\r\n");
    ChildSetUp setup;
    setup.new_session = true;
    setup.directory = dir.Path();
    setup.in = ::open((dir / "notes.txt").c_str(), O_RDONLY);
    ASSERT_EQ(::lseek(setup.in, 6, SEEK_SET), 6);
    setup.out = TempFile();
    setup.err = TempFile();
    int wstatus = 0;
    ::waitpid(StartProgram({"-", "-"}, setup), &wstatus, 0);
    EXPECT_EQ(StatusOf(wstatus), 0) << Slurp(setup.err);
    EXPECT_EQ(Slurp(setup.out), Pad("keep"));
    for (const int fd : {setup.in, setup.out, setup.err}) ::close(fd);
}

// Standard output that is the source itself, appended to, is refused before
// a byte is written.
TEST(Pipelines, StandardOutputThatIsTheSourceIsRefused) {
    const TempDir dir;
    dir.Write("out.pdx", "a line\r\n");
    const PipeRun run = RunInPipes(dir, {"out.pdx", "-"}, "", Output::AppendFile);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "a line\r\n");
    EXPECT_EQ(run.err, Banner() + "\r\nError !!!\r\npeldra: '-' is 'out.pdx' itself\n");
}

TEST(Pipelines, AReaderThatHasGoneEndsTheRun) {
    const TempDir dir;
    dir.Write("notes.txt", "note\r\n");
    const PipeRun run = RunInPipes(dir, {"notes.txt", "-"}, "", Output::GonePipe);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Banner() + AddingLine("-") + "\r\nError !!!\r\npeldra: cannot write '-': Broken pipe\n");
}

// A FIFO is written without the question: what goes into it replaces
// nothing. The reader is a child that keeps all it gets.
TEST(Pipelines, AFifoDestinationIsWrittenWithoutTheQuestion) {
    const TempDir dir;
    dir.Write("notes.txt", Lines(3));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        const int in = ::open((dir / "fifo").c_str(), O_RDONLY);
        const int kept = ::open((dir / "kept").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buffer[4096];
        for (ssize_t got; (got = ::read(in, buffer, sizeof buffer)) > 0;)
            if (::write(kept, buffer, static_cast<std::size_t>(got)) != got) ::_exit(1);
        ::_exit(0);
    }
    const PipeRun run = RunInPipes(dir, {"notes.txt", "fifo"}, "");
    int status = -1;
    ::waitpid(reader, &status, 0);
    EXPECT_EQ(StatusOf(status), 0);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Banner() + AddingLine("FIFO"));
    EXPECT_EQ(dir.Read("kept"), Records(3));
}

// "peldra *.txt" in a folder of three text files: three names, refused
// before anything is read or written.
TEST(Pipelines, AGlobOfThreeFilesIsRefused) {
    const TempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) dir.Write(name, std::string(name) + "\r\n");
    const std::string command = "cd " + Quote(dir.Path()) + " && " + Quote(PELDRA_BINARY) +
                                " *.txt > out.log 2> err.log; echo $? > status";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(dir.Read("status"), "2\n");
    EXPECT_EQ(dir.Read("out.log"), "");
    EXPECT_EQ(dir.Read("err.log"),
              "peldra: 3 names given; quote a destination that holds blanks\n"
              "Try 'peldra --help' for more information.\n");
    EXPECT_EQ(Files(dir), (std::set<std::string>{"a.txt", "b.txt", "c.txt", "out.log", "err.log", "status"}));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(dir.Read(name), std::string(name) + "\r\n");
}

// At a terminal: standard error is the pane, standard output a pipe. The
// console is the screen it always is, and the pipe gets the records alone.
TEST_F(ShellPane, RecordsIntoAPipeWhileTheScreenShowsTheRun) {
    Pane pane;
    // The program's own status, from inside the pipeline.
    pane.before = "printf 'a\\nb\\n' | { ";
    pane.redirect = " 2>&3; echo $? > run.status; } | cat > records";
    Start({"-l", "-", "-"}, pane);
    ASSERT_TRUE(Ended()) << ScreenText();
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(dir.Read("run.status"), "0\n");
    EXPECT_EQ(dir.Read("records"), TwoRecords);
    const std::vector<std::string> rows = Screen();
    const std::vector<std::string> shown = {"", "PELDRA 1.00", "PELDRA.  Makes text friendly visible in FX-880P.", "",
                                            "Adding -"};
    for (std::size_t row = 0; row < shown.size(); ++row) EXPECT_EQ(rows[row + 1], shown[row]) << "row " << row + 1;
    for (std::size_t row = shown.size() + 1; row < rows.size(); ++row)
        EXPECT_EQ(rows[row], "") << "row " << row << ": nothing below the run";
    ExpectRestored();
}

// At a terminal, with standard output the terminal too: "-" writes the
// records there, with no question and the console beside them.
TEST_F(ShellPane, RecordsOnTheTerminalItself) {
    dir.Write("notes.txt", "first\r\nsecond\r\n");
    Pane pane;
    pane.redirect = " 2>&3";
    Start({"notes.txt", "-"}, pane);
    ASSERT_TRUE(Ended()) << ScreenText();
    EXPECT_EQ(Status(), 0);
    const std::string screen = ScreenText();
    EXPECT_NE(screen.find("Adding -"), std::string::npos) << screen;
    EXPECT_NE(screen.find("first"), std::string::npos) << screen;
    EXPECT_NE(screen.find("second"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Overwrite"), std::string::npos) << screen;
    ExpectRestored();
}

}  // namespace
}  // namespace peldra::e2e
