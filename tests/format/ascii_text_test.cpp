#include "format/ascii_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "format/line_reader.h"
#include "format/record_formatter.h"
#include "tests/support/memory_channel.h"

namespace peldra {
namespace {

using test::MemorySource;

std::string Pad(const std::string& text) { return text + std::string(RecordWidth - text.size(), ' '); }
std::string Rep(const std::string& text, std::size_t n) {
    std::string repeated;
    for (std::size_t i = 0; i < n; ++i) repeated += text;
    return repeated;
}

// Bytes shown with the ones outside printable ASCII as \xNN.
std::string Shown(std::string_view bytes) {
    std::string shown;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            static const char* const digits = "0123456789ABCDEF";
            shown += "\\x";
            shown += digits[c >> 4];
            shown += digits[c & 15];
        }
    }
    return shown;
}

struct Collected {
    std::vector<std::string> records;
    void WriteRecord(std::string_view record) { records.emplace_back(record); }
    void WritePadded(std::string_view text) {
        std::string record(RecordWidth, '\0');
        PadRecord(text, record.data());
        records.push_back(record);
    }
};

// The writer reads a fixed size from every line it is handed, past the
// line's end: each line, an empty one too, has its bytes and the slack after
// them (the sanitizer build sees a read beyond them).
void HasSlack(std::string_view line) {
    ASSERT_NE(line.data(), nullptr) << "a line of " << line.size() << " bytes has no bytes";
    volatile char last = line.data()[line.size() + TextSlack - 1];
    (void)last;
}

// The records of a source read with LF as a line end too, each line written
// as ASCII (and its tabs expanded when `tab_width` is not 0), the records of
// the first `skip` lines left out.
std::vector<std::string> Records(const std::string& bytes, std::size_t chunk, std::size_t skip = 0,
                                 int tab_width = 0) {
    MemorySource source{bytes, chunk};
    LineReader<MemorySource> reader(source, false, true);
    AsciiConverter ascii;
    std::optional<TabExpander> tabs;
    if (tab_width != 0) tabs.emplace(tab_width);
    Collected out;
    for (std::size_t index = 0; !reader.AtEnd(); ++index) {
        std::string_view line = ascii.Convert(reader.ReadLine(), index == 0);
        if (tabs) line = tabs->Expand(line);
        HasSlack(line);
        if (index >= skip) FormatLine(line, out);
    }
    return out.records;
}

struct AsciiCase {
    const char* reason;
    std::string bytes;  // the source
    std::vector<std::string> records;
};

void PrintTo(const AsciiCase& c, std::ostream* out) { *out << c.reason; }

