#include "tests/e2e/support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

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

CommandLine::CommandLine(const std::vector<std::string>& arguments) : strings{PELDRA_BINARY} {
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    for (auto& argument : strings) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
}

bool CanRunAsNobody() { return ::geteuid() == 0; }

namespace {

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

}  // namespace

RunResult RunPeldra(const TempDir& dir, const std::vector<std::string>& arguments, const RunOptions& options) {
    const int out = TempFile();
    const int err = TempFile();
    const int in = TempFile();
    if (::write(in, options.input.data(), options.input.size()) != static_cast<ssize_t>(options.input.size()))
        throw std::runtime_error("input");
    ::lseek(in, 0, SEEK_SET);

    CommandLine command(arguments);

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Only the standard streams go along, as from a shell.
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        if (::chdir(dir.Path().c_str()) != 0) ::_exit(120);
        if (options.file_size_limit != RLIM_INFINITY) {
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.open_files_limit != RLIM_INFINITY) {
            const rlimit limit{options.open_files_limit, options.open_files_limit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (options.as_nobody) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(121);
        }
        ::execv(command.Argv()[0], command.Argv());
        ::_exit(122);
    }
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = Slurp(out);
    result.err = Slurp(err);
    ::close(out);
    ::close(err);
    ::close(in);
    return result;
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

}  // namespace peldra::e2e
