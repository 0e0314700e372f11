// The screen driver on a POSIX terminal: VT escape sequences out, the
// cursor report and the keys' sequences in, the terminals' settings taken
// and given back, resizes and continues from their signals.
//
// 1. A frame is composed in memory and handed over in one write at Flush;
//    what goes to standard error is written after it, in one write too.
// 2. The text area is the scroll region; autowrap is off while the run
//    drives the screen, so the terminal never wraps by itself. On every
//    way out the scroll region is reset, autowrap is on again and the
//    cursor is shown where the console last left it.
// 3. The cursor is asked with ESC [ 6 n, for at most 300 ms, only where the
//    answer can be read: through the keyboard where that is the screen's
//    terminal, or through standard output where it was opened for reading
//    too. Keys typed meanwhile are kept. An answer that comes after its
//    300 ms is dropped when it comes: never taken for a later question's
//    answer, nor for a key.
// 4. The rest of an escape sequence may take 50 ms to arrive after its ESC;
//    a lone ESC does not go on.
// 5. SIGWINCH and SIGCONT are held blocked around each wait and let into
//    it alone (ppoll or pselect), so one that lands between the look at
//    their flags and the wait ends the wait at once.
// 6. Keys typed at the screen's terminal never reach the shell as control
//    bytes or as signals: where standard input is redirected, the screen's
//    terminal is taken as a keyboard too (Ctrl-C and Ctrl-Z are bytes, and
//    what was typed is sorted when it goes back), so a Ctrl-C does not end
//    the program that feeds the run, nor a Ctrl-D the shell.
// 7. Where standard output goes into a pipe, another program of the job
//    may use the terminal too (a pager reads its keys there, and saves
//    its settings when it starts to give them back when it ends): a run
//    that shows no screen then takes the keyboard only when it first waits
//    for a key, so a run without a question never changes the settings
//    another program may save.
#include "platform/screen.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/glyphs.h"
#include "platform/posix/keys.h"
#include "platform/posix/native.h"
#include "platform/posix/screen_driver.h"
#include "platform/posix/terminal.h"
#include "platform/posix/terminal_restore.h"

namespace peldra::platform {

namespace {

constexpr int SequenceWaitMs = 50;
constexpr int CursorReportWaitMs = 300;

long long MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

class TerminalScreen final : public ScreenDriver {
public:
    // `into_pipeline`: standard output goes into a pipe (rule 7).
    TerminalScreen(int input, int output, int error, bool into_pipeline)
        : InputFd(input), OutFd(output), ErrorFd(error), IntoPipeline(into_pipeline) {
        Found.OutputTerminal = IsTerminal(output);
        Found.Keyboard = IsTerminal(input);
        Found.ErrorTerminal = IsTerminal(error);
        Found.ErrorSharesOutput = Found.ErrorTerminal && SameTerminal(output, error);
        Found.TakesScreen = Found.OutputTerminal && CapableTerminal();
        Found.Utf8 = (Found.OutputTerminal || Found.ErrorTerminal) && Utf8Locale();
        InputRedirected = !Found.Keyboard;
    }
    ~TerminalScreen() override { Close(); }

    ConsoleStreams Streams() const override { return Found; }

    void Take(bool screen) override {
        if (!screen) {
            if (Found.Keyboard && IntoPipeline) {
                KeyboardDeferred = true;
            } else if (Found.Keyboard) {
                KeyboardTerminal = TakenTerminal::Take(InputFd, TerminalUse::Keyboard);
            }
            return;
        }
        KeyboardShared = Found.Keyboard && SameTerminal(OutFd, InputFd);
        ScreenTerminal = TakenTerminal::Take(OutFd, ScreenUse());
        if (Found.Keyboard && !KeyboardShared) KeyboardTerminal = TakenTerminal::Take(InputFd, TerminalUse::Keyboard);
        // The answer is read from the screen's own terminal: through the
        // keyboard where that is the same terminal, or through standard
        // output where it was opened for reading too. Elsewhere nobody
        // would read it.
        if (KeyboardShared) {
            AnswerFd = InputFd;
        } else if (IsOpenForReading(OutFd)) {
            AnswerFd = OutFd;
        }
    }

    void Close() override {
        Flush();
        // The newest first, as at every other way out.
        KeyboardTerminal.GiveBack();
        ScreenTerminal.GiveBack();
    }

    ScreenSize Size() override { return TerminalSize(OutFd); }

    CursorPlace AskCursor() override {
        if (AnswerFd < 0 || !ScreenTerminal.Taken()) return {};
        Flush();
        std::string typed;
        const CursorPosition at = QueryCursor(OutFd, AnswerFd, typed, CursorReportWaitMs, LateAnswers);
        if (AnswerFd == InputFd) Typed += typed;
        return {at.Row, at.Column};
    }
    ScreenSize ShownSize() override {
        ScreenSize size = Size();
        if (AnswerFd < 0 || !ScreenTerminal.Taken()) return size;
        Flush();
        std::string typed;
        ScreenSize shown{0, 0};
        QueryCursor(OutFd, AnswerFd, typed, CursorReportWaitMs, LateAnswers, &shown);
        if (AnswerFd == InputFd) Typed += typed;
        return shown.Height > 0 ? shown : size;
    }

