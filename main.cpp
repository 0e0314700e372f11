#include "run/run.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "platform/windows/command_line.h"

// Windows hands the program its command line in UTF-16: the arguments are
// taken from there as UTF-8, not from the code page's argv.
int main() {
    std::vector<std::string> arguments = peldra::platform::ProcessArguments();
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return peldra::Run(static_cast<int>(arguments.size()), argv.data());
}
#else
int main(int argc, char** argv) { return peldra::Run(argc, argv); }
#endif
