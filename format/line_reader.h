// Cutting a source's bytes into lines.
//
// 1. CR ends a line; an LF right after it is taken with it. Any other byte
//    after the CR begins the next line.
// 2. LF is data. A CR that directly follows an LF of the same line (or a run
//    of them) is data too, and the line goes on.
// 3. NUL is dropped wherever it stands, and a CR after "LF NUL" ends the line.
// 4. In a disk file 1Ah ends the data for good; on a device it is data.
// 5. The end of the data ends the last line; a line is only delivered when
//    at least one byte of it was read, else 62 is raised.
// 6. A line of 32,767 bytes or more raises 5, as soon as it gets that long,
//    so no more than that is ever taken from the source for it.
// 7. AtEnd looks exactly one byte ahead and consumes nothing.
// 8. Read with LF as a line end too, LF ends a line wherever it stands: CR,
//    CR LF and LF each end one line, while LF CR and CR NUL LF are two line
//    ends. NUL and 1Ah are as above.
//
// The bytes come from a Source with `std::size_t Read(std::uint8_t*, std::size_t)`
// that returns 0 at its end. Every source, device or not, is read through one
// block of ReadBlockSize bytes; a read returns what is there, so a device's
// bytes reach the rules as soon as it delivers them. A line that lies whole
// in the block is handed out as a view into it; only a line that spans two
// blocks (or holds bytes the rules drop or keep specially) is copied into a
// buffer of its own. The view stays valid until the next ReadLine or AtEnd.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/common.h"
#include "platform/file_call.h"

namespace peldra {

// 64 KiB: fewer reads than that cost more system calls, and a larger block
// is no faster (the allocator maps it apart, and the copy leaves the cache).
inline constexpr std::size_t ReadBlockSize = 64 * 1024;
inline constexpr std::size_t LongestLine = 32766;

template <class Source>
class LineReader {
public:
    // `name` names the source in a failure; `line_feed_ends` reads LF as a
    // line end too (rule 8).
    LineReader(Source& source, bool device, bool line_feed_ends = false, std::string name = {})
        : source_(source),
          device_(device),
          line_feed_ends_(line_feed_ends),
          name_(std::move(name)),
          // Neither buffer is cleared: a page the program never writes is
          // never made resident.
          block_(new std::uint8_t[ReadBlockSize]) {}

    // The next line, without its line end: one pass over the block, byte by
    // byte where a byte is one the rules name, the stretches between them at
    // once. The line stays a view into the block until a dropped byte or
    // the block's end breaks it; from there it is copied.
    std::string_view ReadLine() {
        start_ = position_;
        length_ = 0;
        copied_ = false;
        bool taken = false;  // a byte of this line has been read (rule 5)
        bool after_lf = false;
        for (;;) {
            if (!Available()) {
                if (!taken) Raise(ErrorCode::InputPastEnd, FileCall::Read, name_);
                return Line();
            }
            const std::uint8_t* const from = block_.get() + position_;
            const std::uint8_t* const end = block_.get() + filled_;
            const std::uint8_t* const at = NextSpecial(from, end);
            if (at != from) {
                Take(static_cast<std::size_t>(at - from));
                taken = true;
                after_lf = false;
                if (at == end) continue;
            }
            const int byte = *at;
            if (byte == CtrlZ && !device_) {
                more_data_ = false;  // left unread, so that AtEnd sees it too
                continue;
            }
            taken = true;
            if (byte == Cr && !after_lf) {
                // Whether an LF follows is only known with the next byte in
                // hand, which may be in the next block.
                ++position_;
                if (Available() && block_[position_] == Lf) ++position_;
                return Line();
            }
            if (byte == Lf && line_feed_ends_) {
                ++position_;
                return Line();
            }
            if (byte == Nul) {
                Drop();
                after_lf = false;
            } else {
                Take(1);
                after_lf = byte == Lf;
            }
        }
    }

    bool AtEnd() {
        if (!more_data_) return true;
        if (position_ == filled_ && !Refill()) return true;
        if (block_[position_] == CtrlZ && !device_) {
            more_data_ = false;
            return true;
        }
        return false;
    }

private:
    static constexpr int Nul = 0x00, Lf = 0x0A, Cr = 0x0D, CtrlZ = 0x1A;

    // Whether a byte is at `position_`, the block refilled when it is used
    // up; a line still in the block is copied out first.
    bool Available() {
        if (!more_data_) return false;
        if (position_ < filled_) return true;
        if (!copied_ && length_ > 0) Copy();
        return Refill();
    }

    bool Refill() {
        const std::size_t got = source_.Read(block_.get(), ReadBlockSize);
        if (got == 0) {
            more_data_ = false;
            return false;
        }
        filled_ = got;
        position_ = 0;
        start_ = 0;
        return true;
    }

    // Takes the next `count` bytes of the block into the line; a line never
    // grows past LongestLine (rule 6): up to the limit the bytes are taken,
    // the next one makes the line too long.
    void Take(std::size_t count) {
        if (count > LongestLine - length_) {
            position_ += LongestLine - length_;
            Raise(ErrorCode::IllegalFunctionCall, FileCall::Read, name_);
        }
        if (copied_) std::memcpy(line_.get() + length_, block_.get() + position_, count);
        length_ += count;
        position_ += count;
    }

    // Passes over the byte at `position_` without taking it.
    void Drop() {
        if (!copied_) Copy();
        ++position_;
    }

    // Moves the line taken so far out of the block into the line buffer.
    void Copy() {
        if (!line_) line_.reset(new char[LongestLine]);
        std::memcpy(line_.get(), block_.get() + start_, length_);
        copied_ = true;
    }

    std::string_view Line() const {
        return {copied_ ? line_.get() : reinterpret_cast<const char*>(block_.get()) + start_, length_};
    }

    // The first byte from `from` on that the rules treat specially; `end`
    // when there is none. A search for each of them, each over no more than
    // what the ones before left.
    const std::uint8_t* NextSpecial(const std::uint8_t* from, const std::uint8_t* end) const {
        end = Search(from, end, Cr);
        end = Search(from, end, Lf);
        end = Search(from, end, Nul);
        return device_ ? end : Search(from, end, CtrlZ);
    }

    static const std::uint8_t* Search(const std::uint8_t* from, const std::uint8_t* end, int byte) {
        const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
        return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
    }

    Source& source_;
    bool device_;
    bool line_feed_ends_;
    std::string name_;
    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t filled_ = 0;
    std::size_t position_ = 0;
    bool more_data_ = true;
    // The line being read: `length_` bytes from `start_` in the block, or,
    // once `copied_`, in `line_`, made on the first such line and never
    // longer than a line may be.
    std::size_t start_ = 0;
    std::size_t length_ = 0;
    bool copied_ = false;
    std::unique_ptr<char[]> line_;
};

}  // namespace peldra
