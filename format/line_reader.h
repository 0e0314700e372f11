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
//    so no more than that is ever held: the line lives in a buffer of its
//    own of that size, and is handed out as a view until the next line.
// 7. AtEnd looks exactly one byte ahead and consumes nothing.
//
// The bytes come from a Source with `std::size_t Read(std::uint8_t*, std::size_t)`
// that returns 0 at its end; a disk file is read in blocks of 512 bytes, a
// device one byte at a time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/error.h"

namespace peldra {

inline constexpr std::size_t BlockSize = 512;
inline constexpr std::size_t LongestLine = 32766;

template <class Source>
class LineReader {
public:
    LineReader(Source& source, bool device)
        : source_(source), device_(device), line_(std::make_unique<char[]>(LongestLine)) {}

    // The next line, without its CR and LF; it stays valid until the next
    // call.
    std::string_view ReadLine() {
        length_ = 0;
        int byte;
        if (TakeLeadingRun()) {
            byte = ReadByte();
            if (byte < 0) return Line();
        } else {
            byte = ReadByte();
            if (byte < 0) Raise(ErrorCode::InputPastEnd, "reading");
        }
        bool after_lf = false;
        for (;;) {
            if (byte == Cr && !after_lf) {
                const int next = ReadByte();
                if (next >= 0 && next != Lf) PutBack();
                return Line();
            }
            if (byte == Lf) {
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

    bool AtEnd() {
        if (!more_data_) return true;
        if (ReadByte() < 0) return true;
        PutBack();
        return false;
    }

private:
    static constexpr int Nul = 0x00, Lf = 0x0A, Cr = 0x0D, CtrlZ = 0x1A;

    // A byte, or -1 at the end of the data.
    int ReadByte() {
        if (!more_data_) return -1;
        if (position_ == filled_) {
            const std::size_t got = source_.Read(buffer_.data(), device_ ? 1 : BlockSize);
            if (got == 0) {
                more_data_ = false;
                return -1;
            }
            filled_ = got;
            position_ = 0;
        }
        const int byte = buffer_[position_++];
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
        if (length_ >= LongestLine) Raise(ErrorCode::IllegalFunctionCall, "reading");
        line_[length_++] = byte;
    }

    // A line that starts with an ordinary byte: takes that byte and the run
    // after it in the buffer, as the loop of ReadLine would, and tells whether
    // there was one. Most lines are that run and then CR LF.
    bool TakeLeadingRun() {
        if (!more_data_ || position_ == filled_) return false;
        const std::size_t end = OrdinaryRunEnd(position_);
        if (end == position_) return false;
        // A run never passes the buffer, so it is shorter than LongestLine.
        std::memcpy(line_.get(), buffer_.data() + position_, end - position_);
        length_ = end - position_;
        position_ = end;
        return true;
    }

    // Takes the bytes that follow in the buffer up to the next one that the
    // rules treat specially, in one piece: the same as taking them one by one.
    void TakeOrdinaryRun() {
        const std::size_t end = OrdinaryRunEnd(position_);
        const std::size_t count = end - position_;
        if (count == 0) return;
        if (length_ + count > LongestLine) Raise(ErrorCode::IllegalFunctionCall, "reading");
        std::memcpy(line_.get() + length_, buffer_.data() + position_, count);
        length_ += count;
        position_ = end;
    }

    static bool IsSpecial(std::uint8_t byte) {
        return byte == Nul || byte == Lf || byte == Cr || byte == CtrlZ;
    }

    // The position of the first special byte in the buffer from `from` on,
    // or `filled_`. Every special byte is below 1Bh, so eight bytes at a time
    // are tested for one below 1Bh, and only such a byte is looked at alone.
    std::size_t OrdinaryRunEnd(std::size_t from) const {
        std::size_t end = from;
        for (;;) {
            if constexpr (std::endian::native == std::endian::little) {
                constexpr std::uint64_t Ones = 0x0101010101010101u;
                constexpr std::uint64_t Highs = 0x8080808080808080u;
                while (filled_ - end >= sizeof(std::uint64_t)) {
                    std::uint64_t word;
                    std::memcpy(&word, buffer_.data() + end, sizeof word);
                    // The lowest flag marks exactly the first byte below 1Bh;
                    // flags above it may be false, and are not used.
                    const std::uint64_t below = (word - Ones * (CtrlZ + 1)) & ~word & Highs;
                    if (below != 0) {
                        end += static_cast<std::size_t>(std::countr_zero(below)) / 8;
                        break;
                    }
                    end += sizeof word;
                }
            }
            while (end < filled_ && buffer_[end] > CtrlZ) ++end;
            if (end == filled_ || IsSpecial(buffer_[end])) return end;
            ++end;  // a control byte that is ordinary data
        }
    }

    Source& source_;
    bool device_;
    std::array<std::uint8_t, BlockSize> buffer_{};
    std::size_t filled_ = 0;
    std::size_t position_ = 0;
    bool more_data_ = true;
    // The line being read: never longer than a line may be, so a line that
    // is too long costs no more memory than one that fits.
    std::unique_ptr<char[]> line_;
    std::size_t length_ = 0;
};

}  // namespace peldra
