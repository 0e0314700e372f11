#include "run/command_tail.h"

#include "format/ascii.h"

namespace peldra {

void PrepareTail(RunState& state, std::span<const std::string_view> arguments) {
    std::string tail;
    std::size_t first_end = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) tail += ' ';
        tail += arguments[i];
        if (i == 0) first_end = tail.size();
    }
    const std::size_t start = tail.find_first_not_of(' ');
    if (start == std::string::npos) {
        tail.clear();
        first_end = 0;
    } else {
        tail.erase(0, start);
        first_end = first_end > start ? first_end - start : 0;
    }
    const std::size_t cr = tail.find_first_of(std::string_view("\r\0", 2));
    if (cr != std::string::npos) tail.resize(cr);
    if (first_end > tail.size()) first_end = tail.size();
    state.TypedTail = tail;
    state.CommandTail = UpperAscii(tail);
    state.FirstArgumentEnd = first_end;
}

void SplitTail(RunState& state) {
    const std::string& tail = state.TypedTail;
    state.SourceName = tail;
    state.DestinationName.clear();
    const std::size_t blank = tail.find(' ', state.FirstArgumentEnd);
    if (blank == std::string::npos) return;
    const std::size_t start = tail.find_first_not_of(' ', blank + 1);
    state.DestinationName = start == std::string::npos ? std::string() : tail.substr(start);
    state.SourceName = tail.substr(0, blank);
}

}  // namespace peldra
