// A screen driver for the console's tests: it keeps a grid of cells and a
// cursor and applies the console's calls to them at each flush, as a
// terminal shows a frame; it records the calls, plays back the events it
// is given, and keeps a clock that only moves when told. A call that
// breaks the driver's rules (a glyph past the edge, a scroll off the text
// area's bottom row) is recorded as a fault, so a test fails on it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace peldra::test {

class FakeScreen final : public platform::ScreenDriver {
public:
    FakeScreen(int width = 80, int height = 25) { Resize(width, height); }
    // Its pending calls know where it is.
    FakeScreen(const FakeScreen&) = delete;
    FakeScreen& operator=(const FakeScreen&) = delete;

    // The screen's size from now on, as the terminal tells it; the cells
    // that are still there keep what they showed.
    void Resize(int width, int height) {
        std::vector<std::string> cells(static_cast<std::size_t>(width * height), " ");
        for (int r = 1; r <= std::min(height, Height); ++r)
            for (int c = 1; c <= std::min(width, Width); ++c)
                cells[static_cast<std::size_t>((r - 1) * width + (c - 1))] = CellAt(r, c);
        Cells = std::move(cells);
        Width = width;
        Height = height;
        Top = 1;
        Bottom = height;
        CursorRowNow = std::min(CursorRowNow, height);
        CursorColumnNow = std::min(CursorColumnNow, width);
    }
    // Fills row `row` (1-based) with `text` (ASCII), blank after it.
    void SetRow(int row, std::string_view text) {
        for (int column = 1; column <= Width; ++column)
            At(row, column) = column <= static_cast<int>(text.size()) ? std::string(1, text[column - 1]) : " ";
    }
    void PlaceCursor(int row, int column) {
        CursorRowNow = row;
        CursorColumnNow = column;
    }

