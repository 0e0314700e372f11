// Running the built binary in a temporary directory.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace peldra::e2e {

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
    std::string input;           // standard input (a pipe)
    bool as_nobody = false;      // drop root before the program starts
    rlim_t file_size_limit = RLIM_INFINITY;
    rlim_t open_files_limit = RLIM_INFINITY;
};

struct RunResult {
    int status = -1;  // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

// The program's argument vector for execv: the binary, then `arguments`.
struct CommandLine {
    explicit CommandLine(const std::vector<std::string>& arguments);
    char* const* Argv() { return pointers.data(); }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

// Runs the program with its current directory in `dir`.
RunResult RunPeldra(const TempDir& dir, const std::vector<std::string>& arguments, const RunOptions& options = {});

// True when privileges can be dropped to nobody (the tests run as root).
bool CanRunAsNobody();

// The text the program writes before anything else.
std::string Banner();

// The overwrite question for `name` as it stands on a redirected stream,
// and the input that answers it.
std::string Question(const std::string& name);
RunOptions Answering(const std::string& keys);

}  // namespace peldra::e2e
