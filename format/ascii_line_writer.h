// The -a conversion of one line as it is written (format/ascii_text.h,
// rules 3 to 7), for format/ascii_text.cpp alone: the writer's state and its
// steps, each inlined into the one loop that calls them, and the rules on
// the letters and signs around a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "format/ascii_scan.h"
#include "format/ascii_spelling.h"
#include "format/ascii_tables.h"
#include "format/ascii_text.h"
#include "format/line_reader.h"

namespace peldra {

namespace ascii_writing {

using namespace ascii_scan;
using namespace ascii_spelling;
using ascii_tables::CyrillicTable;
using ascii_tables::GreekTable;

inline bool IsLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsAlnum(unsigned char c) { return IsLetter(c) || IsDigit(c); }
inline bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// The character before `at` in a line that starts at `begin`, the marks
// between them passed over: the base an overlay at `at` stands on. A byte
// outside well-formed UTF-8 is 0, which composes with nothing.
inline char32_t BaseBefore(const unsigned char* begin, const unsigned char* at) {
    while (at != begin) {
        const unsigned char* from = at - 1;
        while (from != begin && Continuation(*from) && at - from < 4) --from;
        char32_t code_point = 0;
        if (DecodeUtf8(from, static_cast<std::size_t>(at - from), code_point) != static_cast<std::size_t>(at - from))
            return 0;
        if (code_point < 0x80 || !IsMark(code_point)) return code_point;
        at = from;
    }
    return 0;
}

// Whether the run of superscripts `run` needs no parentheses after its ^:
// one letter, an optional sign and digits, or enclosed in parentheses that
// match each other.
inline bool StandsAlone(std::string_view run) {
    if (run.size() == 1 && IsLetter(static_cast<unsigned char>(run[0]))) return true;
    std::string_view digits = run;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return IsDigit(static_cast<unsigned char>(c)); }))
        return true;
    if (run.size() < 2 || run.front() != '(' || run.back() != ')') return false;
    int depth = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        depth += run[i] == '(' ? 1 : run[i] == ')' ? -1 : 0;
        if (depth == 0 && i + 1 != run.size()) return false;
    }
    return depth == 0;
}

// The byte of terminal output that makes a line be taken as a terminal
// shows it (rule 2).
inline bool TerminalControl(unsigned char c) { return c == 0x1B || c == 0x08 || c == 0x0C || c == 0x0B || c == 0x07; }

// The Latin letters of the `i`th of `count` Greek letters: gamma before
// gamma, kappa, xi or chi is n; upsilon after alpha, epsilon, eta or
// omicron is u; a capital stays a capital.
inline std::string GreekLetters(const std::uint16_t* letters, std::size_t count, std::size_t i) {
    const char* latin = GreekTable[letters[i]].Latin;
    std::string piece = latin;
    const auto small_at = [&](std::size_t j) {
        const char32_t letter = GreekTable[letters[j]].CodePoint;
        return letter >= 0x0391 && letter <= 0x03A9 ? letter + 0x20 : letter;
    };
    const char32_t small = small_at(i);
    const char32_t following = i + 1 < count ? small_at(i + 1) : 0;
    const char32_t before = i > 0 ? small_at(i - 1) : 0;
    if (small == 0x03B3 && (following == 0x03B3 || following == 0x03BA || following == 0x03BE || following == 0x03C7))
        piece = "n";
    if (small == 0x03C5 && (before == 0x03B1 || before == 0x03B5 || before == 0x03B7 || before == 0x03BF))
        piece = "u";
    if (IsUpper(static_cast<unsigned char>(latin[0]))) piece[0] = static_cast<char>(piece[0] & ~0x20);
    return piece;
}

// The Latin letters of `count` letters of `script` appended to `run`: a
// letter that gives several is all capitals in a word of capitals, else
// only its first.
inline void AppendLetters(Kind script, const std::uint16_t* letters, std::size_t count, std::string& run) {
    const auto latin_of = [&](std::size_t j) {
        return script == Kind::Greek ? GreekTable[letters[j]].Latin : CyrillicTable[letters[j]].Ascii;
    };
    const auto upper_at = [&](std::size_t j) {
        const char* other = latin_of(j);
        return other[0] != 0 && IsUpper(static_cast<unsigned char>(other[0]));
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::string piece = script == Kind::Greek ? GreekLetters(letters, count, i) : std::string(latin_of(i));
        if (piece.size() > 1 && IsUpper(static_cast<unsigned char>(piece[0]))) {
            const bool capitals = i + 1 < count ? upper_at(i + 1) : i > 0 && upper_at(i - 1);
            for (std::size_t k = 1; k < piece.size(); ++k)
                piece[k] = capitals ? static_cast<char>(piece[k] & ~0x20) : static_cast<char>(piece[k] | 0x20);
        }
        run += piece;
    }
}

}  // namespace ascii_writing

