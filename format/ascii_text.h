// A source line's UTF-8 written as ASCII (-a), tabs expanded (-t), and a
// look at what a source holds.
//
// What -a writes never says something else than the source: where a
// character has no ASCII of its own it is '?', never a look-alike.
//
// 1. Printable ASCII and the tab are written as they are.
// 2. Terminal output is taken as a terminal shows it: an escape sequence
//    (ESC [ ... final byte; ESC ] and the other string commands up to BEL or
//    ESC \; ESC with a byte or with intermediates and a final byte) is
//    dropped whole; a backspace moves back one character (none at the start)
//    and what follows takes the place of what stood there, so an overstrike
//    leaves its last character; form feed, vertical tab and BEL are dropped.
//    Every other control byte (an LF kept as data included) and DEL is '?'.
// 3. A character of the program's own table is written as the table says:
//    the signs of formulas, units and prose in the calculator's notation
//    (<> <= >= SQR PI INF deg -> ==> ...). A word written for a symbol is
//    kept apart by one blank from a letter or digit that follows it; x and
//    the middle dot are * between letters, digits or parentheses.
// 4. A run of superscripts is ^ and its ASCII, in parentheses unless it is
//    one letter, a sign and digits, or enclosed in parentheses already. A
//    vulgar fraction after a digit gets a blank before it, and parentheses
//    where a letter, digit or parenthesis follows it directly (1/2PI would
//    be read as 1/(2PI)).
// 5. Greek and Cyrillic letters next to a letter of their own script are a
//    word, written in Latin letters (Cyrillic by ICAO Doc 9303, Greek by ISO
//    843 type 1 without macrons); a Greek letter on its own is its name.
// 6. A base character followed by a combining overlay (a stroke, a long
//    solidus: combining class 1) is read as their composition; a character
//    that holds an overlay is '?' unless the table has it. Other marks are
//    removed, and default-ignorable characters (the soft hyphen among them)
//    give nothing.
// 7. Any other character is written as glibc's transliteration data spell
//    it, or else as its compatibility decomposition with the marks removed
//    (libutf8proc 2.8.0, Unicode 15.0) where that is ASCII; otherwise '?'.
//    Each byte that is not part of well-formed UTF-8 is one '?'.
// 8. A byte-order mark at the very start of the source is dropped. Nothing
//    depends on the locale or the machine.
// 9. A tab becomes blanks up to the next column that is a multiple of the
//    width, columns counted from 0 at the start of the line; every other
//    byte counts one column, and nothing moves the column back.
//
// A line that needs no change is handed back as the same view. Otherwise the
// result lies in a buffer of the converter's own that grows to the longest
// line made and is reused, so once it is large enough no line allocates; the
// view stays valid until the next call, and has the slack after it
// (format/text_slack.h), as the reader's lines, so that the records of a
// line can be put in place with fixed copies. Runs of ASCII are searched sixteen
// bytes at a time and copied a word at a time; what a character gives is
// looked up once and kept in a small cache known by the character's UTF-8
// bytes, so prose with a few accents per line costs little more than ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "format/text_slack.h"
#include "platform/utf8.h"

namespace peldra {


// -a: a source line's characters written as ASCII.
class AsciiConverter {
public:
    // The line as ASCII. `source_start`: the line is the first of the
    // source, and a byte-order mark (EF BB BF) at its very start is dropped.
    // A line of printable ASCII and tabs alone (after a dropped byte-order
    // mark) is returned as a view into `line`, not copied. The view stays
    // valid until the next call.
    std::string_view Convert(std::string_view line, bool source_start);

    // What one character is, for the rules that look at its neighbours.
    enum class Kind : std::uint8_t {
        Plain,        // its ASCII, written as it is (may be empty)
        Word,         // a word for a symbol: kept apart from a letter or digit after it
        Product,      // x or the middle dot: * between letters, digits or parentheses
        Superscript,  // part of a run written ^...
        Fraction,     // a vulgar fraction: a blank before it after a digit, parentheses before a factor
        Greek,        // a Greek letter: a word with its neighbours, or its name
        Cyrillic,     // a Cyrillic letter: a word with its neighbours
        Overlay,      // a combining overlay: read with the character before it
    };

