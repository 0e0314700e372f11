// Running the built binary in a temporary directory, with redirected
// streams or on a tmux terminal.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace peldra::e2e {

// Whether this build writes an existing destination into a new file that
// takes its place, and sees through an overlay: Linux's calls do; the POSIX
// forms write in place and see no overlay.
#ifdef PELDRA_POSIX_ONLY
inline constexpr bool LinuxCalls = false;
#else
inline constexpr bool LinuxCalls = true;
#endif

using test::Cells;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes, int mode = 0644) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::string path_;
};

struct RunOptions {
    std::string input;           // what standard input holds (a file)
    bool as_nobody = false;      // drop root before the program starts; runs a copy nobody can reach
    rlim_t file_size_limit = RLIM_INFINITY;
    rlim_t open_files_limit = RLIM_INFINITY;
    bool output_to_null = false;  // standard output goes to /dev/null, as a script may send it
    int directory_fd = -1;  // a directory to run in instead of the TempDir's (one too deep to be named)
};

struct RunResult {
    int status = -1;  // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

// How the program's process is set up between fork and exec. A child
// whose set-up fails says why on its standard error and ends with a status
// from 117 to 122.
struct ChildSetUp {
    std::string binary;  // the program to run; empty: the one built
    int in = -1;  // what becomes standard input, output and error; -1: closed
    int out = -1;
    int err = -1;
    bool new_session = false;  // without a controlling terminal, unless...
    std::string terminal;      // ...this terminal is opened as the new one
    bool err_on_terminal = false;  // standard error is that terminal, not `err`
    std::string directory;     // the current directory
    int directory_fd = -1;     // or this directory, entered by its handle; -1: `directory`
    bool remove_directory = false;  // removed once the process stands in it
    rlim_t file_size_limit = RLIM_INFINITY;
    rlim_t open_files_limit = RLIM_INFINITY;
    bool as_nobody = false;  // drop root before the program starts
    bool traced = false;     // stopped at its exec for the parent to trace (ptrace)
};

// Starts the program with `arguments` in a child set up as `setup` says.
// Only the three standard streams go along, as from a shell.
pid_t StartProgram(const std::vector<std::string>& arguments, const ChildSetUp& setup);

// A child's exit status from waitpid, or 128 + the signal that ended it.
int StatusOf(int wstatus);

// An unnamed temporary file open for reading and writing, and all it holds.
int TempFile();
std::string Slurp(int fd);

// What a run on a terminal of its own left behind.
struct TerminalRun {
    int status = -1;
    std::string screen;  // what reached the terminal
    termios before{};    // the terminal's settings before and after the run
    termios after{};
};

// Runs the program as `setup` says, with a new pseudo-terminal as its
// controlling terminal, and types `keys` on it once the program reads it as
// a keyboard (input no longer in lines). A run still going after 20 s is
// killed and fails the test.
TerminalRun RunOnATerminal(const std::vector<std::string>& arguments, ChildSetUp setup, const std::string& keys);

// A run that is to fail: why, the program's arguments, and the message it
// is to end with.
struct FailureCase {
    const char* reason;
    std::vector<std::string> arguments;
    std::string message;
};

// Runs the program with its current directory in `dir`.
RunResult RunPeldra(const TempDir& dir, const std::vector<std::string>& arguments, const RunOptions& options = {});

// The run ended with `message` and status 1, before anything was added.
::testing::AssertionResult EndedWith(const RunResult& result, const std::string& message);

// The names in the directory `path`, "." and ".." included.
std::set<std::string> Entries(const std::string& path);

// True when tmux is there to run the terminal tests.
bool TmuxInstalled();

// True when privileges can be dropped to nobody (the tests run as root) and
// nobody can run the program; otherwise why not.
bool CanRunAsNobody();
std::string WhyNotAsNobody();
// The copy of the program that nobody can run.
std::string NobodysBinary();

// The text the program writes before anything else.
std::string Banner();

// The overwrite question for `name` as it stands on a redirected stream,
// and the input that answers it: Answering("y") lets a run go past an
// existing destination, so a refusal comes from the names, not from the
// answer.
std::string Question(const std::string& name);
RunOptions Answering(const std::string& keys);

// The row "Adding `name`" as it stands on a redirected stream.
std::string AddingLine(const std::string& name);

// `text` as a destination record: padded with blanks to 31, then CR LF.
std::string Pad(const std::string& text);

// `text` quoted for the shell.
std::string Quote(const std::string& text);

// The source "line `from`" to "line `to`" with CR LF ends; "line 1" to
// "line `count`" and its destination.
std::string Lines(int from, int to);
std::string Lines(int count);
std::string Records(int count);

// The program in an 80 by 25 pane of a tmux server of its own, driven with
// keys and read back as the screen a user sees.
//
// 1. Every Start gets a server on a socket path never used before: a new
//    server is never started on a socket whose old server may still be
//    shutting down. Starting again, or Tmux("kill-server"), first ends the
//    running server and waits until its process is gone.
// 2. Every tmux command is checked: a failure fails the test with the
//    command, tmux's exit status and its error output. After one failure the
//    waits give up at once instead of waiting out their deadline.
// 3. Waiting polls a condition until a deadline, never a fixed sleep. A wait
//    that runs out prints the pane's screen and what the shell reported.
// 4. Ended() holds once the run's status is written and tmux has taken in
//    everything written to the pane before it, so the screen and the cursor
//    read afterwards are final.
class TmuxPane : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs tmux with `arguments` (shell words) on this case's server and
    // returns its output; "kill-server" ends the server as in rule 1.
    std::string Tmux(const std::string& arguments);

