// The program's arguments on Windows: the process's command line split as
// every Windows program splits it (CommandLineToArgvW), each argument
// converted to UTF-8, so a name in any script reaches the program whole.
#pragma once

#include <string>
#include <vector>

namespace peldra::platform {

// The arguments of `command_line`, the program's name first.
std::vector<std::string> SplitCommandLine(const wchar_t* command_line);

// The arguments this process was started with.
std::vector<std::string> ProcessArguments();

}  // namespace peldra::platform
