// The console's keys: waited for without using the processor, in the
// foreground only, with what the terminal does meanwhile followed.
#include <algorithm>
#include <optional>
#include <string>

#include "console/console.h"
#include "platform/raise.h"

namespace peldra {

// A read of the keys that failed otherwise than by their end.
void Console::KeysFailed(const platform::ScreenEvent& event) const {
    RaiseFromSystem(ErrorCode::DeviceIoError,
                    InputRedirected ? Operation::ReadStandardInput : Operation::ReadKeyboard, "", event.Error);
}

// Keys are read in the foreground only: until then the run stops as a job
// does that reads in the background.
void Console::WaitForKeysForeground() {
    if (!InputRedirected && !Foreground()) Driver->WaitForForeground(true);
}

void Console::TakeKeysFromTerminal() {
    if (!InputRedirected) return;
    InputRedirected = !Driver->TakeKeysFromTerminal();
}

std::optional<std::string> Console::NextKey() {
    Prepare();
    Flush();
    for (;;) {
        WaitForKeysForeground();
        // A resize waits for its size to hold: the wait ends when it has.
        const long long wait_ns = Events.ResizePending() ? std::max(1LL, SettleLeftNs()) : -1;
        std::optional<std::string> key;
        if (KeyFrom(Driver->Wait({true, nullptr, wait_ns}), key)) return key;
    }
}

// What a wait for keys told: true where it is a key or the input's end,
// which `key` then holds (none for the end). A read that failed raises; a
// resize, a continue or the end of a wait for a size to hold is followed.
bool Console::KeyFrom(const platform::ScreenEvent& event, std::optional<std::string>& key) {
    if (event.Kind == platform::ScreenEventKind::InputFailed) KeysFailed(event);
    switch (event.Kind) {
    case platform::ScreenEventKind::Key: key = event.Key; return true;
    case platform::ScreenEventKind::InputEnded: key.reset(); return true;
    case platform::ScreenEventKind::IntervalEnded: Act(); break;
    case platform::ScreenEventKind::Resized:
    case platform::ScreenEventKind::Continued: Follow(event); break;
    default: return false;
    }
    DrawWaitingBar();
    Flush();
    return false;
}

void Console::PromptForKey(std::string_view prompt) {
    if (!OnScreen() || InputRedirected) return;
    WriteLine(prompt);
    // A keyboard that went away or fails ends the wait as a key does.
    try {
        (void)NextKey();
    } catch (const Failure&) {
    }
}

std::optional<platform::FileIdentity> Console::KeysFromFile() const {
    if (!InputRedirected) return std::nullopt;
    return Driver->KeysFromFile();
}

}  // namespace peldra
