// The slack after every line. Each line handed out, by the line reader, the
// -a conversion and the tab expansion alike, is followed by at least
// TextSlack bytes that may be read (they hold anything), so that the
// formatter and the writer copy fixed sizes from a line rather than its
// exact length. A line that lies in the reader's block has the slack of the
// block (format/line_reader.h); every other one is made in a SlackText,
// whose room always has the slack after it, so no maker of a line counts it
// itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace peldra {

// Room for a look of 64 bytes that starts at a line's last byte.
inline constexpr std::size_t TextSlack = 64;

// A buffer that lines are made in: its room, and TextSlack bytes after it.
// It only ever grows, at least twofold, so a line costs few of these; what
// it holds is kept. The room itself is not cleared (a page never written
// is never made resident), the slack is.
class SlackText {
public:
    // The room, made at least `size` bytes.
    char* Room(std::size_t size) {
        if (size > Size) Grow(size);
        return Bytes.get();
    }
    char* Data() const { return Bytes.get(); }
    // The room's size, the slack not counted.
    std::size_t Capacity() const { return Size; }
    // The room made at least `size` bytes, and at least twice what it was.
    [[gnu::noinline]] void Grow(std::size_t size) {
        const std::size_t grown = std::max(size, 2 * Size);
        std::unique_ptr<char[]> bytes(new char[grown + TextSlack]);
        if (Size > 0) std::memcpy(bytes.get(), Bytes.get(), Size);
        std::memset(bytes.get() + grown, 0, TextSlack);
        Bytes = std::move(bytes);
        Size = grown;
    }
    // The first `size` bytes, with the slack after them. Before any room was
    // made, the empty line lies in a slack of its own: a line's bytes are
    // never a null pointer, since the writer reads past its end.
    std::string_view Line(std::size_t size) const { return {Bytes ? Bytes.get() : NoRoom, size}; }

private:
    static constexpr char NoRoom[TextSlack] = {};
    std::unique_ptr<char[]> Bytes;
    std::size_t Size = 0;
};

}  // namespace peldra
