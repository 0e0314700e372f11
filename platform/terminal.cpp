#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <span>

#include "platform/retry.h"

namespace peldra::platform {

namespace {

// The escape sequences of the cursor, editing and function keys, after
// ESC: the introducer ("[" CSI, "O" SS3, "[[" the Linux console's F1 to
// F5), the first number (0: none, or 1 followed by modifiers) and the final
// byte. Modifiers after the first number do not change the key.
struct KeySequence {
    std::string_view introducer;
    int number;
    char final;
    unsigned char scan;
};

constexpr KeySequence KeySequences[] = {
    {"[", 0, 'A', 0x48}, {"[", 0, 'B', 0x50}, {"[", 0, 'C', 0x4D}, {"[", 0, 'D', 0x4B},
    {"[", 0, 'H', 0x47}, {"[", 0, 'F', 0x4F},
    {"O", 0, 'A', 0x48}, {"O", 0, 'B', 0x50}, {"O", 0, 'C', 0x4D}, {"O", 0, 'D', 0x4B},
    {"O", 0, 'H', 0x47}, {"O", 0, 'F', 0x4F},
    {"[", 1, '~', 0x47}, {"[", 7, '~', 0x47}, {"[", 4, '~', 0x4F}, {"[", 8, '~', 0x4F},
    {"[", 2, '~', 0x52}, {"[", 3, '~', 0x53}, {"[", 5, '~', 0x49}, {"[", 6, '~', 0x51},
    {"O", 0, 'P', 0x3B}, {"O", 0, 'Q', 0x3C}, {"O", 0, 'R', 0x3D}, {"O", 0, 'S', 0x3E},
    {"[", 0, 'P', 0x3B}, {"[", 0, 'Q', 0x3C}, {"[", 0, 'R', 0x3D}, {"[", 0, 'S', 0x3E},
    {"[", 11, '~', 0x3B}, {"[", 12, '~', 0x3C}, {"[", 13, '~', 0x3D}, {"[", 14, '~', 0x3E},
    {"[", 15, '~', 0x3F}, {"[", 17, '~', 0x40}, {"[", 18, '~', 0x41}, {"[", 19, '~', 0x42},
    {"[", 20, '~', 0x43}, {"[", 21, '~', 0x44},
    {"[[", 0, 'A', 0x3B}, {"[[", 0, 'B', 0x3C}, {"[[", 0, 'C', 0x3D}, {"[[", 0, 'D', 0x3E},
    {"[[", 0, 'E', 0x3F},
};

// Code page 437 as Unicode; 00h shows as a blank.
constexpr std::array<char16_t, 256> Cp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 20h to 7Eh: ASCII; 7Fh: the house.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C,
    0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039,
    0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046,
    0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060,
    0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D,
    0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A,
    0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

static_assert(Cp437[0x7F] == 0x2302 && Cp437[0x80] == 0x00C7 && Cp437[0xFE] == 0x25A0 && Cp437[0xFF] == 0x00A0);

constexpr char Escape = '\x1b';

int Milliseconds(const timespec& from, const timespec& to) {
    return static_cast<int>((to.tv_sec - from.tv_sec) * 1000 + (to.tv_nsec - from.tv_nsec) / 1000000);
}

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

// Finds a cursor position report "ESC [ row ; column R" in `bytes`; takes
// it out and returns it.
CursorPosition TakeReport(std::string& bytes) {
    for (std::size_t start = bytes.find(Escape); start != std::string::npos; start = bytes.find(Escape, start + 1)) {
        std::size_t i = start + 1;
        if (i >= bytes.size() || bytes[i] != '[') continue;
        int numbers[2] = {0, 0};
        int which = 0;
        bool digits = false;
        for (++i; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c >= '0' && c <= '9' && numbers[which] < 10000) {
                numbers[which] = numbers[which] * 10 + (c - '0');
                digits = true;
            } else if (c == ';' && which == 0 && digits) {
                which = 1;
                digits = false;
            } else {
                break;
            }
        }
        if (i < bytes.size() && bytes[i] == 'R' && which == 1 && digits) {
            bytes.erase(start, i + 1 - start);
            return {numbers[0], numbers[1]};
        }
    }
    return {};
}


struct CodeRange {
    char32_t first, last;
};

// Characters that take no cell: combining marks, format characters
// (bidirectional marks, joiners), variation selectors, Hangul vowels and
// finals, tags.
constexpr CodeRange ZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0600, 0x0605}, {0x0610, 0x061A}, {0x061C, 0x061C},
    {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DD}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8},
    {0x06EA, 0x06ED}, {0x070F, 0x070F}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0},
    {0x07EB, 0x07F3}, {0x0816, 0x082D}, {0x0859, 0x085B}, {0x08D3, 0x0902}, {0x093A, 0x093A},
    {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0962, 0x0963},
    {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD}, {0x09E2, 0x09E3},
    {0x0A01, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A51}, {0x0A70, 0x0A71}, {0x0A75, 0x0A75},
    {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC8}, {0x0ACD, 0x0ACD}, {0x0AE2, 0x0AE3},
    {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B44}, {0x0B4D, 0x0B4D},
    {0x0B56, 0x0B56}, {0x0B62, 0x0B63}, {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD},
    {0x0C00, 0x0C00}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C56}, {0x0C62, 0x0C63}, {0x0CBC, 0x0CBC},
    {0x0CCC, 0x0CCD}, {0x0CE2, 0x0CE3}, {0x0D00, 0x0D01}, {0x0D41, 0x0D44}, {0x0D4D, 0x0D4D},
    {0x0D62, 0x0D63}, {0x0DCA, 0x0DCA}, {0x0DD2, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19},
    {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84},
    {0x0F86, 0x0F87}, {0x0F8D, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030}, {0x1032, 0x1037},
    {0x1039, 0x103A}, {0x103D, 0x103E}, {0x1058, 0x1059}, {0x105E, 0x1060}, {0x1071, 0x1074},
    {0x1082, 0x1082}, {0x1085, 0x1086}, {0x108D, 0x108D}, {0x109D, 0x109D}, {0x1160, 0x11FF},
    {0x135D, 0x135F}, {0x1712, 0x1714}, {0x1732, 0x1734}, {0x1752, 0x1753}, {0x1772, 0x1773},
    {0x17B4, 0x17B5}, {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x17DD, 0x17DD},
    {0x180B, 0x180E}, {0x18A9, 0x18A9}, {0x1920, 0x1922}, {0x1927, 0x1928}, {0x1932, 0x1932},
    {0x1939, 0x193B}, {0x1A17, 0x1A18}, {0x1A1B, 0x1A1B}, {0x1A56, 0x1A56}, {0x1A58, 0x1A60},
    {0x1A62, 0x1A62}, {0x1A65, 0x1A6C}, {0x1A73, 0x1A7F}, {0x1AB0, 0x1AFF}, {0x1B00, 0x1B03},
    {0x1B34, 0x1B34}, {0x1B36, 0x1B3A}, {0x1B3C, 0x1B3C}, {0x1B42, 0x1B42}, {0x1B6B, 0x1B73},
    {0x1B80, 0x1B81}, {0x1BA2, 0x1BA5}, {0x1BA8, 0x1BA9}, {0x1BAB, 0x1BAD}, {0x1BE6, 0x1BE6},
    {0x1BE8, 0x1BE9}, {0x1BED, 0x1BED}, {0x1BEF, 0x1BF1}, {0x1C2C, 0x1C33}, {0x1C36, 0x1C37},
    {0x1CD0, 0x1CD2}, {0x1CD4, 0x1CE0}, {0x1CE2, 0x1CE8}, {0x1CED, 0x1CED}, {0x1CF4, 0x1CF4},
    {0x1CF8, 0x1CF9}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F},
    {0x20D0, 0x20F0}, {0x2CEF, 0x2CF1}, {0x2D7F, 0x2D7F}, {0x2DE0, 0x2DFF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xA66F, 0xA672}, {0xA674, 0xA67D}, {0xA69E, 0xA69F}, {0xA6F0, 0xA6F1},
    {0xA802, 0xA802}, {0xA806, 0xA806}, {0xA80B, 0xA80B}, {0xA825, 0xA826}, {0xA8C4, 0xA8C5},
    {0xA8E0, 0xA8F1}, {0xA8FF, 0xA8FF}, {0xA926, 0xA92D}, {0xA947, 0xA951}, {0xA980, 0xA982},
    {0xA9B3, 0xA9B3}, {0xA9B6, 0xA9B9}, {0xA9BC, 0xA9BD}, {0xA9E5, 0xA9E5}, {0xAA29, 0xAA2E},
    {0xAA31, 0xAA32}, {0xAA35, 0xAA36}, {0xAA43, 0xAA43}, {0xAA4C, 0xAA4C}, {0xAA7C, 0xAA7C},
    {0xAAB0, 0xAAB0}, {0xAAB2, 0xAAB4}, {0xAAB7, 0xAAB8}, {0xAABE, 0xAABF}, {0xAAC1, 0xAAC1},
    {0xAAEC, 0xAAED}, {0xAAF6, 0xAAF6}, {0xABE5, 0xABE5}, {0xABE8, 0xABE8}, {0xABED, 0xABED},
    {0xD7B0, 0xD7FF}, {0xFB1E, 0xFB1E}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0x101FD, 0x101FD}, {0x102E0, 0x102E0}, {0x10376, 0x1037A}, {0x10A01, 0x10A0F},
    {0x10A38, 0x10A3F}, {0x10AE5, 0x10AE6}, {0x10D24, 0x10D27}, {0x10F46, 0x10F50}, {0x11001, 0x11001},
    {0x11038, 0x11046}, {0x1107F, 0x11081}, {0x110B3, 0x110B6}, {0x110B9, 0x110BA}, {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x11100, 0x11102}, {0x11127, 0x1112B}, {0x1112D, 0x11134}, {0x1D167, 0x1D169},
    {0x1D173, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1E000, 0x1E02A}, {0x1E8D0, 0x1E8D6},
    {0x1E944, 0x1E94A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

// Characters that take two cells: East Asian wide and full-width forms,
// and emoji shown as pictures.
constexpr CodeRange DoubleWidth[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

bool InRanges(std::span<const CodeRange> ranges, char32_t code) {
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), code,
                                        [](char32_t value, const CodeRange& range) { return value < range.first; });
    return after != ranges.begin() && code <= (after - 1)->last;
}

