#include "tests/e2e/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace peldra::e2e {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "peldra-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    ::chmod(path_.c_str(), 0777);  // reachable by nobody too
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& bytes, int mode) const {
    const std::string path = *this / name;
    ::unlink(path.c_str());
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool TempDir::Exists(const std::string& name) const {
    struct stat info {};
    return ::lstat((*this / name).c_str(), &info) == 0;
}

::testing::AssertionResult EndedWith(const RunResult& result, const std::string& message) {
    const std::string end = "\r\n" + message + "\r\n";
    if (result.status == 1 && result.out.size() >= end.size() &&
        result.out.compare(result.out.size() - end.size(), end.size(), end) == 0 &&
        result.out.find("Adding") == std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status " << result.status << ", output: " << result.out;
}

std::set<std::string> Entries(const std::string& path) {
    std::set<std::string> names;
    if (DIR* directory = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(directory)) names.insert(entry->d_name);
        ::closedir(directory);
    }
    return names;
}

bool TmuxInstalled() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

std::string Slurp(int fd) {
    std::string bytes;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

int TempFile() {
    char name[] = "/tmp/peldra-e2e-out-XXXXXX";
    const int fd = ::mkstemp(name);
    ::unlink(name);
    return fd;
}

namespace {

// In a child about to exec: says why it cannot on the redirected standard
// error, and ends with `status`.
[[noreturn]] void ChildFails(const char* what, int status) {
    const std::string text = std::string("peldra-e2e: ") + what + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(2, text.data(), text.size());
    ::_exit(status);
}

void DropToNobody() {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ChildFails("drop to nobody", 121);
}

// A copy of the binary in a directory of its own that every user can enter:
// the build folder may lie under a directory only its owner can (a clone in
// /root, say). Made once, removed when the tests end.
class NobodysBinary {
public:
    NobodysBinary() {
        std::error_code error;
        fs::copy_file(PELDRA_BINARY, dir_ / "peldra", error);
        if (error) {
            why_not_ = "cannot copy " + std::string(PELDRA_BINARY) + " to " + dir_.Path() + ": " + error.message();
            return;
        }
        ::chmod(dir_.Path().c_str(), 0755);
        ::chmod((dir_ / "peldra").c_str(), 0755);
        why_not_ = Probe();
    }
    const std::string& Path() const { return path_; }
    const std::string& WhyNot() const { return why_not_; }

private:
    // Whether nobody can run the copy and write in a new temporary directory.
    std::string Probe() {
        path_ = dir_ / "peldra";
        TempDir scratch;
        const pid_t child = ::fork();
        if (child == 0) {
            DropToNobody();
            if (::access(path_.c_str(), X_OK) != 0) ::_exit(1);
            if (::access(scratch.Path().c_str(), W_OK | X_OK) != 0) ::_exit(2);
            ::_exit(0);
        }
        int wstatus = 0;
        ::waitpid(child, &wstatus, 0);
        const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        if (status == 1) return "nobody cannot run " + path_;
        if (status == 2) return "nobody cannot write in " + scratch.Path();
        if (status != 0) return "cannot drop privileges to nobody";
        return "";
    }

    TempDir dir_;
    std::string path_;
    std::string why_not_;
};

const NobodysBinary& ForNobody() {
    static const NobodysBinary binary;
    return binary;
}

}  // namespace

std::string WhyNotAsNobody() {
    if (::geteuid() != 0) return "needs root to drop privileges to nobody; running as a user already";
    return ForNobody().WhyNot();
}

bool CanRunAsNobody() { return WhyNotAsNobody().empty(); }

std::string NobodysBinary() { return ForNobody().Path(); }

int StatusOf(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

pid_t StartProgram(const std::vector<std::string>& arguments, const ChildSetUp& setup) {
    // The argument vector is built before the fork: the child only calls
    // what is safe between fork and exec.
    std::vector<std::string> strings{setup.binary.empty() ? std::string(PELDRA_BINARY) : setup.binary};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : strings) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child != 0) return child;
    if (setup.new_session) ::setsid();
    const int terminal = setup.terminal.empty() ? -1 : ::open(setup.terminal.c_str(), O_RDWR);
    if (!setup.terminal.empty() && terminal < 0) ChildFails("open the terminal", 119);
    const int streams[] = {setup.in, setup.out, setup.err_on_terminal ? terminal : setup.err};
    for (int fd = 0; fd < 3; ++fd) {
        if (streams[fd] < 0) {
            ::close(fd);
        } else {
            ::dup2(streams[fd], fd);
        }
    }
    // A directory given by its handle is entered before the handle is
    // closed with the others.
    if (setup.directory_fd >= 0 && ::fchdir(setup.directory_fd) != 0) ChildFails("fchdir", 120);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (setup.directory_fd < 0 && ::chdir(setup.directory.c_str()) != 0) ChildFails("chdir", 120);
    if (setup.remove_directory && ::rmdir(setup.directory.c_str()) != 0) ChildFails("rmdir", 117);
    if (setup.file_size_limit != RLIM_INFINITY) {
        const rlimit limit{setup.file_size_limit, setup.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (setup.open_files_limit != RLIM_INFINITY) {
        const rlimit limit{setup.open_files_limit, setup.open_files_limit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (setup.as_nobody) DropToNobody();
    if (setup.traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ChildFails("ptrace", 121);
    ::execv(argv[0], argv.data());
    ChildFails(argv[0], 122);
}

RunResult RunPeldra(const TempDir& dir, const std::vector<std::string>& arguments, const RunOptions& options) {
    ChildSetUp setup;
    setup.in = TempFile();
    setup.out = options.output_to_null ? ::open("/dev/null", O_WRONLY) : TempFile();
    setup.err = TempFile();
    if (::write(setup.in, options.input.data(), options.input.size()) != static_cast<ssize_t>(options.input.size()))
        throw std::runtime_error("input");
    ::lseek(setup.in, 0, SEEK_SET);
    setup.directory = dir.Path();
    setup.directory_fd = options.directory_fd;
    setup.file_size_limit = options.file_size_limit;
    setup.open_files_limit = options.open_files_limit;
    setup.as_nobody = options.as_nobody;
    if (options.as_nobody) setup.binary = ForNobody().Path();

    const pid_t child = StartProgram(arguments, setup);
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    RunResult result;
    result.status = StatusOf(wstatus);
    result.out = Slurp(setup.out);
    result.err = Slurp(setup.err);
    ::close(setup.out);
    ::close(setup.err);
    ::close(setup.in);
    return result;
}

TerminalRun RunOnATerminal(const std::vector<std::string>& arguments, ChildSetUp setup, const std::string& keys) {
    TerminalRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        if (master >= 0) ::close(master);
        return run;
    }
    setup.new_session = true;
    setup.terminal = ::ptsname(master);
    const int slave = ::open(setup.terminal.c_str(), O_RDWR | O_NOCTTY);
    ::tcgetattr(slave, &run.before);

    const pid_t child = StartProgram(arguments, setup);
    auto take = [&](int timeout_ms) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, timeout_ms) <= 0 || !(ready.revents & POLLIN)) return false;
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) return false;
        run.screen.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    bool typed = keys.empty();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int wstatus = 0;
    for (;;) {
        take(10);
        termios now{};
        if (!typed && ::tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON))
            typed = ::write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
        if (::waitpid(child, &wstatus, WNOHANG) == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &wstatus, 0);
            ADD_FAILURE() << "the run did not end; keys typed: " << typed << "; the terminal shows: " << run.screen;
            break;
        }
    }
    // What the run wrote last may still be on its way.
    while (take(50)) {
    }
    run.status = StatusOf(wstatus);
    ::tcgetattr(slave, &run.after);
    ::close(slave);
    ::close(master);
    return run;
}