// Included by format/ascii_text.cpp alone, whose names these are.
using namespace ascii_writing;

// One line's conversion as it is written (rules 3 to 7): the buffer, and
// what the rules that look back need. Room for a character and a word of
// ASCII is made before each is written, so that a word can be stored whole.
// The buffer's place and size are kept at hand: each byte stored through a
// char pointer could otherwise have changed them, and they would be read
// again. Every step is inlined into the one loop (ConvertFrom), as the writer's
// state must stay in registers.
class AsciiConverter::LineWriter {
public:
    using Spelling = AsciiConverter::Spelling;
    using Kind = AsciiConverter::Kind;
    static constexpr std::size_t Slack = MostPerCharacter + 16;

    [[gnu::always_inline]] LineWriter(AsciiConverter& converter, std::string_view line, const unsigned char* at)
        : Converter(converter),
          Line(line),
          Begin(reinterpret_cast<const unsigned char*>(line.data())),
          End(Begin + line.size()),
          Cache(converter.Cache.get()),
          Used(static_cast<std::size_t>(at - Begin)) {
        Out = converter.Text.Room(Used + Slack);
        Size = converter.Text.Capacity();
        std::memcpy(Out, Begin, Used);
        BaseStart = Used > 0 ? Used - 1 : NoBase;
    }

    bool AtEnd(const unsigned char* at) const { return at == End; }

    [[gnu::always_inline]] void MakeRoom(std::size_t more) {
        if (Size - Used >= more) return;
        Converter.Text.Grow(Used + more);
        Out = Converter.Text.Data();
        Size = Converter.Text.Capacity();
    }

    // A control byte or DEL: '?'.
    [[gnu::always_inline]] const unsigned char* Control(const unsigned char* at) {
        Put("?", 1);
        BaseStart = Used - 1;
        return at + 1;
    }

    // The character at `at`, a byte of 80h or more, by what it is; where
    // the next one starts.
    [[gnu::always_inline]] const unsigned char* Character(const unsigned char* at) {
        std::size_t length = 0;
        char32_t code_point = 0;
        const Spelling& spelling = Converter.Look(Cache, at, static_cast<std::size_t>(End - at), length, code_point);
        if (length == 0) length = 1;
        const unsigned char* const next = at + length;
        switch (spelling.Is) {
        case Kind::Plain: PutPlain(spelling); break;
        case Kind::Word: PutWord(spelling, code_point, next); break;
        case Kind::Product: PutProduct(spelling, next); break;
        case Kind::Fraction: PutFraction(spelling, next); break;
        case Kind::Superscript: return PutSuperscripts(at);
        case Kind::Greek:
        case Kind::Cyrillic: return PutLetters(at, spelling.Is);
        case Kind::Overlay: PutOverlay(at, code_point); break;
        }
        return next;
    }

    // The printable ASCII from `at` on, copied whole; where it ends.
    [[gnu::always_inline]] const unsigned char* Ascii(const unsigned char* at) {
        if (AfterWord && IsAlnum(*at)) Put(" ", 1);
        AfterWord = false;
        const unsigned char* const run_start = at;
        // Room for the rest of the line at once, so that no piece asks.
        MakeRoom(static_cast<std::size_t>(End - at) + Slack);
        at = CopyAscii(at);
        if (at != run_start) BaseStart = Used - 1;
        return at;
    }

    // The line as written; the buffer has the slack after it.
    [[gnu::always_inline]] std::string_view Finish() { return {Out, Used}; }

private:
    static constexpr std::size_t NoBase = static_cast<std::size_t>(-1), UnknownBase = NoBase - 1;