    // How the pane's shell runs the program.
    struct Pane {
        int width = 80;
        int height = 25;
        std::string before;    // shell commands before the program
        std::string redirect;  // after the program's arguments
        std::string after;     // shell commands after it, before the status
        bool gated = false;    // the program waits for the file "go"
        bool job_control = false;  // a shell that stops and continues jobs
        // The user's own shell: an interactive bash that reads its commands
        // from the pane with its line editor, has job control, and is
        // still there after the run. The command line is typed at it and
        // clears the pane before the program starts; the shell's error
        // output stays on the pane.
        bool interactive = false;
        // At that shell: the program on a command line of its own, and the
        // rest (the status, the settings after) typed by TypeRest once the
        // job has ended.
        bool program_alone = false;
    };

    // Runs the program with `arguments` in a new pane as `pane` says and
    // waits for the shell to have started. The status and the terminal
    // settings before and after go to files in `dir`; the shell's own
    // error output goes to shell.err, the terminal stays open as 3.
    void Start(const std::vector<std::string>& arguments, const Pane& pane);
    void Start(const std::vector<std::string>& arguments, const std::string& before = "",
               const std::string& redirect = "");

    // Polls until `done` holds; false once `timeout` has passed.
    bool WaitUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool Ended();
    int Status();
    // Types what follows the program at an interactive shell where it had
    // a command line of its own.
    void TypeRest();

    // The pane's rows, 1 to `height`, trailing blanks removed; the pane as
    // tmux prints it.
    std::vector<std::string> Screen(int height = 25);
    std::string ScreenText();
    bool Shows(const std::string& text);

    struct Cursor {
        int row, column;
        bool shown;
    };
    Cursor CursorNow();
    void ExpectRestored();
    // The program's process, a child of the pane's shell, not another
    // command the shell runs before it; 0 when none shows within 10 s.
    pid_t ProgramPid();
    // True once a tmux command has failed on the running server.
    bool Broken() const { return failed_; }

    TempDir dir;
    bool started_ = false;

private:
    void KillServer();
    std::string Socket() const;

    TempDir tmux_;          // the servers' sockets, away from the program's files
    int servers_ = 0;       // sockets used so far; the next server takes a new one
    pid_t server_pid_ = 0;  // the running server's process
    bool failed_ = false;   // a tmux command failed on the running server
    std::string rest_;      // what TypeRest types
};

}  // namespace peldra::e2e
