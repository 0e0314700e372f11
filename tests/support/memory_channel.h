// In-memory stand-ins for a file, for driving the reader and the writer
// without a disk.
#pragma once

#include <algorithm>
#include <system_error>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/common.h"

namespace peldra::test {

// Hands out its bytes at most `chunk` at a time, like a system that
// returns short reads.
struct MemorySource {
    std::string bytes;
    std::size_t chunk = 512;
    std::size_t offset = 0;
    int reads = 0;

    std::size_t Read(std::uint8_t* buffer, std::size_t size) {
        ++reads;
        const std::size_t take = std::min({size, chunk, bytes.size() - offset});
        std::copy_n(bytes.data() + offset, take, buffer);
        offset += take;
        return take;
    }
};

// Stores what it is given, up to `room` bytes in all.
struct MemorySink {
    std::string stored;
    std::size_t room = static_cast<std::size_t>(-1);
    bool truncated = false;
    bool truncate_fails = false;
    bool closed = false;
    int writes = 0;
    std::size_t largest_write = 0;

    std::size_t Write(const std::uint8_t* buffer, std::size_t size) {
        ++writes;
        largest_write = std::max(largest_write, size);
        const std::size_t take = std::min(size, room - std::min(room, stored.size()));
        stored.append(reinterpret_cast<const char*>(buffer), take);
        return take;
    }
    std::error_code ShortWriteError() const { return std::make_error_code(std::errc::no_space_on_device); }
    void Truncate() {
        if (truncate_fails) throw Failure(ErrorCode::PathFileAccessError, Operation::Truncate, "");
        truncated = true;
        stored.clear();
    }
    void SeekEnd() {}
    void Keep() {}
    void Close() { closed = true; }
};

}  // namespace peldra::test
