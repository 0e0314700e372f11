// Text from Linux: UTF-8 written as ASCII, tabs, the hint that names the
// options a source needs, and the default names of hidden files.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/support.h"

namespace peldra::e2e {
namespace {

// A note as a Linux editor saves it: UTF-8, LF line ends, a table with
// tabs, typographic quotes and a line that has to be broken.
const std::string LinuxNote =
    "Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d na\xc3\xafve\n"
    "Name\tSize\tDate\n"
    "\xc2\xbd kg \xe2\x80\x93 the price\xe2\x80\x99s fine\xe2\x80\xa6 \xc3\x86sop \xc3\x9f\n"
    "\xef\xac\x81" "rst \xe2\x80\x94 a line long enough to be broken at a blank\n";

TEST(LinuxText, LatGivesRecordsOf31AsciiCharacters) {
    TempDir dir;
    dir.Write("notes.txt", LinuxNote);
    const RunResult result = RunPeldra(dir, {"-lat", "notes.txt"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    const std::string records = dir.Read("notes.pdx");
    EXPECT_EQ(records, Pad("Cafe \"quoted\" naive") + Pad("Name    Size    Date") +
                           Pad("1/2 kg - the price's fine...") + Pad("AEsop ss") + Pad("first - a line long enough to") +
                           Pad("be broken at a blank"));
    for (const char byte : records) EXPECT_LT(static_cast<unsigned char>(byte), 0x80u);
}

// What a man page, a coloured listing and a formula look like when saved
// from a terminal: -lat writes what the terminal shows, in printable ASCII.
TEST(LinuxText, LatWritesWhatATerminalShowsInPrintableAscii) {
    TempDir dir;
    dir.Write("ls.txt",
              "N\bNA\bAM\bME\bE\n"
              "       l\bls\bs \xe2\x80\x90 list _\bf_\bi_\bl_\be_\bs\n"
              "\x1b[1;34mdir\x1b[0m  \x1b]8;;file:///x\x1b\\x\x1b]8;;\x1b\\\tend\x07\f\n"
              "x\xc2\xb2 \xe2\x89\xa0 10\xe2\x81\xbb\xc2\xb3, 1\xc2\xbd \xcf\x80r\xc2\xb2\n");
    const RunResult result = RunPeldra(dir, {"-lat", "ls.txt"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string records = dir.Read("ls.pdx");
    EXPECT_EQ(records, Pad("NAME") + Pad("       ls - list files") + Pad("dir  x  end") +
                           Pad("x^2 <> 10^-3, 1 1/2 PI r^2"));
    std::size_t at = 0;
    for (const char byte : records) {
        const bool line_end = at % 33 >= 31;
        EXPECT_TRUE(line_end || (byte >= 0x20 && byte < 0x7F)) << "byte " << at;
        ++at;
    }
}

TEST(LinuxText, TabWidthsAndTheirBundles) {
    TempDir dir;
    dir.Write("t.txt", "a\tb\r\n\tc\r\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string records;
    };
    const Case cases[] = {
        {{"-t", "t.txt", "out"}, Pad("a       b") + Pad("        c")},
        {{"-t4", "t.txt", "out"}, Pad("a   b") + Pad("    c")},
        {{"--tabs=2", "t.txt", "out"}, Pad("a b") + Pad("  c")},
        {{"-lat1", "t.txt", "out"}, Pad("a b") + Pad(" c")},
        {{"t.txt", "out"}, Pad("a\tb") + Pad("\tc")},
    };
    for (const Case& c : cases) {
        ::unlink((dir / "out").c_str());
        const RunResult result = RunPeldra(dir, c.arguments);
        EXPECT_EQ(result.status, 0) << c.arguments[0] << result.err;
        EXPECT_EQ(dir.Read("out"), c.records) << c.arguments[0];
    }
}

TEST(LinuxText, HiddenFilesKeepTheirNames) {
    TempDir dir;
    dir.Write(".bashrc", "alias\n");
    dir.Write(".config.old", "old\n");
    EXPECT_EQ(RunPeldra(dir, {"-l", ".bashrc"}).status, 0);
    EXPECT_EQ(dir.Read(".bashrc.pdx"), Pad("alias"));
    EXPECT_EQ(RunPeldra(dir, {"-l", ".config.old"}).status, 0);
    EXPECT_EQ(dir.Read(".config.pdx"), Pad("old"));
    EXPECT_FALSE(dir.Exists(".pdx"));
}

// What a run shows on a terminal of its own that is its standard error,
// with standard output a file.
struct AtATerminal {
    int status;
    std::string screen;  // what reached the terminal
    std::string out;     // standard output
};

AtATerminal RunWithErrorOnATerminal(const TempDir& dir, const std::vector<std::string>& arguments,
                                    const std::string& input = "") {
    ChildSetUp setup;
    setup.directory = dir.Path();
    setup.err_on_terminal = true;
    setup.in = TempFile();
    if (::write(setup.in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE();
    ::lseek(setup.in, 0, SEEK_SET);
    setup.out = TempFile();
    const TerminalRun run = RunOnATerminal(arguments, setup, "");
    AtATerminal result{run.status, run.screen, Slurp(setup.out)};
    ::close(setup.out);
    ::close(setup.in);
    return result;
}

const std::string LfHint = "peldra: the source has LF line ends; peldra -l reads them as such\r\n";
const std::string Utf8Hint = "peldra: the source has UTF-8 text; peldra -a reads it as such\r\n";
const std::string BothHint = "peldra: LF line ends and UTF-8 text; peldra -la reads them as such\r\n";

TEST(Hint, EveryFormFitsEightyColumns) {
    for (const std::string& hint : {LfHint, Utf8Hint, BothHint}) EXPECT_LE(hint.size() - 2, 80u) << hint;
}

TEST(Hint, NamesWhatTheSourceHeldAtATerminal) {
    struct Case {
        const char* reason;
        std::vector<std::string> arguments;
        std::string source;
        std::string screen;  // what the terminal shows: the copy of a failure, its cause, then the hint
        int status = 0;
    };
    const std::string utf8 = "Caf\xc3\xa9\r\n";
    const std::string utf8_lf = "Caf\xc3\xa9\nna\xc3\xafve\n";
    const std::vector<Case> cases = {
        {"LF line ends", {"s.txt"}, "one\ntwo\n", LfHint},
        {"UTF-8 with CR LF", {"s.txt"}, utf8, Utf8Hint},
        {"both, in one line", {"s.txt"}, utf8_lf, BothHint},
        {"a DOS file: nothing", {"s.txt"}, "one\r\ntwo\r\n", ""},
        {"both options: nothing", {"-la", "s.txt"}, utf8_lf, ""},
        {"-l alone leaves UTF-8 to name", {"-l", "s.txt"}, utf8_lf, Utf8Hint},
        {"-a alone leaves LF to name", {"-a", "s.txt"}, utf8_lf, LfHint},
        {"a byte of code page 437 is no UTF-8", {"s.txt"}, "Caf\x82\r\n\xc3\xa9\r\n", ""},
        {"a sequence cut off by the end", {"s.txt"}, "Caf\xc3\xa9 \xe2\x80", ""},
        {"NUL inside a sequence is dropped first", {"s.txt"}, std::string("\xc3\0\xa9\r\n", 5), Utf8Hint},
        {"nothing after Ctrl-Z counts", {"s.txt"}, "ab\r\n\x1a\xc3\xa9\nx\n", ""},
        {"an LF file over the length limit fails, and says why it may have",
         {"s.txt"},
         [] {
             std::string text;
             while (text.size() < 40000) text += "a line of text\n";
             return text;
         }(),
         // The copy's CR LF, through the terminal's own LF to CR LF.
         "\r\r\nError !!!\r\r\npeldra: line 1 of 's.txt' is longer than 32766 bytes\r\n" + LfHint,
         1},
        {"a UTF-8 LF file over the length limit names -a too, from the bytes read",
         {"s.txt"},
         [] {
             std::string text;
             while (text.size() < 40000) text += "Caf\xc3\xa9 na\xc3\xafve \xe2\x80\x94 text\n";
             return text;
         }(),
         "\r\r\nError !!!\r\r\npeldra: line 1 of 's.txt' is longer than 32766 bytes\r\n" + BothHint,
         1},
        {"a sequence the limit cuts in two still counts as UTF-8",
         {"s.txt"},
         std::string(32763, 'x') + "\xc3\xa9\xe2\x80\x94\r\n",
         "\r\r\nError !!!\r\r\npeldra: line 1 of 's.txt' is longer than 32766 bytes\r\n" + Utf8Hint,
         1},
        {"code page 437 over the length limit names only -l",
         {"s.txt"},
         std::string(20000, 'x') + "\n\x82" + std::string(20000, 'y'),
         "\r\r\nError !!!\r\r\npeldra: line 1 of 's.txt' is longer than 32766 bytes\r\n" + LfHint,
         1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("s.txt", c.source);
        const AtATerminal run = RunWithErrorOnATerminal(dir, c.arguments);
        EXPECT_EQ(run.status, c.status) << c.reason;
        EXPECT_EQ(run.screen, c.screen) << c.reason;
        EXPECT_EQ(run.out.find("peldra:"), std::string::npos) << c.reason << ": never on standard output";
    }
}

TEST(Hint, NoneWhenNothingWasFormatted) {
    TempDir dir;
    dir.Write("s.txt", "one\ntwo\n");
    dir.Write("s.pdx", "old");
    // n at the question, and input that ends there.
    for (const std::string input : {"n", ""}) {
        const AtATerminal run = RunWithErrorOnATerminal(dir, {"s.txt"}, input);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.screen.find("peldra:"), std::string::npos) << run.screen;
        EXPECT_EQ(dir.Read("s.pdx"), "old");
    }
}

TEST(Hint, NeverWhereStandardErrorIsNoTerminal) {
    TempDir dir;
    dir.Write("s.txt", "Caf\xc3\xa9\nna\xc3\xafve\n");
    const RunResult result = RunPeldra(dir, {"s.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, Banner() + AddingLine("S.PDX"));
}

TEST_F(TmuxPane, TheHintStandsOnARowOfItsOwnAfterTheConsole) {
    dir.Write("s.txt", "one\ntwo\n");
    Start({"s.txt"}, "", " 2>&3");
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Status(), 0);
    const std::vector<std::string> rows = Screen();
    EXPECT_EQ(rows[5], "Adding S.PDX");
    EXPECT_EQ(rows[6], "peldra: the source has LF line ends; peldra -l reads them as such");
    EXPECT_EQ(rows[7], "");
    const Cursor cursor = CursorNow();
    EXPECT_EQ(cursor.row, 7);
    EXPECT_EQ(cursor.column, 1);
    ExpectRestored();
}

}  // namespace
}  // namespace peldra::e2e