    // The row as shown, trailing blanks removed.
    std::string Row(int row) const {
        std::string text;
        for (int column = 1; column <= Width; ++column) text += CellAt(row, column);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::string CellAt(int row, int column) const {
        if (row < 1 || row > Height || column < 1 || column > Width) return {};
        return Cells[Index(row, column)];
    }
    int CursorRow() const { return CursorRowNow; }
    int CursorColumn() const { return CursorColumnNow; }
    bool CursorVisible() const { return Visible; }
    int ScrollTop() const { return Top; }
    int ScrollBottom() const { return Bottom; }
    // The calls that broke the driver's rules, one line each.
    const std::string& Unknown() const { return Faults; }

    // What the driver found and does, as a test sets it.
    platform::ConsoleStreams Found;
    // Where the terminal says its cursor is; none: it does not answer.
    std::optional<platform::CursorPlace> Answer;
    // The events Wait plays back, in order. Where none is left, a wait for
    // keys without a limit finds the input ended, and a wait with a limit
    // lets the clock run to its end.
    std::deque<platform::ScreenEvent> Events;
    // Resizes and continues are told only to waits for keys or a source,
    // as if they came while the run waited; else at the next look too.
    bool EventsInWaitsOnly = false;
    long long Now = 1;
    std::optional<platform::FileIdentity> KeysFile;
    bool TerminalForKeys = false;
    // Whether the run is in the terminal's foreground. A wait for it brings
    // it there, as the shell's fg does, with the continue that follows.
    bool Foreground = true;
    int ForegroundWaits = 0;
    // The size the terminal shows where it is not the size told yet.
    std::optional<platform::ScreenSize> Shown;
    // Whether a file handed to Shows is this terminal.
    bool ShowsFiles = false;
    // Called at each AskCursor, before it answers: where a test lands a
    // resize in the middle of a question.
    std::function<void()> WhileAsked;

    // What reached standard output and standard error as bytes.
    std::string Sent;
    std::string ErrorSent;
    // The calls since the last ClearCalls, one word each with its
    // arguments ("Put ab", "Move 3,1", "Flush"); consecutive glyphs are one
    // Put.
    std::vector<std::string> Calls;
    void ClearCalls() { Calls.clear(); }
    // The flushes that carried something.
    int Frames = 0;
    // Where the cursor is to be left on the way out; row 0: not said.
    platform::CursorPlace Left;
    bool Taken = false;
    bool TakenAsScreen = false;
    bool Closed = false;
    bool Released = false;

    void Key(std::string key) { Events.push_back({platform::ScreenEventKind::Key, std::move(key), false}); }
    void EndInput() { Events.push_back({platform::ScreenEventKind::InputEnded, {}, false}); }

    platform::ConsoleStreams Streams() const override { return Found; }
    void Take(bool screen) override {
        Taken = true;
        TakenAsScreen = screen;
    }
    void Close() override {
        Flush();
        Closed = true;
    }
    platform::ScreenSize Size() override { return {Width, Height}; }
    platform::CursorPlace AskCursor() override {
        Log("AskCursor");
        if (WhileAsked) WhileAsked();
        return Answer.value_or(platform::CursorPlace{});
    }
    platform::ScreenSize ShownSize() override { return Shown.value_or(platform::ScreenSize{Width, Height}); }
    bool InForeground() override { return Foreground; }
    void WaitForForeground(bool keys) override {
        Log(keys ? "WaitForForeground keys" : "WaitForForeground");
        ++ForegroundWaits;
        Foreground = true;
        Events.push_front({platform::ScreenEventKind::Continued, {}, true});
    }
    void TakeAgain() override { Log("TakeAgain"); }
    bool Shows(const platform::FileHandle&) const override { return ShowsFiles; }

    void Put(std::string_view glyphs, int cells) override {
        if (!Calls.empty() && Calls.back().rfind("Put ", 0) == 0) {
            Calls.back() += glyphs;
        } else {
            Calls.push_back("Put " + std::string(glyphs));
        }
        Pending.push_back([this, glyph = std::string(glyphs), cells] {
            if (CursorColumnNow + cells - 1 > Width) {
                Faults += "a glyph past the edge at column " + std::to_string(CursorColumnNow) + "\n";
                return;
            }
            At(CursorRowNow, CursorColumnNow) = glyph;
            for (int i = 1; i < cells; ++i) At(CursorRowNow, CursorColumnNow + i) = "";
            // Nothing wraps: the cursor stays on the last column.
            CursorColumnNow = std::min(CursorColumnNow + cells, Width);
        });
    }
    void MoveCursor(int row, int column) override {
        Log("Move " + std::to_string(row) + "," + std::to_string(column));
        Pending.push_back([this, row, column] {
            if (row < 1 || row > Height || column < 1 || column > Width) {
                Faults += "a move off the screen\n";
                return;
            }
            PlaceCursor(row, column);
        });
    }
    void SetTextArea(int top, int bottom) override {
        Log("TextArea " + std::to_string(top) + "," + std::to_string(bottom));
        Pending.push_back([this, top, bottom] {
            Top = top;
            Bottom = bottom;
            PlaceCursor(1, 1);
        });
    }
    void Scroll() override {
        Log("Scroll");
        Pending.push_back([this] {
            if (CursorRowNow != Bottom) Faults += "a scroll off the text area's bottom row\n";
            for (int row = Top; row < Bottom; ++row)
                for (int column = 1; column <= Width; ++column) At(row, column) = At(row + 1, column);
            for (int column = 1; column <= Width; ++column) At(Bottom, column).assign(1, ' ');
            CursorColumnNow = 1;
        });
    }
    void ClearToEndOfRow() override {
        Log("Clear");
        Pending.push_back([this] {
            for (int column = CursorColumnNow; column <= Width; ++column) At(CursorRowNow, column).assign(1, ' ');
        });
    }
    void ShowCursor(bool shown) override {
        Log(shown ? "Show" : "Hide");
        Pending.push_back([this, shown] { Visible = shown; });
    }
    void LeaveCursorAt(int row, int column) override { Left = {row, column}; }
    void Release() override {
        Log("Release");
        Released = true;
        Pending.push_back([this] {
            Top = 1;
            Bottom = Height;
            Visible = true;
        });
    }
    void Send(std::string_view bytes) override {
        if (bytes.empty()) return;
        Pending.push_back([this, text = std::string(bytes)] { Sent += text; });
    }
    void SendToError(std::string_view bytes) override {
        if (bytes.empty()) return;
        Pending.push_back([this, text = std::string(bytes)] { ErrorSent += text; });
    }
    void Flush() override {
        if (Pending.empty()) return;
        ++Frames;
        for (const auto& step : Pending) step();
        Pending.clear();
    }

    platform::ScreenEvent Wait(const platform::WaitFor& what) override {
        // A loop that never ends fails here instead of hanging the test:
        // the input ends, a source is ready, and the fault is told.
        if (++Waits > MaxWaits) {
            if (Waits == MaxWaits + 1) Faults += "more than " + std::to_string(MaxWaits) + " waits\n";
            if (what.Keys) return {platform::ScreenEventKind::InputEnded, {}, false};
            if (what.Source != nullptr) return {platform::ScreenEventKind::SourceReady, {}, false};
            return {};
        }
        for (auto event = Events.begin(); event != Events.end(); ++event) {
            const bool key = event->Kind == platform::ScreenEventKind::Key ||
                             event->Kind == platform::ScreenEventKind::InputEnded ||
                             event->Kind == platform::ScreenEventKind::InputFailed;
            if (key && !what.Keys) continue;
            if (!key && EventsInWaitsOnly && !what.Keys && what.Source == nullptr) continue;
            if (event->Kind == platform::ScreenEventKind::SourceReady && what.Source == nullptr) continue;
            platform::ScreenEvent taken = *event;
            Events.erase(event);
            return taken;
        }
        if (what.Source != nullptr) return {platform::ScreenEventKind::SourceReady, {}, false};
        if (what.TimeoutNs < 0 && what.Keys) return {platform::ScreenEventKind::InputEnded, {}, false};
        if (what.TimeoutNs > 0) Now += what.TimeoutNs;
        return {};
    }
    long long NowNs() override { return Now; }
    std::optional<platform::FileIdentity> KeysFromFile() const override { return KeysFile; }
    bool TakeKeysFromTerminal() override { return TerminalForKeys; }

private:
    std::size_t Index(int row, int column) const { return static_cast<std::size_t>((row - 1) * Width + (column - 1)); }
    std::string& At(int row, int column) { return Cells[Index(row, column)]; }
    void Log(std::string call) { Calls.push_back(std::move(call)); }

    int Width = 0;
    int Height = 0;
    std::vector<std::string> Cells;
    int CursorRowNow = 1;
    int CursorColumnNow = 1;
    bool Visible = true;
    int Top = 1;
    int Bottom = 0;
    std::string Faults;
    std::vector<std::function<void()>> Pending;
    static constexpr long MaxWaits = 100'000;
    long Waits = 0;
};

}  // namespace peldra::test
