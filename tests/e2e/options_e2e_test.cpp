// Options, LF line ends, and pipes at either end of a run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/e2e/support.h"

namespace peldra::e2e {
namespace {

const std::string UsageLine = "Usage: peldra [-afqlt[N]] SOURCE [DESTINATION]\n";
// What follows every usage error's own line.
const std::string TryLine = "Try 'peldra --help' for more information.\n";
const std::string TabWidthLine = "peldra: -t wants a tab width from 1 to 99\n";

TEST(Options, HelpVersionAndUsageErrorsShowNoBannerAndTouchNothing) {
    struct Case {
        const char* reason;
        std::vector<std::string> arguments;
        int status;
        std::string out_starts;  // the start of standard output
        std::string err;
    };
    const std::vector<Case> cases = {
        {"--help", {"--help"}, 0, UsageLine, ""},
        {"-h", {"-h"}, 0, UsageLine, ""},
        {"a long option shortened while unique", {"--he"}, 0, UsageLine, ""},
        {"help among names, after them too", {"a.txt", "out", "-h"}, 0, UsageLine, ""},
        {"help before three names is help", {"-h", "a.txt", "b.txt", "c.txt"}, 0, UsageLine, ""},
        {"--version", {"--version"}, 0, "peldra 1.00\n", ""},
        {"--version shortened", {"--v"}, 0, "peldra 1.00\n", ""},
        {"the first of help and version wins", {"--version", "--help"}, 0, "peldra 1.00\n", ""},
        {"an unknown long option", {"a.txt", "--frob"}, 2, "", "peldra: unrecognized option '--frob'\n" + TryLine},
        {"an unknown long option with a value, as typed", {"--frob=1", "a.txt"}, 2, "",
         "peldra: unrecognized option '--frob=1'\n" + TryLine},
        {"an unknown short option", {"-x", "a.txt"}, 2, "", "peldra: invalid option -- 'x'\n" + TryLine},
        {"an unknown letter after a known one", {"-lz", "a.txt"}, 2, "", "peldra: invalid option -- 'z'\n" + TryLine},
        {"the first error is the one named", {"-z", "--frob"}, 2, "", "peldra: invalid option -- 'z'\n" + TryLine},
        {"an argument to an option that takes none", {"--lf=yes", "a.txt"}, 2, "",
         "peldra: option '--lf' doesn't allow an argument\n" + TryLine},
        {"an argument to --ascii", {"--ascii=yes", "a.txt"}, 2, "",
         "peldra: option '--ascii' doesn't allow an argument\n" + TryLine},
        {"a shortened option is named in full", {"--as=", "a.txt"}, 2, "",
         "peldra: option '--ascii' doesn't allow an argument\n" + TryLine},
        {"an argument to --help", {"--help=me"}, 2, "", "peldra: option '--help' doesn't allow an argument\n" + TryLine},
        {"an empty name begins every option", {"--=x", "a.txt"}, 2, "",
         "peldra: option '--=x' is ambiguous; possibilities: '--help' '--lf' '--ascii' '--tabs' '--force' '--quiet' "
         "'--version'\n" +
             TryLine},
        {"a control byte is not sent to the terminal", {"--\x1b[2J"}, 2, "",
         "peldra: unrecognized option '--?[2J'\n" + TryLine},
        {"a control letter neither", {"-\x07"}, 2, "", "peldra: invalid option -- '?'\n" + TryLine},
        {"a tab width of 0", {"-t0", "a.txt"}, 2, "", TabWidthLine + TryLine},
        {"a tab width above 99", {"--tabs=100", "a.txt"}, 2, "", TabWidthLine + TryLine},
        {"a tab width that is no number", {"-lt4x", "a.txt"}, 2, "", TabWidthLine + TryLine},
        {"an empty tab width", {"--tabs=", "a.txt"}, 2, "", TabWidthLine + TryLine},
        {"-t ends a bundle, and the line says so", {"-tl", "a.txt"}, 2, "",
         "peldra: -t takes a width, so it ends a bundle: -lt or -l -t4\n" + TryLine},
        {"an empty name", {"a.txt", ""}, 2, "", "peldra: an empty name\n" + TryLine},
        {"three names", {"a.txt", "b.txt", "c.txt"}, 2, "",
         "peldra: 3 names given; quote a destination that holds blanks\n" + TryLine},
        {"four names, options among them", {"-l", "a.txt", "out", "-a", "x", "y"}, 2, "",
         "peldra: 4 names given; quote a destination that holds blanks\n" + TryLine},
        {"names after -- count too", {"a.txt", "--", "-b", "-"}, 2, "",
         "peldra: 3 names given; quote a destination that holds blanks\n" + TryLine},
        {"an option error before three names is the one named", {"a.txt", "b.txt", "c.txt", "-x"}, 2, "",
         "peldra: invalid option -- 'x'\n" + TryLine},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("a.txt", "a\r\n");
        dir.Write("b.txt", "b\r\n");
        const RunResult result = RunPeldra(dir, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.reason;
        if (c.out_starts.empty()) {
            EXPECT_EQ(result.out, "") << c.reason;
        } else {
            EXPECT_EQ(result.out.substr(0, c.out_starts.size()), c.out_starts) << c.reason;
        }
        EXPECT_EQ(result.err, c.err) << c.reason;
        EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{".", "..", "a.txt", "b.txt"}))
            << c.reason << ": nothing is written";
        EXPECT_EQ(dir.Read("b.txt"), "b\r\n") << c.reason;
    }
}

TEST(Options, HelpTextNamesEveryOption) {
    TempDir dir;
    const std::string help = RunPeldra(dir, {"--help"}).out;
    for (const char* option : {"-a, --ascii", "-l, --lf", "-t[N], --tabs[=N]", "-f, --force", "-q, --quiet",
                               "-h, --help", "--version", "-t 4",
                               "peldra -lat notes.txt", "a lone LF is data"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(help.find('\r'), std::string::npos) << "plain LF line ends, as on any Unix tool";
}

TEST(Options, LfReadsLinuxTextFilesAndStandsAnywhereBeforeTheDoubleDash) {
    TempDir dir;
    const std::string source = "first\nsecond\r\nthird\rfourth\n\rlast";
    const std::string lines = Pad("first") + Pad("second") + Pad("third") + Pad("fourth") + Pad("") + Pad("last");
    dir.Write("notes.txt", source);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--lf", "notes.txt"}, {"notes.txt", "-l"}, {"-l", "--", "notes.txt"}}) {
        ::unlink((dir / "notes.pdx").c_str());
        const RunResult result = RunPeldra(dir, arguments);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out, Banner() + AddingLine("NOTES.PDX")) << arguments[0];
        EXPECT_EQ(dir.Read("notes.pdx"), lines) << arguments[0];
    }
    // Without it, LF is data as ever.
    ::unlink((dir / "notes.pdx").c_str());
    EXPECT_EQ(RunPeldra(dir, {"notes.txt"}).status, 0);
    EXPECT_EQ(dir.Read("notes.pdx"), Pad("first\nsecond") + Pad("third") + Pad("fourth\n\rlast"));
}

// A word of digits after -t is its width, never a name: the command that
// once took 4 for the source and asked to overwrite stdio.h now writes
// stdio.pdx, and the file named 4 is left alone.
TEST(Options, AWidthOfItsOwnIsNoName) {
    TempDir dir;
    dir.Write("stdio.h", "\tint x;\n");
    dir.Write("4", "four\r\n");
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-la", "--tabs", "4", "stdio.h"},
                                                      {"-la", "-t", "4", "stdio.h"}, {"-lat", "4", "stdio.h"}}) {
        SCOPED_TRACE(arguments[1]);
        ::unlink((dir / "stdio.pdx").c_str());
        const RunResult result = RunPeldra(dir, arguments);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.out, Banner() + AddingLine("STDIO.PDX"));
        EXPECT_EQ(dir.Read("stdio.pdx"), Pad("    int x;"));
        EXPECT_EQ(dir.Read("4"), "four\r\n") << "the file named 4 is untouched";
    }
    // The file named 4 by a name that is no width.
    const RunResult named = RunPeldra(dir, {"-t", "./4", "four.pdx"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(dir.Read("four.pdx"), Pad("four"));
}

// -f overwrites without asking; what would be refused is still refused.
// -q shows neither the banner nor the "Adding" line, and a failure still
// has its message and its cause.
TEST(Options, ForceAsksNothingAndQuietShowsOnlyFailures) {
    TempDir dir;
    dir.Write("notes.txt", "new\r\n");
    dir.Write("notes.pdx", "old\r\n");
    const RunResult forced = RunPeldra(dir, {"-f", "notes.txt"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out, Banner() + AddingLine("NOTES.PDX")) << "no question";
    EXPECT_EQ(dir.Read("notes.pdx"), Pad("new"));

    const RunResult itself = RunPeldra(dir, {"-f", "notes.txt", "./notes.txt"});
    EXPECT_TRUE(EndedWith(itself, "Error !!!")) << itself.out;
    EXPECT_EQ(dir.Read("notes.txt"), "new\r\n") << "the source itself is still refused";

    const RunResult quiet = RunPeldra(dir, {"-qf", "notes.txt", "quiet.pdx"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(dir.Read("quiet.pdx"), Pad("new"));

    const RunResult missing = RunPeldra(dir, {"--quiet", "missing.txt", "m.pdx"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "\r\nFile not found !!!\r\n") << "the message alone";
    EXPECT_NE(missing.err.find("peldra: cannot open 'missing.txt'"), std::string::npos) << missing.err;
}

TEST(Options, NamesThatLookLikeOptions) {
    TempDir dir;
    dir.Write("-notes.txt", "dash\r\n");
    // After "--" a name may start with '-', and "--" itself is no name.
    const RunResult after = RunPeldra(dir, {"--", "-notes.txt", "--lf"});
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_EQ(dir.Read("--lf"), Pad("dash"));
    EXPECT_EQ(RunPeldra(dir, {"./-notes.txt", "out"}).status, 0);
    EXPECT_EQ(dir.Read("out"), Pad("dash"));
    // "./-" is a file called "-", as source and as destination.
    dir.Write("-", "a file\r\n");
    const RunResult file = RunPeldra(dir, {"./-", "./-.out"});
    EXPECT_EQ(file.out, Banner() + AddingLine("./-.OUT"));
    EXPECT_EQ(dir.Read("-.out"), Pad("a file"));
    EXPECT_EQ(RunPeldra(dir, {"-notes.txt", "./-"}).status, 2) << "-n is an option";
    const RunResult to_file = RunPeldra(dir, {"--", "-notes.txt", "./-"}, Answering("y"));
    EXPECT_EQ(to_file.out, Banner() + Question("./-") + AddingLine("./-"));
    EXPECT_EQ(dir.Read("-"), Pad("dash"));
}

// A child that writes `bytes` into the FIFO at `path` in pieces of `piece`.
pid_t FeedFifo(const std::string& path, const std::string& bytes, std::size_t piece) {
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int out = ::open(path.c_str(), O_WRONLY);
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::size_t size = std::min(piece, bytes.size() - at);
            if (::write(out, bytes.data() + at, size) != static_cast<ssize_t>(size)) ::_exit(1);
        }
        ::_exit(0);
    }
    return writer;
}

TEST(Pipes, ASourceThroughAPipeReadsLikeAFileWith1AhAsData) {
    TempDir dir;
    std::string source, expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "line " + std::to_string(i) + (i % 1000 == 7 ? "\x1A" : "");
        source += line + "\r\n";
        expected += Pad(line);
    }
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
    // Pieces of an odd size put line ends across the edges of what each
    // read delivers.
    const pid_t writer = FeedFifo(dir / "fifo", source, 4099);
    const RunResult result = RunPeldra(dir, {"fifo", "out"});
    int status = -1;
    ::waitpid(writer, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(dir.Read("out"), expected);
}

TEST(Pipes, ADestinationWhoseReaderHasGoneIsADeviceError) {
    TempDir dir;
    std::string source;
    for (int i = 0; i < 10000; ++i) source += "record\r\n";  // far more than a pipe holds
    dir.Write("a.txt", source);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
    // A reader that takes one byte and goes away.
    const pid_t reader = ::fork();
    if (reader == 0) {
        const int in = ::open((dir / "fifo").c_str(), O_RDONLY);
        char byte;
        ::_exit(::read(in, &byte, 1) == 1 ? 0 : 1);
    }
    const RunResult result = RunPeldra(dir, {"a.txt", "fifo"});
    int status = -1;
    ::waitpid(reader, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result.out, Banner() + AddingLine("FIFO") + "\r\nError !!!\r\n") << "a FIFO needs no question";
    EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace peldra::e2e