const std::vector<AsciiCase>& AsciiTable() {
    using namespace std::string_literals;
    static const std::vector<AsciiCase> cases = {
        {"accents lose their marks", "Caf\u00E9 na\u00EFve \u00C5land \u00FCber", {Pad("Cafe naive Aland uber")}},
        {"Caf\u00E9 \u201Cquoted\u201D na\u00EFve is 19 characters",
         "Caf\u00E9 \u201Cquoted\u201D na\u00EFve", {Pad("Cafe \"quoted\" naive")}},
        {"a line of 31 \u00E9 is one record", Rep("\u00E9", 31), {Rep("e", 31)}},
        {"32 \u00E9 are 32 characters: cut after 31", Rep("\u00E9", 32), {Rep("e", 31), Pad("e")}},
        {"a combining mark after its letter is dropped", "e\u0301t\u00E9", {Pad("ete")}},
        {"a combining mark with nothing before it gives nothing", "\u0301abc", {Pad("abc")}},
        {"ligatures, fractions and signs decompose; a superscript is ^",
         "\uFB01ne \u00BD x\u00B2 \u2122 \u2026", {Pad("fine 1/2 x^2 (TM) ...")}},
        {"single quotes lump, double quotes and guillemets are our own",
         "\u2018a\u2019 \u201Eb\u201C \u00ABc\u00BB \u201Ad\u2018", {Pad("'a' \"b\" \"c\" 'd'")}},
        {"dashes, minus and spaces lump", "a\u2013b\u2014c\u2212d\u00A0e\u2009f\u3000g", {Pad("a-b-c-d e f g")}},
        {"a no-break space becomes a blank, so the line breaks there", Rep("x", 25) + "\u00A0" + Rep("y", 10),
         {Pad(Rep("x", 25)), Pad(Rep("y", 10))}},
        {"ignorables give nothing: joiner, variation selector, soft hyphen, BOM, zero width space",
         "a\u200Db\uFE0Fc\u00ADd\uFEFFe\u200Bf", {Pad("abcdef")}},
        {"our own list: sharp s, ae, oe, o with stroke", "Stra\u00DFe, \u00C6sir, \u0153uvre, \u00D8resund",
         {"Strasse, AEsir, oeuvre, Oresund"}},
        {"our own list: stroked and barred letters, thorn, eth, dotless i, signs",
         "\u0142 \u0141 \u0111 \u0110 \u00FE \u00DE \u00F0 \u00D0 \u0131 \u2022 \u00D7 \u00A9 \u00AE",
         {"l L d D th TH d D i * x (C) (R)"}},
        {"CJK is one ? per character", "\u4E2D\u6587 text", {Pad("?? text")}},
        {"a Hangul syllable decomposes to jamo outside ASCII: one ?", "\uAC00!", {Pad("?!")}},
        {"an emoji with a skin-tone modifier is two code points: ??", "\U0001F44D\U0001F3FD ok", {Pad("?? ok")}},
        {"a C1 control is ?", "a\u0085b", {Pad("a?b")}},
        {"an overlong form is a ? per byte", "a\xC0\xAF" "b", {Pad("a??b")}},
        {"a surrogate is a ? per byte", "a\xED\xA0\x80" "b", {Pad("a???b")}},
        {"above U+10FFFF is a ? per byte", "a\xF4\x90\x80\x80" "b", {Pad("a????b")}},
        {"a sequence cut off before an ASCII byte is a ? per byte", "a\xE2\x80" "b", {Pad("a??b")}},
        {"a stray continuation byte is ?", "a\x80" "b", {Pad("a?b")}},
        {"a lead byte F5h to FFh is ?", "\xF5\xFF" "a", {Pad("??a")}},
        {"a sequence cut off by the line end is a ? per byte", "a\xE2\x80\nb", {Pad("a??"), Pad("b")}},
        {"a sequence cut off by the end of the data", "a\xF0\x9F\x91", {Pad("a???")}},
        {"a tab passes, another control byte or DEL is ?", "a\tb\x01\x7F" "c", {Pad("a\tb??c")}},
        {"a BOM at the source's start is dropped, elsewhere it is an ignorable",
         "\xEF\xBB\xBFhello\n\xEF\xBB\xBFw\xEF\xBB\xBForld", {Pad("hello"), Pad("world")}},
        {"a BOM alone at the start leaves an empty line", "\xEF\xBB\xBF\nx", {Pad(""), Pad("x")}},
        {"the records are made from the ASCII line",
         "Le c\u0153ur a ses raisons que la raison ne conna\u00EEt point",
         {Pad("Le coeur a ses raisons que la"), Pad("raison ne connait point")}},
        {"CR LF and NUL are the reader's before -a sees the line", "\xC3\0\xA9\r\n\xC3\xA9"s,
         {Pad("e"), Pad("e")}},
        // No meaning changed.
        {"not equal, composed and decomposed, is <>", "a \u2260 b, a =\u0338 b", {Pad("a <> b, a <> b")}},
        {"not less-than, composed and decomposed", "a \u226E b, a <\u0338 b", {Pad("a !< b, a !< b")}},
        {"an overlay that composes with nothing is ?, never dropped", "x\u0338y a\u20D2", {Pad("?y ?")}},
        {"a character that holds an overlay the table lacks is ?", "x \u2209 A", {Pad("x ? A")}},
        {"an accent between a letter and an overlay is still removed", "e\u0301 =\u0301\u0338", {Pad("e <>")}},
        {"an overlay at the line's start gives nothing", "\u0338ab", {Pad("ab")}},
        {"superscript digits", "x\u00B2, m\u00B3", {Pad("x^2, m^3")}},
        {"a sign and digits need no parentheses", "10\u207B\u00B3 m", {Pad("10^-3 m")}},
        {"one letter needs no parentheses", "x\u207F", {Pad("x^n")}},
        {"two letters do", "e\u2071\u1D56", {Pad("e^(ip)")}},
        {"a run in parentheses already has them", "x\u207D\u207F\u207A\u00B9\u207E", {Pad("x^(n+1)")}},
        {"a letter after a bare run is kept apart", "x\u00B2y + m\u00B2/s", {Pad("x^2 y + m^2/s")}},
        {"subscripts stay plain", "H\u2082O", {Pad("H2O")}},
        {"trade mark, service mark and ordinals are no superscripts", "\u2122 \u2120 1\u00AA 2\u00BA",
         {Pad("(TM) SM 1a 2o")}},
        {"a fraction after a digit gets a blank", "1\u00BD and 2\u00BE", {Pad("1 1/2 and 2 3/4")}},
        {"a fraction on its own gets none", "\u00BD cup", {Pad("1/2 cup")}},
        {"a fraction right before a factor is kept from its divisor: 1/2PI would be 1/(2PI)",
         "\u00BD\u03C0r\u00B2 \u00BCx \u00BE(a+b)", {Pad("(1/2)PI r^2 (1/4)x (3/4)(a+b)")}},
        {"after a digit too; a blank or a comma after it needs none", "1\u00BD\u03B1 \u00BD, \u00BD .",
         {Pad("1 (1/2)alpha 1/2, 1/2 .")}},
        {"the fraction slash is /", "3\u20444", {Pad("3/4")}},
        // The calculator's notation.
        {"relations", "x \u2264 y \u2265 z \u2248 w \u2261 v", {Pad("x <= y >= z ~= w == v")}},
        {"signs", "\u00B1 5 \u2213 6 \u00F7 3 \u2215 2 \u2212 1", {Pad("+- 5 -+ 6 / 3 / 2 - 1")}},
        {"times between operands is *, elsewhere x", "2\u00D73 a \u00D7 b (1)\u00D7(2) 3\u00D7 ,\u00D7",
         {Pad("2*3 a * b (1)*(2) 3x ,x")}},
        {"the middle dot likewise", "a\u00B7b, \u00B7 x", {Pad("a*b, . x")}},
        {"a word for a symbol is kept apart from a letter or digit after it",
         "\u03C0r\u00B2 \u221A2 \u221E \u221A(x)", {Pad("PI r^2 SQR 2 INF SQR(x)")}},
        {"degrees, and the temperature units", "20 \u00B0C 90\u00B0 45\u00B0N \u2103", {Pad("20 degC 90deg 45deg N degC")}},
        {"units", "5 \u00B5m 10 \u2126 3\u2030", {Pad("5 um 10 Ohm 3o/oo")}},
        {"arrows", "a \u2192 b \u2190 c \u2194 d", {Pad("a -> b <- c <-> d")}},
        {"double arrows never read as relations", "p \u21D2 q \u21D0 r \u21D4 s", {Pad("p ==> q <== r <==> s")}},
        {"currencies", "\u20AC5 \u00A33 \u00A5100 50\u00A2", {Pad("EUR5 GBP3 JPY100 50c")}},
        {"marks of text", "\u00A73 \u00B62 \u2020 5\u2032 6\u2033", {Pad("S.3 P.2 + 5' 6''")}},
        // Greek and Cyrillic.
        {"Russian words by ICAO Doc 9303", "\u041F\u0440\u0438\u0432\u0435\u0442 \u0429\u0443\u043A\u0430",
         {Pad("Privet Shchuka")}},
        {"a word in capitals stays in capitals", "\u0429\u0423\u041A\u0410 \u042E\u041B\u042F", {Pad("SHCHUKA IULIA")}},
        {"the soft sign gives nothing, the hard sign ie", "\u041E\u0431\u044A\u0435\u043A\u0442 \u0421\u043E\u043B\u044C",
         {Pad("Obieekt Sol")}},
        {"Greek words by ISO 843", "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u0395\u03C5\u03C1\u03CE\u03C0\u03B7 "
         "\u0386\u03B3\u03B3\u03B5\u03BB\u03BF\u03C2", {Pad("Kalimera Europi Angelos")}},
        {"a Greek letter on its own is its name", "\u03B1 + \u03B2 = \u03B3", {Pad("alpha + beta = gamma")}},
        {"names before letters and superscripts", "\u0394x \u03C3\u00B2 \u03A9", {Pad("Delta x sigma^2 Omega")}},
        {"pi on its own is PI, in a word p", "\u03C0 \u03C0\u03B9", {Pad("PI pi")}},
        // Terminal output.
        {"colour escapes are dropped", "red \x1B[31mRED\x1B[0m", {Pad("red RED")}},
        {"OSC up to BEL or ST", "\x1B]0;title\x07" "a\x1B]8;;http://x\x1B\\link\x1B]8;;\x1B\\b", {Pad("alinkb")}},
        {"two-byte and character set escapes", "\x1B" "7a\x1B(Bb\x1B" "8", {Pad("ab")}},
        {"an escape sequence the line's end cuts off is dropped", "ok\x1B[3", {Pad("ok")}},
        {"an ESC that begins no sequence is ?", "a\x1B\x01", {Pad("a??")}},
        {"a bold overstrike leaves the letter", "N\bNA\bAM\bME\bE", {Pad("NAME")}},
        {"an underline overstrike leaves the letter", "_\bf_\bi_\bl_\be", {Pad("file")}},
        {"an overstrike of UTF-8 characters", "\u2010\b\u2010x\u00E9\b\u00E9", {Pad("-xe")}},
        {"a backspace at column 1 does nothing", "\bab\b\b\bXY", {Pad("XY")}},
        {"a first line that shows nothing, a backspace alone, is an empty record", "\b\nx", {Pad(""), Pad("x")}},
        {"a first line of escapes alone likewise", "\x1B[1m\x1B[0m\nx", {Pad(""), Pad("x")}},
        {"form feed, vertical tab and BEL are dropped", "ff\fpage\v\x07!", {Pad("ffpage!")}},
        {"other control bytes and DEL are ?", "a\x01" "b\x1F\x7F", {Pad("a?b??")}},
        {"the records of a man page line are made from what it shows",
         "       \x1B[1mls\x1B[0m \xE2\x80\x90 list directory contents, "
         "l\bli\bis\bst\bt", {Pad("       ls - list directory"), Pad("contents, list")}},
    };
    return cases;
}

