// The source's bytes as the line reader takes them.
//
// 1. They are the file's bytes, read as the file gives them.
// 2. Where the file is a device that has no bytes yet, the run's wait is
//    called before the read: a stall can come in the middle of a line, and
//    the console keeps the screen current meanwhile (the bar, a resize, a
//    continue). The wait returns once bytes are there or the data ended.
// 3. Without a wait, a device is read as any file is: the read waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/file.h"

namespace peldra {

// What the run does while its source has no bytes yet.
using SourceWait = std::function<void(const platform::FileHandle& source)>;

class SourceBytes {
public:
    SourceBytes(platform::FileHandle& file, SourceWait wait) : File(file), Wait(std::move(wait)) {}

    // Once a block: out of line, so that the loop over the lines stays as
    // small as the reads it makes are rare.
    [[gnu::noinline]] std::size_t Read(std::uint8_t* buffer, std::size_t size) {
        if (Wait && File.ReadWouldWait()) Wait(File);
        return File.Read(buffer, size);
    }

private:
    platform::FileHandle& File;
    SourceWait Wait;
};

}  // namespace peldra