// "UTF-8", "utf8", "en_US.UTF-8" and the like.
bool NamesUtf8(std::string_view name) {
    std::string plain;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        plain += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return plain.find("utf8") != std::string::npos;
}

bool IsControllingTerminal(int fd) { return ::isatty(fd) == 1 && ::tcgetpgrp(fd) != -1; }

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int OpenControllingTerminal() { return ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC); }

bool SameTerminal(int fd, int other) {
    struct stat a {}, b {};
    if (::fstat(fd, &a) != 0 || ::fstat(other, &b) != 0) return false;
    if (!S_ISCHR(a.st_mode) || !S_ISCHR(b.st_mode)) return false;
    if (a.st_rdev == b.st_rdev) return true;
    // What /dev/tty opens is the controlling terminal under another device
    // number: the same terminal as a descriptor that is the controlling
    // terminal too.
    const dev_t any_controlling = makedev(5, 0);
    if (a.st_rdev == any_controlling) return IsControllingTerminal(other);
    if (b.st_rdev == any_controlling) return IsControllingTerminal(fd);
    return false;
}

ScreenSize TerminalSize(int fd) {
    winsize size{};
    ScreenSize result;
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        result.width = size.ws_col;
        result.height = size.ws_row;
    }
    return result;
}

void SetTerminalUse(int fd, TerminalUse use) noexcept {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return;
    const auto off = [](tcflag_t& flags, tcflag_t which) { flags &= ~which; };
    int when = TCSANOW;
    switch (use) {
    case TerminalUse::Keyboard:
        // Only the quit key still signals: Ctrl-C and Ctrl-Z are keys.
        settings.c_lflag |= ISIG;
        off(settings.c_lflag, IEXTEN);
        settings.c_cc[VINTR] = _POSIX_VDISABLE;
        settings.c_cc[VSUSP] = _POSIX_VDISABLE;
        // Enter stays CR; Ctrl-S and Ctrl-Q are keys, not flow control; a
        // line break reads as a NUL byte instead of raising SIGINT.
        off(settings.c_iflag, ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT);
        [[fallthrough]];
    case TerminalUse::Screen:
        off(settings.c_lflag, ICANON | ECHO | ECHONL);
        break;
    case TerminalUse::DataIn:
        off(settings.c_iflag, IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        off(settings.c_lflag, ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        when = TCSADRAIN;
        break;
    case TerminalUse::DataOut:
        off(settings.c_oflag, OPOST);
        when = TCSADRAIN;
        break;
    }
    if (use != TerminalUse::DataOut) {
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
    }
    RetryOnEintr([&] { return ::tcsetattr(fd, when, &settings); });
}

TerminalHandle TakeTerminal(int fd, TerminalUse use, TerminalHandle again) noexcept {
    const TerminalHandle handle = SaveTerminal(fd, again);
    if (handle >= 0) SetTerminalUse(fd, use);
    return handle;
}

int EndOfDataKey(int fd) noexcept {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0 || settings.c_cc[VEOF] == _POSIX_VDISABLE) return -1;
    return settings.c_cc[VEOF];
}

bool OpenForReading(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

CursorPosition QueryCursor(int out, int in, std::string& typed, int timeout_ms) {
    WriteAll(out, "\x1b[6n");
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    std::string bytes;
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const int left = timeout_ms - Milliseconds(start, now);
        if (left <= 0 || !WaitForInput(in, left)) break;
        if (ReadWaiting(in, bytes) != ReadResult::Read) break;
        const CursorPosition position = TakeReport(bytes);
        if (position.row > 0) {
            typed += bytes;
            return position;
        }
    }
    typed += bytes;
    return {};
}

bool WaitForInput(int fd, int timeout_ms) {
    pollfd wanted{fd, POLLIN, 0};
    // A failure counts as bytes: the read tells what is wrong.
    return RetryOnEintr([&] { return ::poll(&wanted, 1, timeout_ms); }) != 0;
}

bool WaitForInputOrSignal(int fd) {
    pollfd wanted{fd, POLLIN, 0};
    return ::poll(&wanted, 1, -1) > 0;
}

ReadResult ReadWaiting(int fd, std::string& bytes) {
    if (!WaitForInput(fd, 0)) return ReadResult::Nothing;
    char buffer[256];
    const ssize_t got = RetryOnEintr([&] { return ::read(fd, buffer, sizeof buffer); });
    if (got > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
        return ReadResult::Read;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::Nothing;
    return ReadResult::End;
}

ReadResult ReadOneByte(int fd, char& byte) {
    return RetryOnEintr([&] { return ::read(fd, &byte, 1); }) == 1 ? ReadResult::Read : ReadResult::End;
}

void WriteAll(int fd, std::string_view bytes) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = RetryOnEintr([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

namespace {

// The PC scan code of Alt and a letter, 0 for any other byte.
int AltScanCode(unsigned char byte) {
    static constexpr std::string_view Rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr int RowStart[] = {0x10, 0x1E, 0x2C};
    const char lower = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    for (int row = 0; row < 3; ++row) {
        const std::size_t at = Rows[row].find(lower);
        if (at != std::string_view::npos) return RowStart[row] + static_cast<int>(at);
    }
    return 0;
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes, bool complete) {
    const auto byte = static_cast<unsigned char>(bytes[0]);
    if (byte == 0x7F) return {1, std::string(1, '\x08')};
    // A NUL is what a line break reads as: the break key.
    if (byte == 0x00) return {1, std::string(2, '\0')};
    if (byte != 0x1B) return {1, std::string(1, bytes[0])};
    const DecodedKey lone_escape{1, std::string(1, Escape)};
    if (bytes.size() == 1) return complete ? lone_escape : DecodedKey{};

    std::string_view introducer;
    std::size_t i = 1;
    if (bytes[1] == 'O') {
        introducer = "O";
        i = 2;
    } else if (bytes[1] == '[') {
        introducer = "[";
        i = 2;
        if (i < bytes.size() && bytes[i] == '[') {
            introducer = "[[";
            i = 3;
        }
    } else if (static_cast<unsigned char>(bytes[1]) >= 0x20 && static_cast<unsigned char>(bytes[1]) < 0x7F) {
        // ESC and a character in one go is that key with Alt: an extended
        // key, never the character itself.
        const int scan = AltScanCode(static_cast<unsigned char>(bytes[1]));
        return {2, scan ? std::string{'\0', static_cast<char>(scan)} : std::string()};
    } else {
        return lone_escape;  // ESC before a control key
    }

    // Parameters (digits and ';'), then the final byte.
    int number = 0;
    bool first = true;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            if (first && number < 1000) number = number * 10 + (c - '0');
        } else if (c == ';' || c == ':' || c == '<' || c == '=' || c == '>' || c == '?') {
            first = false;
        } else if (c >= 0x20 && c <= 0x2F) {
            first = false;  // intermediate bytes
        } else {
            break;
        }
    }
    if (i >= bytes.size()) return complete ? lone_escape : DecodedKey{};
    if (introducer == "O") number = 0;  // SS3 carries at most a modifier
    const char final = bytes[i];
    const std::size_t length = i + 1;
    if (static_cast<unsigned char>(final) < 0x40 || static_cast<unsigned char>(final) > 0x7E) {
        // Not a sequence after all: ESC is a key of its own.
        return lone_escape;
    }
    for (const KeySequence& sequence : KeySequences) {
        if (sequence.introducer != introducer || sequence.final != final) continue;
        if (sequence.number == number || (sequence.number == 0 && number == 1)) {
            return {length, std::string{'\0', static_cast<char>(sequence.scan)}};
        }
    }
    return {length, std::string()};
}

void AppendCodePoint(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool Utf8Locale() {
    bool utf8 = false;
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string kept = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = ::nl_langinfo(CODESET);
        utf8 = codeset != nullptr && NamesUtf8(codeset);
        std::setlocale(LC_CTYPE, kept.c_str());
        if (utf8) return true;
    }
    // A static C library may know no locale but C: the name tells.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return NamesUtf8(value);
    }
    return utf8;
}

bool CapableTerminal() {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

int CharacterWidth(char32_t code) {
    if (code == 0) return 0;
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return 0;
    if (code < 0x300) return 1;
    if (InRanges(ZeroWidth, code)) return 0;
    if (InRanges(DoubleWidth, code)) return 2;
    return 1;
}

ShownCharacter NextShown(std::string_view text, bool utf8) {
    const auto first = static_cast<unsigned char>(text[0]);
    const ShownCharacter glyph{Cp437[first], 1, 1};
    if (!utf8 || first < 0xC2 || first > 0xF4) return glyph;
    const std::size_t length = first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
    if (text.size() < length) return glyph;
    char32_t code = first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return glyph;
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and what lies past U+10FFFF are no
    // characters.
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return glyph;
    const int width = CharacterWidth(code);
    if (width < 1) return glyph;
    return {code, width, length};
}

std::string ControlsAsQuestionMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto first = static_cast<unsigned char>(text[at]);
        // A UTF-8 character, where the bytes form one.
        std::size_t length = 1;
        char32_t code = first;
        if (first >= 0xC2 && first <= 0xF4) {
            const std::size_t want = first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
            char32_t value = first & (0x7F >> want);
            bool valid = at + want <= text.size();
            for (std::size_t i = 1; valid && i < want; ++i) {
                const auto next = static_cast<unsigned char>(text[at + i]);
                valid = (next & 0xC0) == 0x80;
                value = (value << 6) | (next & 0x3F);
            }
            const char32_t least = want == 2 ? 0x80 : want == 3 ? 0x800 : 0x10000;
            if (valid && value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                length = want;
                code = value;
            }
        }
        const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
        const bool bidirectional = code == 0x061C || code == 0x200E || code == 0x200F ||
                                   (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
        if (control || bidirectional)
            out += '?';
        else
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

long ShownWidth(std::string_view text, bool utf8) {
    long cells = 0;
    while (!text.empty()) {
        const ShownCharacter shown = NextShown(text, utf8);
        cells += shown.width;
        text.remove_prefix(shown.length);
    }
    return cells;
}

void AppendCursorTo(std::string& out, int row, int column) {
    out += "\x1b[";
    AppendNumber(out, row);
    out += ';';
    AppendNumber(out, column);
    out += 'H';
}

void AppendScrollRegion(std::string& out, int top, int bottom) {
    out += "\x1b[";
    AppendNumber(out, top);
    out += ';';
    AppendNumber(out, bottom);
    out += 'r';
}

}  // namespace peldra::platform