std::string Banner() { return "\r\nPELDRA 1.00\r\nPELDRA.  Makes text friendly visible in FX-880P.\r\n"; }

std::string Question(const std::string& name) {
    const std::string question = " already exists. Overwrite (y/n)?";
    return "\r\n" + name + (name.size() + question.size() > 80 ? "\r\n" : "") + question + "\r\n";
}

RunOptions Answering(const std::string& keys) {
    RunOptions options;
    options.input = keys;
    return options;
}

std::string AddingLine(const std::string& name) { return "\r\nAdding " + name + "\r\n"; }

std::string Pad(const std::string& text) { return text + std::string(31 - text.size(), ' ') + "\r\n"; }

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Lines(int from, int to) {
    std::string source;
    for (int i = from; i <= to; ++i) source += "line " + std::to_string(i) + "\r\n";
    return source;
}

std::string Lines(int count) { return Lines(1, count); }

std::string Records(int count) {
    std::string records;
    for (int i = 1; i <= count; ++i) records += Pad("line " + std::to_string(i));
    return records;
}

namespace {

// The pane's title once the shell has written the run's status: tmux takes
// in what the pane writes in order, so once the title shows, so does
// everything the program wrote before it.
constexpr const char* kEndedTitle = "peldra-run-ended";

struct TmuxOutcome {
    int status = -1;  // tmux's exit status, or 128 + signal
    std::string out;
    std::string err;
};

// One tmux command on `socket`; `arguments` are shell words.
TmuxOutcome RunTmux(const std::string& socket, const std::string& arguments, const std::string& err_file) {
    // The pane's shell is the same everywhere, whatever the user's is.
    const std::string command =
        "SHELL=/bin/sh tmux -S " + Quote(socket) + " " + arguments + " 2>" + Quote(err_file);
    TmuxOutcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        outcome.err = std::string("popen: ") + std::strerror(errno);
        return outcome;
    }
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.out.append(buffer, got);
    const int wstatus = ::pclose(pipe);
    outcome.status = wstatus == -1          ? -1
                     : WIFEXITED(wstatus)   ? WEXITSTATUS(wstatus)
                     : WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus)
                                            : -1;
    std::ifstream err(err_file, std::ios::binary);
    std::ostringstream bytes;
    bytes << err.rdbuf();
    outcome.err = bytes.str();
    return outcome;
}

