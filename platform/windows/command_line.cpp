#include "platform/windows/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <string_view>

#include "platform/windows/utf16.h"

namespace peldra::platform {

std::vector<std::string> SplitCommandLine(const wchar_t* command_line) {
    std::vector<std::string> arguments;
    // An empty line would give the path of this program instead.
    if (command_line == nullptr || *command_line == L'\0') return arguments;
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(command_line, &count);
    if (words == nullptr) return arguments;
    for (int i = 0; i < count; ++i) {
        const std::wstring_view word = words[i];
        arguments.push_back(Utf8FromUtf16({reinterpret_cast<const char16_t*>(word.data()), word.size()}));
    }
    ::LocalFree(words);
    return arguments;
}

std::vector<std::string> ProcessArguments() { return SplitCommandLine(::GetCommandLineW()); }

}  // namespace peldra::platform
