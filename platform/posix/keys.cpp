#include "platform/posix/keys.h"

#include "platform/common.h"

namespace peldra::platform {

namespace {

constexpr char Escape = '\x1b';

// The escape sequences of the cursor, editing and function keys, after
// ESC: the introducer ("[" CSI, "O" SS3, "[[" the Linux console's F1 to
// F5), the first number (0: none, or 1 followed by modifiers) and the final
// byte. Modifiers after the first number do not change the key.
struct KeySequence {
    std::string_view Introducer;
    int Number;
    char Final;
    unsigned char Scan;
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

// The PC scan code of Alt and a letter, 0 for any other byte.
int AltScanCode(unsigned char byte) {
    static constexpr std::string_view Rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static constexpr int RowStart[] = {0x10, 0x1E, 0x2C};
    const char letter = UpperAscii(static_cast<char>(byte));
    for (int row = 0; row < 3; ++row) {
        const std::size_t at = Rows[row].find(letter);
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
        if (sequence.Introducer != introducer || sequence.Final != final) continue;
        if (sequence.Number == number || (sequence.Number == 0 && number == 1)) {
            return {length, std::string{'\0', static_cast<char>(sequence.Scan)}};
        }
    }
    return {length, std::string()};
}

}  // namespace peldra::platform