// True while `pid` runs: a zombie no one has reaped yet has ended.
bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z' && line[paren + 2] != 'X';
}

}  // namespace

void TmuxPane::SetUp() {
    if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed: the terminal tests need it";
}

void TmuxPane::TearDown() {
    if (started_) KillServer();
}

std::string TmuxPane::Socket() const { return tmux_ / ("server-" + std::to_string(servers_) + ".sock"); }

std::string TmuxPane::Tmux(const std::string& arguments) {
    if (arguments == "kill-server") {
        KillServer();
        return "";
    }
    const TmuxOutcome outcome = RunTmux(Socket(), arguments, tmux_ / "tmux.err");
    if (outcome.status != 0 && !failed_) {
        failed_ = true;
        ADD_FAILURE() << "tmux " << arguments << "\n  on " << Socket() << " exited with status " << outcome.status
                      << "; it said: " << outcome.err;
    }
    return outcome.status == 0 ? outcome.out : "";
}

void TmuxPane::KillServer() {
    if (!started_) return;
    const TmuxOutcome outcome = RunTmux(Socket(), "kill-server", tmux_ / "tmux.err");
    if (outcome.status != 0 && !failed_)
        ADD_FAILURE() << "tmux kill-server on " << Socket() << " exited with status " << outcome.status
                      << "; it said: " << outcome.err;
    if (server_pid_ > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Running(server_pid_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (Running(server_pid_)) ADD_FAILURE() << "the tmux server " << server_pid_ << " still runs 10 s after kill-server";
    }
    started_ = false;
    failed_ = false;
    server_pid_ = 0;
}

void TmuxPane::Start(const std::vector<std::string>& arguments, const std::string& before, const std::string& redirect) {
    Pane pane;
    pane.before = before;
    pane.redirect = redirect;
    Start(arguments, pane);
}

void TmuxPane::Start(const std::vector<std::string>& arguments, const Pane& pane) {
    KillServer();
    ++servers_;
    // What an earlier pane left must not pass for this one's.
    for (const char* name : {"status", "stty.before", "stty.after", "go"}) ::unlink((dir / name).c_str());
    // The shell's own word about a signal goes to a file, off the screen;
    // the terminal stays at hand as 3, for a redirect that wants it.
    std::string command = "exec 3>&2 2> shell.err; stty -g > stty.before; ";
    command += pane.before;
    if (pane.gated) command += "while [ ! -e go ]; do sleep 0.01; done; ";
    command += Quote(PELDRA_BINARY);
    for (const std::string& argument : arguments) {
        command += ' ';
        command += Quote(argument);
    }
    command += pane.redirect;
    // The settings are saved before the status, the status before the
    // title that Ended() waits for.
    command += "; code=$?; stty -g > stty.after; " + pane.after + "echo $code > status; printf '\\033]2;";
    command += kEndedTitle;
    command += "\\033\\\\'; exec sleep 600";
    if (pane.job_control) command = "exec bash -m -c " + Quote(command);
    started_ = true;
    Tmux("-f /dev/null new-session -d -x " + std::to_string(pane.width) + " -y " + std::to_string(pane.height) +
         " -c " + Quote(dir.Path()) + " " + Quote(command));
    if (failed_) return;
    const std::string pid = Tmux("display -p '#{pid}'");
    server_pid_ = pid.empty() ? 0 : static_cast<pid_t>(std::stol(pid));
    if (!WaitUntil([&] { return dir.Exists("stty.before"); })) ADD_FAILURE() << "the pane's shell did not start";
}

bool TmuxPane::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (failed_ || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cerr << (failed_ ? "a wait gave up after a failed tmux command" : "a wait ran out after ")
              << (failed_ ? "" : std::to_string(timeout.count()) + " ms") << "; the pane shows:\n";
    const TmuxOutcome screen = RunTmux(Socket(), "capture-pane -p", tmux_ / "tmux.err");
    if (screen.status != 0) {
        std::cerr << "  (no screen: tmux exited with status " << screen.status << ": " << screen.err << ")\n";
    } else {
        std::istringstream rows(screen.out);
        int number = 0;
        for (std::string row; std::getline(rows, row);) {
            char label[16];
            std::snprintf(label, sizeof label, "%2d |", ++number);
            std::cerr << label << row << "\n";
        }
    }
    std::cerr << "status file: \"" << dir.Read("status") << "\"; the shell said: \"" << dir.Read("shell.err") << "\"\n";
    return false;
}

bool TmuxPane::Ended() {
    return WaitUntil([&] {
        return dir.Read("status").find('\n') != std::string::npos &&
               Tmux("display -p '#{pane_title}'") == std::string(kEndedTitle) + "\n";
    });
}

int TmuxPane::Status() { return std::stoi(dir.Read("status")); }

std::string TmuxPane::ScreenText() { return Tmux("capture-pane -p"); }

std::vector<std::string> TmuxPane::Screen(int height) {
    std::vector<std::string> rows{""};
    std::istringstream lines(ScreenText());
    for (std::string line; std::getline(lines, line);) rows.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    rows.resize(static_cast<std::size_t>(height) + 1);
    return rows;
}

bool TmuxPane::Shows(const std::string& text) {
    return WaitUntil([&] { return ScreenText().find(text) != std::string::npos; });
}

TmuxPane::Cursor TmuxPane::CursorNow() {
    std::istringstream in(Tmux("display -p '#{cursor_x} #{cursor_y} #{cursor_flag}'"));
    int x = -1, y = -1, flag = -1;
    in >> x >> y >> flag;
    return {y + 1, x + 1, flag == 1};
}

void TmuxPane::ExpectRestored() {
    EXPECT_EQ(dir.Read("stty.after"), dir.Read("stty.before")) << "terminal settings given back";
    EXPECT_TRUE(CursorNow().shown) << "cursor shown again";
}

pid_t TmuxPane::ProgramPid() {
    pid_t pid = 0;
    WaitUntil([&] {
        const std::string shell = Tmux("display -p '#{pane_pid}'");
        if (shell.empty()) return false;
        const std::string pane = std::to_string(std::stoi(shell));
        std::ifstream children("/proc/" + pane + "/task/" + pane + "/children");
        for (pid_t child = 0; children >> child;) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == "peldra") {
                pid = child;
                return true;
            }
        }
        return false;
    });
    return pid;
}

}  // namespace peldra::e2e