    void Put(std::string_view glyphs, int) override { Frame += glyphs; }
    void MoveCursor(int row, int column) override { AppendCursorTo(Frame, row, column); }
    void MoveCursorFrom(int row, int to_row, int column) override { AppendCursorMove(Frame, to_row - row, column); }
    void SetTextArea(int top, int bottom) override {
        Frame += AutowrapOff;
        AppendScrollRegion(Frame, top, bottom);
        ArmRestore();
    }
    // A line feed at the bottom of the scroll region scrolls it on every
    // terminal.
    void Scroll() override { Frame += "\r\n"; }
    void ClearToEndOfRow() override { Frame += "\x1b[K"; }
    void ShowCursor(bool shown) override { Frame += shown ? platform::ShowCursor : HideCursor; }
    void LeaveCursorAt(int row, int column) override {
        if (ScreenTerminal.Taken()) SetRestoreCursor(ScreenTerminal.Place(), row, column);
    }
    void Release() override {
        Frame += ResetScrollRegion;
        Frame += AutowrapOn;
        Frame += platform::ShowCursor;
        if (ScreenTerminal.Taken()) {
            SetRestoreText(ScreenTerminal.Place(), "", "");
            SetRestoreCursor(ScreenTerminal.Place(), 0, 0);
        }
        RestoreArmed = false;
    }

    void Send(std::string_view bytes) override { Frame += bytes; }
    void SendToError(std::string_view bytes) override { ErrorFrame += bytes; }
    void Flush() override {
        if (!Frame.empty()) WriteQuietly(OutFd, Frame);
        Frame.clear();
        if (!ErrorFrame.empty()) WriteQuietly(ErrorFd, ErrorFrame);
        ErrorFrame.clear();
    }

    ScreenEvent Wait(const WaitFor& what) override {
        // A look at what is pending needs no signal held and no call.
        if (what.TimeoutNs == 0 && !what.Keys && what.Source == nullptr) {
            if (std::optional<ScreenEvent> event = Signalled()) return *event;
            return {};
        }
        if (what.Keys && KeyboardDeferred) {
            KeyboardDeferred = false;
            KeyboardTerminal = TakenTerminal::Take(InputFd, TerminalUse::Keyboard);
        }
        const WakeSignalsHeld held;
        const long long deadline = what.TimeoutNs > 0 ? MonotonicNs() + what.TimeoutNs : 0;
        const int source = what.Source != nullptr ? DescriptorOf(*what.Source) : -1;
        for (;;) {
            if (std::optional<ScreenEvent> event = Signalled()) return *event;
            if (what.Keys) {
                if (std::optional<ScreenEvent> key = TakeKey()) return *key;
            }
            if (source >= 0 && WaitForInput(source, 0)) return {ScreenEventKind::SourceReady, {}, false};
            long long left = -1;
            if (what.TimeoutNs == 0) return {};
            if (what.TimeoutNs > 0) {
                left = deadline - MonotonicNs();
                if (left <= 0) return {};
            }
            int fds[2];
            int count = 0;
            const bool keys = what.Keys && InputFd >= 0 && Typed.empty();
            if (keys) fds[count++] = InputFd;
            if (source >= 0) fds[count++] = source;
            WaitForInputOrSignal(fds, count, held, left);
        }
    }

    long long NowNs() override { return MonotonicNs(); }

    bool InForeground() override {
        const int fd = Found.OutputTerminal ? OutFd : !InputRedirected ? InputFd : -1;
        return fd < 0 || platform::InForeground(fd);
    }
    void WaitForForeground(bool keys) override {
        Flush();
        const int fd = keys ? InputFd : OutFd;
        if (fd >= 0) platform::WaitForForeground(fd, keys);
    }
    void TakeAgain() override {
        KeyboardTerminal.TakeAgain(InputFd, TerminalUse::Keyboard);
        ScreenTerminal.TakeAgain(OutFd, ScreenUse());
    }
    bool Shows(const FileHandle& file) const override {
        const int fd = DescriptorOf(file);
        return Found.OutputTerminal && fd >= 0 && IsTerminal(fd) && SameTerminal(fd, OutFd);
    }

    std::optional<FileIdentity> KeysFromFile() const override {
        if (!InputRedirected || InputFd < 0) return std::nullopt;
        return IdentityOfDescriptor(InputFd);
    }

    bool TakeKeysFromTerminal() override {
        if (!InputRedirected) return true;
        const int terminal = OpenControllingTerminal();
        InputFd = terminal;
        if (terminal < 0) return false;
        InputRedirected = false;
        // The screen's terminal keeps the one set of saved settings, so that
        // they are given back as they were found.
        if (ScreenTerminal.Taken() && SameTerminal(OutFd, terminal)) {
            SetTerminalUse(ScreenTerminal.Place(), terminal, TerminalUse::Keyboard);
            // One terminal again: taken back as the keyboard after a stop,
            // and what comes with a cursor report is kept as typed.
            KeyboardShared = true;
            AnswerFd = terminal;
        } else {
            KeyboardTerminal = TakenTerminal::Take(terminal, TerminalUse::Keyboard);
        }
        return true;
    }

private:
    // The screen's terminal is the keyboard too where they are one, and
    // where no other keyboard is read (rule 6).
    TerminalUse ScreenUse() const {
        return KeyboardShared || !Found.Keyboard ? TerminalUse::Keyboard : TerminalUse::Screen;
    }

