// A source line's UTF-8 written as ASCII (-a), tabs expanded (-t), and a
// look at what a source holds.
//
// 1. ASCII bytes (00h to 7Fh, the tab and every other control included) are
//    written as they are.
// 2. Any other character is written as its compatibility decomposition with
//    the marks removed, default-ignorable characters dropped and the
//    library's lumping of spaces, dashes and quotes applied, when that is all
//    ASCII; it may be nothing (an ignorable, a mark). The decomposition and
//    the character properties are those of libutf8proc 2.8.0 (Unicode 15.0).
// 3. Otherwise a short list of our own covers what Unicode does not
//    decompose: typographic double quotes and guillemets, the low single
//    quote, sharp s, the ligatures ae and oe, the stroked and barred letters,
//    thorn, eth, dotless i, the bullet, the multiplication sign, the
//    copyright and registered signs.
// 4. Otherwise each code point left is one '?', and each byte that is not
//    part of a well-formed UTF-8 sequence inside the line is one '?'. A
//    combining mark with nothing before it gives nothing (rule 2).
// 5. A byte-order mark at the very start of the source is dropped.
// 6. Nothing depends on the locale.
// 7. A tab becomes blanks up to the next column that is a multiple of the
//    width, columns counted from 0 at the start of the line; every other
//    byte counts one column, and nothing moves the column back.
//
// A line that needs no change is handed back as the same view. Otherwise the
// result lies in a buffer of the converter's own that grows to the longest
// line made and is reused, so once it is large enough no line allocates; the
// view stays valid until the next call. Runs of ASCII are searched sixteen
// bytes at a time and copied a word of eight at a time, never a character at
// a time; the library is asked about each distinct character once, and a
// small cache of its answers, known by the character's UTF-8 bytes, lets prose
// with a few accents per line cost little more than ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace peldra {


// -a: a source line's characters written as ASCII.
class AsciiConverter {
public:
    // The line as ASCII. `source_start`: the line is the first of the
    // source, and a byte-order mark (EF BB BF) at its very start is dropped.
    // A line of ASCII alone (after a dropped byte-order mark) is returned as
    // a view into `line`, not copied. The view stays valid until the next
    // call.
    std::string_view Convert(std::string_view line, bool source_start);

private:
    // The most bytes one character gives (the longest decomposition taken).
    static constexpr std::size_t MostPerCharacter = 32;

    // What one character gave, kept by the cache.
    struct Cached {
        std::uint32_t bytes = 0;  // its UTF-8 sequence as read from memory, the rest 0; 0: empty
        std::uint8_t size = 0;
        char ascii[11] = {};
    };
    static constexpr std::size_t CacheSize = 256;

    // Where a sequence's answer is kept: characters close together (one
    // script's letters, the punctuation block) fall on different entries.
    static std::size_t Slot(std::uint32_t bytes) { return (bytes * 0x9E3779B1u) >> 24 & (CacheSize - 1); }
    // Writes the ASCII of the sequence at `at` (a byte of 80h or more, and
    // `size` bytes up to the line's end) at `out`, which has room for
    // MostPerCharacter bytes, keeps it in the cache when it is well-formed
    // and moves `at` past it; gives how many bytes it wrote.
    std::size_t WriteCharacter(const unsigned char*& at, std::size_t size, char* out);

    std::string Text;  // reused; grows to the longest line made, never shrinks per line
    std::unique_ptr<Cached[]> Cache;  // made at the first character outside ASCII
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
    std::string Text;  // reused; grows to the longest line made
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
    bool Utf8() const { return SeenHigh && !Broken; }

private:
    bool SeenHigh = false;
    bool Broken = false;
};

}  // namespace peldra
