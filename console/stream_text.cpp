/*
 * Appends one item to a stream's output while keeping `column` in step, so that the next call
 * knows the room left. Terminal text goes through the glyph functions; other text goes byte by
 * byte through PutStreamByte, which also writes the line end for both.
 */
#include "console/stream_text.h"

#include "platform/glyphs.h"

namespace peldra {

namespace {

// CR and LF are handled singly, so a CR LF pair in the text gives two line ends.
void PutStreamByte(char byte, int& column, std::string& out) {
    switch (byte) {
    case '\r':
    case '\n':
        out += "\r\n";
        column = 1;
        break;
    case '\v':
    case '\f':
        out += byte;
        column = 1;
        break;
    case '\t':
        out += byte;
        column = (column + 8) / 8 * 8 + 1;
        break;
    default:
        out += byte;
        ++column;
        break;
    }
}

}  // namespace

void ComposeStream(std::string_view text, bool end_line, bool shown, bool utf8, int width, int& column,
                   std::string& out) {
    const long length = shown ? platform::ShownWidth(text, utf8) : static_cast<long>(text.size());
    const long room = width - column + 1;
    // At column 1 a break would only add an empty line, so an overlong item starts there.
    if (column != 1 && length > room) {
        out += "\r\n";
        column = 1;
    }
    if (shown) {
        while (!text.empty()) {
            const platform::ShownCharacter character = platform::NextShown(text, utf8);
            platform::AppendShown(out, text, character);
            column += character.Width;
            text.remove_prefix(character.Length);
        }
    } else {
        for (const char byte : text) PutStreamByte(byte, column, out);
    }
    if (end_line) PutStreamByte('\r', column, out);
}

}  // namespace peldra