    void ArmRestore() {
        if (RestoreArmed || !ScreenTerminal.Taken()) return;
        std::string before(ResetScrollRegion);
        before += AutowrapOn;
        SetRestoreText(ScreenTerminal.Place(), before, platform::ShowCursor);
        RestoreArmed = true;
    }

    // A stop, a continue or a resize since the last look. After a continue
    // the terminals are taken anew where a stop gave them back (with the
    // settings the shell left saved for the end), and set again where the
    // shell may have changed them during a stop it alone saw.
    std::optional<ScreenEvent> Signalled() {
        const bool stopped = StoppedSinceLastAsked();
        const bool continued = ContinuedSinceLastAsked();
        const bool resized = ResizedSinceLastAsked();
        if (!stopped && !continued && !resized) return std::nullopt;
        if (stopped || continued) {
            KeyboardTerminal.TakeAgain(InputFd, TerminalUse::Keyboard);
            ScreenTerminal.TakeAgain(OutFd, ScreenUse());
        }
        if (stopped) return ScreenEvent{ScreenEventKind::Continued, {}, true};
        return ScreenEvent{resized ? ScreenEventKind::Resized : ScreenEventKind::Continued, {}, false};
    }

    // One key without waiting for it, where one is there; redirected input
    // gives one byte a key, and waits for it.
    std::optional<ScreenEvent> TakeKey() {
        if (InputFd < 0) return ScreenEvent{ScreenEventKind::InputEnded, {}, false};
        if (InputRedirected) {
            char byte = 0;
            switch (ReadOneByte(InputFd, byte)) {
            case ReadResult::Read: return ScreenEvent{ScreenEventKind::Key, std::string(1, byte), false};
            case ReadResult::Failed: return Failed(errno);
            case ReadResult::Nothing:
            case ReadResult::End: break;
            }
            return ScreenEvent{ScreenEventKind::InputEnded, {}, false};
        }
        for (;;) {
            const ReadResult read = ReadAvailable(InputFd, Typed);
            if (read == ReadResult::Failed) return Failed(errno);
            if (read == ReadResult::End && Typed.empty())
                return ScreenEvent{ScreenEventKind::InputEnded, {}, false};  // the keyboard's terminal is gone
            // An answer to the cursor question that came too late is no key.
            DropLateAnswers(Typed, LateAnswers);
            if (Typed.empty()) return std::nullopt;
            DecodedKey key = DecodeKey(Typed, false);
            // An escape sequence arrives whole within moments; a lone ESC
            // does not go on.
            while (key.Length == 0 && WaitForInput(InputFd, SequenceWaitMs) &&
                   ReadAvailable(InputFd, Typed) == ReadResult::Read)
                key = DecodeKey(Typed, false);
            if (key.Length == 0) key = DecodeKey(Typed, true);
            Typed.erase(0, key.Length);
            // A sequence that names no key is dropped whole.
            if (!key.Key.empty()) return ScreenEvent{ScreenEventKind::Key, std::move(key.Key), false};
        }
    }

    static ScreenEvent Failed(int error) {
        ScreenEvent event{ScreenEventKind::InputFailed, {}, false};
        event.Error = std::error_code(error, std::generic_category());
        return event;
    }

    int InputFd;
    int OutFd;
    int ErrorFd;
    ConsoleStreams Found;
    bool InputRedirected = true;
    bool KeyboardShared = false;
    // Standard output goes into a pipe (rule 7).
    bool IntoPipeline = false;
    // The keyboard is taken at the first wait for a key (rule 7).
    bool KeyboardDeferred = false;
    // Where the terminal's answer to the cursor query can be read; -1: it
    // is not asked.
    int AnswerFd = -1;
    TakenTerminal ScreenTerminal;
    TakenTerminal KeyboardTerminal;
    bool RestoreArmed = false;
    std::string Frame;
    std::string ErrorFrame;
    // Bytes read from the keyboard and not yet taken as keys.
    std::string Typed;
    // Answers to cursor questions that did not come in time, still to come.
    int LateAnswers = 0;
};

}  // namespace

std::unique_ptr<ScreenDriver> OpenScreenDriver(ScreenStream stream) {
    const int output = stream == ScreenStream::StandardError ? STDERR_FILENO : STDOUT_FILENO;
    return std::make_unique<TerminalScreen>(STDIN_FILENO, output, STDERR_FILENO, IsPipe(STDOUT_FILENO));
}

std::unique_ptr<ScreenDriver> OpenScreenDriverOn(int input, int output, int error) {
    return std::make_unique<TerminalScreen>(input, output, error, IsPipe(output));
}

}  // namespace peldra::platform
