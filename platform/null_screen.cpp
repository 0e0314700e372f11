/*
 * Stands in for a real screen where there is none: output is dropped, queries give default values,
 * and a wait returns at once, so code written against ScreenDriver runs unchanged.
 */
#include "platform/null_screen.h"

namespace peldra::platform {

namespace {

class NullScreen final : public ScreenDriver {
public:
    ConsoleStreams Streams() const override { return {}; }
    void Take(bool) override {}
    void Close() override {}
    ScreenSize Size() override { return {}; }
    CursorPlace AskCursor() override { return {}; }
    void Put(std::string_view, int) override {}
    void MoveCursor(int, int) override {}
    void SetTextArea(int, int) override {}
    void Scroll() override {}
    void ClearToEndOfRow() override {}
    void ShowCursor(bool) override {}
    void LeaveCursorAt(int, int) override {}
    void Release() override {}
    void Send(std::string_view) override {}
    void SendToError(std::string_view) override {}
    void Flush() override {}
    // Keys end at once, a source is ready at once: nothing ever waits.
    ScreenEvent Wait(const WaitFor& what) override {
        // Keys are tested first: a wait for both keys and a source reports InputEnded, not
        // SourceReady.
        if (what.Keys) return {ScreenEventKind::InputEnded, {}, false};
        if (what.Source != nullptr) return {ScreenEventKind::SourceReady, {}, false};
        return {};
    }
    // The clock stands still, so the difference between two readings is 0.
    long long NowNs() override { return 0; }
    std::optional<FileIdentity> KeysFromFile() const override { return std::nullopt; }
    bool TakeKeysFromTerminal() override { return false; }
};

}  // namespace

ScreenDriver& NullScreenDriver() {
    // Built on the first call, once even if threads race to it; callers borrow the reference and
    // must not delete it.
    static NullScreen screen;
    return screen;
}

}  // namespace peldra::platform