class AsciiCases : public ::testing::TestWithParam<AsciiCase> {};

TEST_P(AsciiCases, GiveTheRecordsWholeByteByByteAndAcrossTheBlockEdge) {
    const AsciiCase& c = GetParam();
    for (const std::size_t chunk : {ReadBlockSize, std::size_t{1}, std::size_t{3}})
        EXPECT_EQ(Records(c.bytes, chunk), c.records) << c.reason << " (chunks of " << chunk << ")";
    // Filler lines in front put every byte of the case, in turn, on the last
    // place of the reader's first block, so that each character in it is
    // split across the block edge once.
    for (std::size_t offset = ReadBlockSize - c.bytes.size(); offset < ReadBlockSize; ++offset) {
        const std::size_t filler_lines = offset / 1024 + 1;
        std::string filler = Rep(std::string(1023, 'f') + "\n", filler_lines - 1);
        filler += std::string(offset - filler.size() - 1, 'f') + "\n";
        ASSERT_EQ(filler.size(), offset);
        EXPECT_EQ(Records(filler + c.bytes, ReadBlockSize, filler_lines), c.records)
            << c.reason << " (starting at " << offset << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AsciiCases, ::testing::ValuesIn(AsciiTable()));

TEST(AsciiConverter, AnAsciiLineIsTheSameViewAndABomIsDroppedOnlyAtTheSourceStart) {
    AsciiConverter ascii;
    const std::string plain = "plain ASCII\t line ~";
    const std::string_view same = ascii.Convert(plain, true);
    EXPECT_EQ(same.data(), plain.data());
    EXPECT_EQ(same.size(), plain.size());

    const std::string with_bom = "\xEF\xBB\xBF" "abc";
    const std::string_view dropped = ascii.Convert(with_bom, true);
    EXPECT_EQ(dropped, "abc");
    EXPECT_EQ(dropped.data(), with_bom.data() + 3) << "a dropped BOM leaves a view, not a copy";
    EXPECT_EQ(ascii.Convert(with_bom, false), "abc") << "not at the start, the BOM is an ignorable";
    EXPECT_EQ(ascii.Convert("", true), "");
    EXPECT_EQ(ascii.Convert("\xEF\xBB", true), "??") << "half a BOM is two bytes of nothing well-formed";
}

TEST(AsciiConverter, TheBufferIsReusedAndTheAnswersDoNotDependOnWhatCameBefore) {
    AsciiConverter ascii;
    const std::string long_line = Rep("\u00E9", 16000);
    const char* const buffer = ascii.Convert(long_line, false).data();
    EXPECT_EQ(ascii.Convert(long_line, false), Rep("e", 16000));
    // Characters that meet in the library's cache of answers, one after the
    // other: each still gives its own.
    std::string mixed, expected;
    for (char32_t letter = 0xC0; letter < 0x17F; ++letter) {
        if (letter == 0xD7) continue;  // the multiplication sign looks at its neighbours
        char bytes[2] = {static_cast<char>(0xC0 | letter >> 6), static_cast<char>(0x80 | (letter & 0x3F))};
        mixed.append(bytes, 2);
        expected += ascii.Convert(std::string_view(bytes, 2), false);
    }
    for (int round = 0; round < 3; ++round) {
        const std::string_view line = ascii.Convert(mixed, false);
        EXPECT_EQ(line, expected);
        EXPECT_EQ(line.data(), buffer) << "a shorter line is made in the same buffer";
    }
    EXPECT_EQ(expected.substr(0, 6), "AAAAAA");
    EXPECT_EQ(ascii.Convert("\u4E2D \u00DF", false), "? ss") << "a CJK character has no ASCII form";
}

TEST(AsciiConverter, ACharacterAnywhereInALineOfAnyLength) {
    // ASCII is taken a word of eight bytes at a time, a line's last bytes
    // differently from the others, and a character near the line's end by
    // another path: each character at each place, in lines of each length
    // up to a few words, twice (the second time from the cache).
    const std::vector<std::pair<std::string, std::string>> characters = {
        {"\u00E9", "e"}, {"\u201C", "\""}, {"\u2122", "(TM)"}, {"\U0001F600", "?"}, {"\xE2\x80", "??"}, {"\u200D", ""}};
    AsciiConverter ascii;
    for (int round = 0; round < 2; ++round) {
        for (const auto& [bytes, written] : characters) {
            for (std::size_t before = 0; before <= 20; ++before) {
                for (std::size_t after = 0; after <= 20; ++after) {
                    const std::string line = std::string(before, 'a') + bytes + std::string(after, 'b');
                    ASSERT_EQ(ascii.Convert(line, false), std::string(before, 'a') + written + std::string(after, 'b'))
                        << Shown(line);
                    const std::string twice = line + bytes;
                    ASSERT_EQ(ascii.Convert(twice, false),
                              std::string(before, 'a') + written + std::string(after, 'b') + written)
                        << Shown(twice);
                }
            }
        }
    }
}

TEST(AsciiConverter, TheLongestLineOfFourByteCharactersIsOneQuestionMarkEach) {
    AsciiConverter ascii;
    const std::string line = Rep("\U0001F600", LongestLine / 4) + "xy";
    EXPECT_EQ(ascii.Convert(line, true), Rep("?", LongestLine / 4) + "xy");
}

struct DecodeCase {
    const char* reason;
    std::string bytes;
    std::size_t length;  // 0: not well-formed
    char32_t code_point;
    std::size_t size = 0;  // the size given; 0: all the bytes
};

TEST(DecodeUtf8, Boundaries) {
    const DecodeCase cases[] = {
        {"the first two-byte code point", "\xC2\x80", 2, 0x80},
        {"the last two-byte code point", "\xDF\xBF", 2, 0x7FF},
        {"the first three-byte code point", "\xE0\xA0\x80", 3, 0x800},
        {"the last three-byte code point", "\xEF\xBF\xBF", 3, 0xFFFF},
        {"the first four-byte code point", "\xF0\x90\x80\x80", 4, 0x10000},
        {"the last code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"just below the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
        {"just above the surrogates", "\xEE\x80\x80", 3, 0xE000},
        {"bytes after a sequence are not its own", "\xC3\xA9\xC3\xA9", 2, 0xE9},
        {"an ASCII byte is itself", "A", 1, U'A'},
        {"a three-byte overlong form", "\xE0\x80\x80", 0, 0},
        {"a four-byte overlong form", "\xF0\x80\x80\x80", 0, 0},
        {"a two-byte overlong form (lead C0h)", "\xC0\xAF", 0, 0},
        {"a two-byte overlong form (lead C1h)", "\xC1\xBF", 0, 0},
        {"the first surrogate", "\xED\xA0\x80", 0, 0},
        {"the last surrogate", "\xED\xBF\xBF", 0, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"lead byte F5h", "\xF5\x80\x80\x80", 0, 0},
        {"lead byte FFh", "\xFF", 0, 0},
        {"a stray continuation byte", "\x80\x80", 0, 0},
        {"cut off by an ASCII byte", "\xE2\x80" "A", 0, 0},
        {"cut off by the next lead byte", "\xF0\x9F\xC3\xA9", 0, 0},
        {"cut off by the size given", "\xE2\x80\x9C", 0, 0, 2},
        {"cut off by the size given, four bytes", "\xF0\x9F\x91\x8D", 0, 0, 3},
    };
    for (const DecodeCase& c : cases) {
        char32_t code_point = 0xDEAD;
        const std::size_t length = DecodeUtf8(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                              c.size != 0 ? c.size : c.bytes.size(), code_point);
        EXPECT_EQ(length, c.length) << c.reason;
        if (c.length != 0) {
            EXPECT_EQ(code_point, c.code_point) << c.reason;
        }
    }
}

struct TabCase {
    const char* reason;
    int width;
    std::string line;
    std::string expanded;
    bool ascii = false;  // written as ASCII first
};

void PrintTo(const TabCase& c, std::ostream* out) { *out << c.reason; }

class TabCases : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabCases, Expand) {
    const TabCase& c = GetParam();
    AsciiConverter ascii;
    TabExpander tabs(c.width);
    const std::string_view line = c.ascii ? ascii.Convert(c.line, false) : std::string_view(c.line);
    EXPECT_EQ(Shown(tabs.Expand(line)), Shown(c.expanded)) << c.reason;
    EXPECT_EQ(Shown(tabs.Expand(line)), Shown(c.expanded)) << c.reason << " (again, in the same buffer)";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TabCases,
    ::testing::Values(
        TabCase{"a tab at column 0 is a whole width", 8, "\tx", Rep(" ", 8) + "x"},
        TabCase{"a tab mid-column goes to the next stop", 8, "ab\tc", "ab" + Rep(" ", 6) + "c"},
        TabCase{"a tab exactly on a stop goes a whole width", 8, "abcdefgh\tx", "abcdefgh" + Rep(" ", 8) + "x"},
        TabCase{"a table lines up at 8", 8, "Name\tSize\tDate", "Name    Size    Date"},
        TabCase{"tabs in a row at 4", 4, "a\tbc\t\td", "a   bc      d"},
        TabCase{"at 1 each tab is one blank", 1, "a\t\tb\t", "a  b "},
        TabCase{"at 99 a tab at column 0 is 99 blanks", 99, "\t", Rep(" ", 99)},
        TabCase{"at 99 a tab after 98 bytes is one blank", 99, Rep("x", 98) + "\ty", Rep("x", 98) + " y"},
        TabCase{"at 99 a tab on the stop at 99 goes to 198", 99, Rep("x", 99) + "\ty", Rep("x", 99) + Rep(" ", 99) + "y"},
        TabCase{"control bytes and an LF kept as data count one column each", 8, "a\x01\n\x7F\tb",
                "a\x01\n\x7F    b"},
        TabCase{"a ? that -a made counts one column", 8, "\u4E2D\tx", "?" + Rep(" ", 7) + "x", true},
        TabCase{"a ? per invalid byte counts one column each", 8, "\xE2\x80\tx", "??" + Rep(" ", 6) + "x", true},
        TabCase{"an accented letter counts one column, not two", 8, "\u00E9t\u00E9\tx", "ete" + Rep(" ", 5) + "x",
                true},
        TabCase{"an ignorable counts no column", 8, "a\u200B\tx", "a" + Rep(" ", 7) + "x", true},
        TabCase{"a ligature counts the columns of its letters", 4, "\uFB03\tx", "ffi x", true}));

TEST(TabExpander, ALineWithoutATabIsTheSameViewAndTheLongestLineFits) {
    TabExpander tabs(8);
    const std::string line = "no tab here";
    EXPECT_EQ(tabs.Expand(line).data(), line.data());
    EXPECT_EQ(tabs.Expand(""), "");

    TabExpander widest(99);
    const std::string_view expanded = widest.Expand(std::string(LongestLine, '\t'));
    EXPECT_EQ(expanded.size(), LongestLine * 99);
    EXPECT_EQ(expanded.find_first_not_of(' '), std::string_view::npos);
}

TEST(TabExpander, ExpandedBlanksAreBreakPoints) {
    const std::string line = "\t\t\t" + Rep("x", 30);
    // Read as they are, the tabs are ordinary characters and the line is
    // cut hard; expanded, the line breaks after the blanks.
    EXPECT_EQ(Records(line, ReadBlockSize), (std::vector<std::string>{"\t\t\t" + Rep("x", 28), Pad("xx")}));
    EXPECT_EQ(Records(line, ReadBlockSize, 0, 8),
              (std::vector<std::string>{Pad(Rep(" ", 23)), Pad(Rep("x", 30))}));
    EXPECT_EQ(Records("Name\tSize\tDate\tOwner\tGroup", ReadBlockSize, 0, 8),
              (std::vector<std::string>{"Name    Size    Date    Owner  ", Pad("Group")}));
    EXPECT_EQ(Records("Caf\u00E9\t\u201Cquoted\u201D\tna\u00EFve\t\u00E0 la carte", ReadBlockSize, 0, 8),
              (std::vector<std::string>{Pad("Cafe    \"quoted\"        naive"), Pad("a la carte")}));
}

struct SurveyCase {
    const char* reason;
    std::vector<std::string> lines;
    bool utf8;
};

TEST(TextSurvey, FindsUtf8Text) {
    const SurveyCase cases[] = {
        {"nothing read", {}, false},
        {"ASCII only", {"abc", "\t\x01\x7F"}, false},
        {"valid UTF-8", {"abc", "Caf\u00E9 \u201Cquoted\u201D"}, true},
        {"four-byte characters", {"\U0001F44D\U0001F3FD"}, true},
        {"a BOM is well-formed UTF-8", {"\xEF\xBB\xBFok"}, true},
        {"one invalid byte, later lines valid", {"Caf\u00E9", "x\x80y", "na\u00EFve", "\u00E9"}, false},
        {"an invalid byte first, valid lines after", {"\xFF", "\u00E9"}, false},
        {"an invalid byte after valid UTF-8 in its line", {"\u00E9\xE9"}, false},
        {"a sequence cut at a line end, ended on the next line", {"a\xE2\x80", "\x9C b"}, false},
        {"an overlong form", {"\xC0\xAF"}, false},
        {"a surrogate", {"\xED\xA0\x80"}, false},
        {"Latin-1 text", {"Caf\xE9"}, false},
    };
    for (const SurveyCase& c : cases) {
        TextSurvey survey;
        for (const std::string& line : c.lines) survey.Look(line);
        EXPECT_EQ(survey.Utf8(), c.utf8) << c.reason;
    }
}

}  // namespace
}  // namespace peldra