    // What a character gives.
    struct Spelling {
        Kind Is = Kind::Plain;
        std::uint8_t Size = 0;    // bytes of Ascii used
        std::uint16_t Index = 0;  // Greek, Cyrillic: the letter's place in its table
        char Ascii[16] = {};
    };

private:
    // The most bytes one character gives.
    static constexpr std::size_t MostPerCharacter = sizeof(Spelling::Ascii);

    // What one character gave, kept by the cache.
    struct Cached {
        std::uint32_t Bytes = 0;  // its UTF-8 sequence as read from memory, the rest 0; 0: empty
        std::uint8_t Length = 0;  // of the sequence
        char32_t CodePoint = 0;
        Spelling Gives;
    };
    static constexpr std::size_t CacheSize = 256;

    // Where a sequence's answer is kept: characters close together (one
    // script's letters, the punctuation block) fall on different entries.
    static std::size_t Slot(std::uint32_t bytes) { return (bytes * 0x9E3779B1u) >> 24 & (CacheSize - 1); }

    // The character at `at` (a byte of 80h or more, `size` bytes up to the
    // line's end): what it gives, its code point and its length in bytes, 0
    // when the byte begins no well-formed sequence.
    [[gnu::always_inline]] const Spelling& Look(const Cached* cache, const unsigned char* at, std::size_t size,
                                                std::size_t& length, char32_t& code_point);
    // The same for a character the cache does not hold (yet).
    [[gnu::noinline]] const Spelling& LookAgain(const unsigned char* at, std::size_t size, std::size_t& length,
                                                char32_t& code_point);

    // The line with terminal output taken as a terminal shows it (rule 2),
    // in Cleaned.
    std::string_view Clean(std::string_view line);
    // The conversion proper of a line whose first byte to look at is `at`.
    // `cleaned`: the line is Clean's already.
    std::string_view ConvertFrom(std::string_view line, const unsigned char* at, bool cleaned);
    // The line taken as a terminal shows it, then converted.
    std::string_view ConvertShown(std::string_view line);
    // What ConvertFrom keeps while it writes a line, and its steps.
    class LineWriter;

    SlackText Text;  // reused; grows to the longest line made, never shrinks per line
    SlackText Cleaned;
    std::string Run;  // a run of superscripts, Greek or Cyrillic letters as it is made
    std::unique_ptr<Cached[]> Cache;  // made at the first character outside ASCII
    Spelling Unknown;                 // '?', for a byte that is not UTF-8
};

// -t[N]: tabs expanded.
class TabExpander {
public:
    explicit TabExpander(int width);  // 1 to 99

    // Each tab becomes blanks up to the next column that is a multiple of the
    // width, columns counted from 0 at the start of the line; every other
    // byte counts one column (a '?', an LF kept as data, any control byte
    // included), nothing moves the column back. A line without a tab is
    // returned as the same view; otherwise the view stays valid until the
    // next call.
    std::string_view Expand(std::string_view line);

private:
    std::size_t TabWidth;
    SlackText Text;  // reused; grows to the longest line made
};

// What a source held, for a hint shown after the run: fed every line as read
// by the default reader (NULs already dropped, nothing after 1Ah in a line).
// Utf8() is true when at least one byte of 80h or more was seen and every
// such byte lay in a well-formed UTF-8 sequence inside its line (a line end
// or the end of the data cuts a sequence off, which makes it not well-formed).
// Once a byte outside well-formed UTF-8 is seen, later lines cost only the
// call.
class TextSurvey {
public:
    void Look(std::string_view line);
    // The start of a line that was never finished (it was too long): a
    // sequence cut off at its end counts as well-formed so far.
    void LookAtStart(std::string_view bytes);
    bool Utf8() const { return SeenHigh && !Broken; }

private:
    bool SeenHigh = false;
    bool Broken = false;
};

}  // namespace peldra