    // `size` bytes of `text`, a blank first where a word was just written
    // and the text starts with a letter or digit.
    [[gnu::always_inline]] void Put(const char* text, std::size_t size) {
        MakeRoom(size + 1);
        if (AfterWord && size > 0 && IsAlnum(static_cast<unsigned char>(text[0]))) Out[Used++] = ' ';
        if (size > 0) AfterWord = false;
        std::memcpy(Out + Used, text, size);
        Used += size;
    }

    [[gnu::always_inline]] void PutPlain(const Spelling& spelling) {
        if (spelling.Size == 0) return;
        // The whole spelling is copied, of fixed size; only its own bytes
        // are counted.
        if (AfterWord && IsAlnum(static_cast<unsigned char>(spelling.Ascii[0]))) Out[Used++] = ' ';
        AfterWord = false;
        BaseStart = Used;
        std::memcpy(Out + Used, spelling.Ascii, sizeof spelling.Ascii);
        Used += spelling.Size;
    }

    [[gnu::always_inline]] void PutWord(const Spelling& spelling, char32_t code_point, const unsigned char* next) {
        Put(spelling.Ascii, spelling.Size);
        BaseStart = UnknownBase;
        // The unit of a temperature follows its degree sign directly: degC,
        // degF.
        AfterWord = !(code_point == 0x00B0 && next != End && (*next == 'C' || *next == 'F'));
    }

    // The next character from `from` on, blanks passed over: the first byte
    // of what it gives, or 0 at the line's end.
    [[gnu::always_inline]] unsigned char NextAscii(const unsigned char* from) const {
        while (from != End && *from == ' ') ++from;
        if (from == End) return 0;
        if (*from < 0x80) return *from;
        std::size_t length = 0;
        char32_t code_point = 0;
        const Spelling& next = Converter.Look(Cache, from, static_cast<std::size_t>(End - from), length, code_point);
        if (next.Is == Kind::Greek && length != 0) return 'a';
        return next.Size > 0 ? static_cast<unsigned char>(next.Ascii[0]) : 0;
    }

    [[gnu::always_inline]] void PutProduct(const Spelling& spelling, const unsigned char* next) {
        std::size_t back = Used;
        while (back > 0 && Out[back - 1] == ' ') --back;
        const auto fits = [](unsigned char c) { return IsAlnum(c) || c == '(' || c == ')'; };
        const bool product = back > 0 && fits(static_cast<unsigned char>(Out[back - 1])) && fits(NextAscii(next));
        Put(product ? "*" : spelling.Ascii, 1);
        BaseStart = Used - 1;
    }

    [[gnu::always_inline]] void PutFraction(const Spelling& spelling, const unsigned char* next) {
        if (Used > 0 && IsDigit(static_cast<unsigned char>(Out[Used - 1]))) Put(" ", 1);
        // A factor right after the fraction would join its divisor: the
        // calculator reads 1/2PI as 1/(2PI), so half of PI is (1/2)PI.
        const unsigned char after = next != End && *next != ' ' ? NextAscii(next) : 0;
        const bool factor = IsAlnum(after) || after == '(';
        if (factor) Put("(", 1);
        Put(spelling.Ascii, spelling.Size);
        if (factor) Put(")", 1);
        BaseStart = UnknownBase;
    }

    // The whole run of superscripts from `at`: each one's ASCII, marks
    // passed over, after a ^.
    [[gnu::always_inline]] const unsigned char* PutSuperscripts(const unsigned char* at) {
        std::string& run = Converter.Run;
        run.clear();
        const unsigned char* from = at;
        while (from != End && *from >= 0x80) {
            std::size_t length = 0;
            char32_t code_point = 0;
            const Spelling& part = Converter.Look(Cache, from, static_cast<std::size_t>(End - from), length, code_point);
            if (length == 0 || part.Is != Kind::Superscript) break;
            run.append(part.Ascii, part.Size);
            from += length;
        }
        if (!run.empty()) {
            const bool alone = StandsAlone(run);
            Put("^", 1);
            if (!alone) Put("(", 1);
            Put(run.data(), run.size());
            if (!alone) Put(")", 1);
            AfterWord = alone;
        }
        BaseStart = UnknownBase;
        return from;
    }

