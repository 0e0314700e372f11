// Writing records to a destination.
//
// 1. A record is its bytes, unchanged, then CR LF; nothing else is written.
// 2. A disk file is written in blocks of 512 bytes: never more than 512
//    bytes wait unwritten. When a write-out leaves 512 or more bytes of the
//    same text still to go, they go to the system directly in one write.
// 3. A disk file keeps its old content until the first write-out, or the
//    closing, empties it.
// 4. A device takes each record at once, one byte at a time, without its
//    1Ah bytes, and is never emptied.
// 5. A write-out that stores fewer bytes than given closes the file and
//    raises 61 (57 on a device); what was stored stays. Any other failure
//    gives up that write-out's bytes and leaves the file open.
//
// The bytes go to a Sink with `std::size_t Write(const std::uint8_t*, std::size_t)`
// (the number stored), `Truncate()`, `SeekEnd()` and `Close()`.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "format/line_reader.h"
#include "format/record_formatter.h"
#include "platform/error.h"

namespace peldra {

template <class Sink>
class RecordWriter {
public:
    RecordWriter(Sink& sink, bool device) : sink_(sink), device_(device), empty_first_(!device) {}

    // True once a write-out ran out of room and closed the file.
    bool Closed() const { return closed_; }

    void WriteRecord(std::string_view text) {
        if (device_) {
            for (const char byte : text)
                if (byte != 0x1A) Put(static_cast<std::uint8_t>(byte));
            Put(0x0D);
            Put(0x0A);
            WriteOut();
            return;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        if (held_ + text.size() + 2 <= BlockSize) {
            // The record and its line end fit in what is held: no write-out
            // falls between them, so they are simply added.
            std::uint8_t* to = buffer_.data() + held_;
            if (text.size() == RecordWidth)
                std::memcpy(to, bytes, RecordWidth);
            else
                std::memcpy(to, bytes, text.size());
            to[text.size()] = 0x0D;
            to[text.size() + 1] = 0x0A;
            held_ += text.size() + 2;
            return;
        }
        Pass(bytes, text.size());
        static constexpr std::uint8_t LineEnd[2] = {0x0D, 0x0A};
        Pass(LineEnd, 2);
    }

    void WriteOut() {
        if (empty_first_) {
            // Until the file is emptied nothing is written to it: the bytes
            // of a write-out that cannot empty it are given up, so old and
            // new content never mix.
            try {
                sink_.Truncate();
            } catch (...) {
                held_ = 0;
                throw;
            }
            empty_first_ = false;
        }
        const std::size_t count = std::exchange(held_, 0);
        if (count > 0) Hand(buffer_.data(), count);
    }

    // Writes out what is held and leaves the position at the end of the
    // file; then closes it. The handle is closed even when that fails.
    void Close() {
        if (!device_) {
            try {
                WriteOut();
            } catch (...) {
                if (!closed_) CloseAfterFailure();
                throw;
            }
            sink_.SeekEnd();
        }
        closed_ = true;
        sink_.Close();
    }

private:
    std::size_t Capacity() const { return device_ ? 1 : BlockSize; }

    void Put(std::uint8_t byte) {
        if (held_ == Capacity()) WriteOut();
        buffer_[held_++] = byte;
    }

    void Pass(const std::uint8_t* bytes, std::size_t size) {
        while (size > 0) {
            if (held_ == BlockSize) {
                WriteOut();
                if (size >= BlockSize) {
                    Hand(bytes, size);
                    return;
                }
            }
            const std::size_t take = std::min(size, BlockSize - held_);
            std::memcpy(buffer_.data() + held_, bytes, take);
            held_ += take;
            bytes += take;
            size -= take;
        }
    }

    void Hand(const std::uint8_t* bytes, std::size_t size) {
        if (sink_.Write(bytes, size) < size) {
            CloseAfterFailure();
            Raise(device_ ? ErrorCode::DeviceIoError : ErrorCode::DiskFull, "writing");
        }
    }

    void CloseAfterFailure() {
        closed_ = true;
        try {
            sink_.Close();
        } catch (...) {
            // The first failure is the one reported.
        }
    }

    Sink& sink_;
    bool device_;
    bool empty_first_;
    bool closed_ = false;
    std::array<std::uint8_t, BlockSize> buffer_{};
    std::size_t held_ = 0;
};

}  // namespace peldra
