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
//
// The common line is taken by a path of its own (WholeLineInBlock) beside
// the byte loop (CopiedLine), and the loop takes runs of ordinary bytes at
// once. One loop with one search for the next special byte gives the same
// lines, but costs a fifth more instructions on lines of 31 characters and
// 3 % more on prose, so the faster form stays; the fuzz target
// holds both paths to a reference model.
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

    // The next line, without its line end.
    std::string_view ReadLine() {
        const std::string_view whole = WholeLineInBlock();
        if (whole.data() != nullptr) return whole;
        return CopiedLine();
    }

    // Whether an LF that ends no line (one read as data, rule 2) has been
    // taken from the source so far.
    bool SawLoneLineFeed() const { return lone_line_feed_; }

    bool AtEnd() {
        if (!more_data_) return true;
        if (ReadByte() < 0) return true;
        PutBack();
        return false;
    }

private:
    static constexpr int Nul = 0x00, Lf = 0x0A, Cr = 0x0D, CtrlZ = 0x1A;

    // The common line: ordinary bytes (control bytes other than the four the
    // rules name included) and its line end, all in the block. Anything
    // else gives an empty view with no data, and consumes nothing.
    std::string_view WholeLineInBlock() {
        if (!more_data_ || position_ == filled_) return {};
        const std::uint8_t* const start = block_.get() + position_;
        const std::uint8_t* const end = block_.get() + filled_;
        const std::uint8_t* at;
        if (!line_feed_ends_) {
            // Only a CR can end the line: the line is up to the first one
            // when no other special byte stands before it.
            at = static_cast<const std::uint8_t*>(std::memchr(start, Cr, static_cast<std::size_t>(end - start)));
            if (at == nullptr || !NoneSpecial(start, at)) return {};
        } else {
            for (at = start;; ++at) {
                at = FirstControl(at, end);
                if (at == end) return {};
                if (*at == Cr || *at == Lf) break;
                if (IsSpecial(*at)) return {};
            }
        }
        const auto length = static_cast<std::size_t>(at - start);
        if (length > LongestLine) return {};
        std::size_t next = position_ + length + 1;
        if (*at == Cr) {
            // Whether an LF follows is only known with the next byte in hand.
            if (next == filled_) return {};
            if (block_[next] == Lf) ++next;
        }
        position_ = next;
        return {reinterpret_cast<const char*>(start), length};
    }

    // Any line, byte by byte where the rules need it, copied into the line
    // buffer.
    std::string_view CopiedLine() {
        if (!line_) line_.reset(new char[LongestLine]);
        length_ = 0;
        int byte = ReadByte();
        if (byte < 0) Raise(ErrorCode::InputPastEnd, FileCall::Read, name_);
        bool after_lf = false;
        for (;;) {
            if (byte == Cr && !after_lf) {
                const int next = ReadByte();
                if (next >= 0 && next != Lf) PutBack();
                return Line();
            }
            if (byte == Lf) {
                if (line_feed_ends_) return Line();
                lone_line_feed_ = true;
                Append(static_cast<char>(byte));
                after_lf = true;
            } else if (byte == Nul) {
                after_lf = false;
            } else {
                Append(static_cast<char>(byte));
                after_lf = false;
                TakeOrdinaryRun();
            }
            byte = ReadByte();
            if (byte < 0) return Line();
        }
    }

    // A byte, or -1 at the end of the data.
    int ReadByte() {
        if (!more_data_) return -1;
        if (position_ == filled_) {
            const std::size_t got = source_.Read(block_.get(), ReadBlockSize);
            if (got == 0) {
                more_data_ = false;
                return -1;
            }
            filled_ = got;
            position_ = 0;
        }
        const int byte = block_[position_++];
        if (byte == CtrlZ && !device_) {
            --position_;
            more_data_ = false;
            return -1;
        }
        return byte;
    }

    // Only ever directly after a byte was delivered, so it is still there.
    void PutBack() { --position_; }

    std::string_view Line() const { return {line_.get(), length_}; }

    void Append(char byte) {
        if (length_ >= LongestLine) Raise(ErrorCode::IllegalFunctionCall, FileCall::Read, name_);
        line_[length_++] = byte;
    }

    // Takes the bytes that follow in the block up to the next one that the
    // rules treat specially, in one piece: the same as taking them one by
    // one, the limit on a line's length included.
    void TakeOrdinaryRun() {
        const std::uint8_t* const from = block_.get() + position_;
        const std::uint8_t* const end = block_.get() + filled_;
        const std::uint8_t* at = from;
        for (;;) {
            at = FirstControl(at, end);
            if (at == end || IsSpecial(*at)) break;
            ++at;
        }
        const auto count = static_cast<std::size_t>(at - from);
        if (count > LongestLine - length_) {
            // Up to the limit the bytes are as good as taken; the next one
            // makes the line too long.
            position_ += LongestLine - length_;
            Raise(ErrorCode::IllegalFunctionCall, FileCall::Read, name_);
        }
        std::memcpy(line_.get() + length_, from, count);
        length_ += count;
        position_ += count;
    }

    bool IsSpecial(int byte) const {
        return byte == Nul || byte == Lf || byte == Cr || (byte == CtrlZ && !device_);
    }

    // Whether no byte from `from` to `to` is one that the rules treat
    // specially, CR aside: a search for each of them.
    bool NoneSpecial(const std::uint8_t* from, const std::uint8_t* to) const {
        const auto size = static_cast<std::size_t>(to - from);
        return std::memchr(from, Lf, size) == nullptr && std::memchr(from, Nul, size) == nullptr &&
               (device_ || std::memchr(from, CtrlZ, size) == nullptr);
    }

    // The first byte from `at` on that is 1Ah or below, where every byte the
    // rules treat specially lies; `end` when there is none. Whole stretches
    // of 32 bytes are passed over by their lowest byte, a loop that the
    // compiler turns into a few vector instructions.
    static const std::uint8_t* FirstControl(const std::uint8_t* at, const std::uint8_t* end) {
        constexpr std::size_t Stretch = 32;
        while (static_cast<std::size_t>(end - at) >= Stretch) {
            std::uint8_t lowest = 0xFF;
            for (std::size_t i = 0; i < Stretch; ++i) lowest = at[i] < lowest ? at[i] : lowest;
            if (lowest <= CtrlZ) break;
            at += Stretch;
        }
        while (at != end && *at > CtrlZ) ++at;
        return at;
    }

    Source& source_;
    bool device_;
    bool line_feed_ends_;
    std::string name_;
    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t filled_ = 0;
    std::size_t position_ = 0;
    bool more_data_ = true;
    bool lone_line_feed_ = false;
    // A line copied out of the block, made on the first such line; never
    // longer than a line may be.
    std::unique_ptr<char[]> line_;
    std::size_t length_ = 0;
};

}  // namespace peldra