    // The run of letters of one script from `at`, marks passed over: a
    // word, or a Greek letter on its own as its name.
    [[gnu::always_inline]] const unsigned char* PutLetters(const unsigned char* at, Kind script) {
        std::uint16_t letters[64];
        std::size_t count = 0;
        std::size_t total = 0;
        const unsigned char* from = at;
        std::string& run = Converter.Run;
        run.clear();
        while (from != End && *from >= 0x80) {
            std::size_t length = 0;
            char32_t code_point = 0;
            const Spelling& part = Converter.Look(Cache, from, static_cast<std::size_t>(End - from), length, code_point);
            if (length == 0) break;
            if (part.Is == script) {
                if (count == std::size(letters)) {
                    AppendLetters(script, letters, count, run);
                    count = 0;
                }
                letters[count++] = part.Index;
                ++total;
            } else if (!(part.Is == Kind::Plain && part.Size == 0)) {
                break;
            }
            from += length;
        }
        if (script == Kind::Greek && total == 1) {
            const std::string_view name = NameOf(GreekTable[letters[0]]);
            Put(name.data(), name.size());
            AfterWord = true;
        } else {
            AppendLetters(script, letters, count, run);
            Put(run.data(), run.size());
        }
        BaseStart = UnknownBase;
        return from;
    }

    // An overlay, read with the character before it: their composition if
    // it has ASCII of its own, else '?'.
    [[gnu::always_inline]] void PutOverlay(const unsigned char* at, char32_t code_point) {
        if (BaseStart == NoBase) return;
        Spelling composed = Spelt("?");
        if (BaseStart != UnknownBase) {
            if (const char32_t both = Composed(BaseBefore(Begin, at), code_point); both != 0) {
                const Spelling whole = SpellingOf(both);
                if (whole.Is != Kind::Overlay && whole.Size > 0) composed = whole;
            }
            Used = BaseStart;
        }
        Put(composed.Ascii, composed.Size);
        BaseStart = UnknownBase;
    }

    // The ASCII from `at` on up to its first special byte, sixteen bytes at
    // a time where the processor has it, each piece stored whole and counted
    // up to its first special byte; the room is made.
    [[gnu::always_inline]] const unsigned char* CopyAscii(const unsigned char* at) {
#ifdef PELDRA_SSE2
        while (End - at >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + Used), bytes);
            const unsigned mask = SpecialMask(bytes);
            if (mask != 0) {
                const auto ascii = static_cast<std::size_t>(std::countr_zero(mask));
                Used += ascii;
                return at + ascii;
            }
            at += 16;
            Used += 16;
        }
        if (at != End && Line.size() >= 16) {
            // The last few bytes: their specials from one look at the line's
            // last sixteen, and the ASCII before the first copied as one or
            // two words of eight that overlap.
            const auto left = static_cast<std::size_t>(End - at);
            const unsigned mask = SpecialMask(End - 16) >> (16 - left);
            const std::size_t ascii = mask != 0 ? static_cast<std::size_t>(std::countr_zero(mask)) : left;
            std::size_t valid = 0;
            const std::uint64_t first = WordAt(at, End, valid);
            std::memcpy(Out + Used, &first, sizeof first);
            if (ascii > 8) std::memcpy(Out + Used + ascii - 8, at + ascii - 8, 8);
            Used += ascii;
            return at + ascii;
        }
#endif
        if (Line.size() < 8) {
            while (at != End && !Special(*at)) Out[Used++] = static_cast<char>(*at++);
            return at;
        }
        while (at != End) {
            std::size_t valid = 0;
            const std::uint64_t word = WordAt(at, End, valid);
            std::memcpy(Out + Used, &word, sizeof word);
            const std::uint64_t special = SpecialInWord(word);
            if (special != 0) {
                const std::size_t ascii = FirstHighInWord(special);
                if (ascii < valid) {
                    Used += ascii;
                    return at + ascii;
                }
            }
            at += valid;
            Used += valid;
        }
        return at;
    }

    AsciiConverter& Converter;
    std::string_view Line;
    const unsigned char* const Begin;
    const unsigned char* const End;
    // Kept at hand for the same reason as the buffer's place.
    const Cached* const Cache;
    char* Out = nullptr;
    std::size_t Used;
    std::size_t Size = 0;
    // A word was just written (a blank goes between it and a letter or
    // digit), and where the last base character's ASCII begins, for an
    // overlay after it.
    bool AfterWord = false;
    std::size_t BaseStart = NoBase;
};

}  // namespace peldra
