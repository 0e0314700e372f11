// Writing records to a destination.
//
// 1. A record is its 31 bytes, unchanged, then CR LF; nothing else is
//    written. A text of fewer bytes is padded with blanks to 31 first.
// 2. A disk file is written in blocks of 512 bytes: never more than 512
//    bytes wait unwritten.
// 3. A disk file keeps its old content until the first write-out, or the
//    closing, empties it.
// 4. A character device takes each record in one write at its end, CR LF
//    included and its 1Ah bytes left out, and is never emptied.
// 5. A pipe or socket is written in blocks of 512 bytes like a disk file,
//    without its 1Ah bytes, and is never emptied.
// 6. A write-out that stores fewer bytes than given closes the file and
//    raises 61 on a disk file, 57 on anything else, with the sink's reason
//    for coming back short; what was stored stays.
//    Any other failure gives up that write-out's bytes and leaves the file
//    open.
//
// 7. A run's records are passed on by the way its destination and source
//    allow, decided once (PathFor): put in place into the block of a disk
//    file, or of a pipe when no 1Ah can come (BlockRecords); one write per
//    record to a device when no 1Ah can come (DeviceRecords); otherwise one
//    by one through WriteRecord and WritePadded. The first two take only
//    lines with the slack after them (format/text_slack.h) and give the
//    same bytes as the third.
//
// The bytes go to a Sink with `std::size_t Write(const std::uint8_t*, std::size_t)`
// (the number stored), `std::error_code ShortWriteError()` (why the last write
// came back short), `Truncate()`, `SeekEnd()`, `Keep()` (what was written is
// to stay) and `Close()`.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "format/line_reader.h"
#include "format/record_formatter.h"
#include "platform/common.h"
#include "platform/raise.h"

#include "format/sse2.h"

namespace peldra {

inline constexpr std::size_t BlockSize = 512;
// Room after the block for a record put in place across its edge: one that
// starts at the edge is written as 32 bytes of text and then 32 blanks from
// where its text ends, 63 bytes at most.
inline constexpr std::size_t BlockSlack = 64;

enum class DestinationKind { DiskFile, Device, Stream };

// How a run's records are passed on (rule 7).
enum class RecordPath { Block, Device, Apart };

// Puts the record of a text of at most 31 bytes, padded with blanks, and
// its line end at `to`, as the 33 bytes of the record; the 31 bytes after
// those may be overwritten. It reads 32 bytes from the text: the text must
// be followed by enough readable bytes (the slack after a line is).
[[gnu::always_inline]] inline void PutPaddedRecord(std::uint8_t* to, std::string_view text) {
    static_assert(RecordWidth + 1 == 32);
    std::memcpy(to, text.data(), RecordWidth + 1);
    std::memset(to + text.size(), ' ', RecordWidth + 1);
    std::memcpy(to + RecordWidth, "\r\n", 2);
}

// The same for a text of exactly 31 bytes; only the 33 bytes of the record
// are written.
[[gnu::always_inline]] inline void PutRecord(std::uint8_t* to, std::string_view text) {
    std::memcpy(to, text.data(), RecordWidth + 1);
    std::memcpy(to + RecordWidth, "\r\n", 2);
}

template <class Sink>
class RecordWriter {
public:
    // `name` names the destination in a failure.
    RecordWriter(Sink& sink, DestinationKind kind, std::string name = {})
        : Output(sink), Kind(kind), EmptyFirst(kind == DestinationKind::DiskFile), Name(std::move(name)) {}

    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // True once a write-out ran out of room and closed the file.
    bool Closed() const { return ClosedAlready; }

    // How the records of a source go out (rule 7): `ctrl_z_in_lines` when
    // the source's lines may hold a 1Ah (a device's may).
    RecordPath PathFor(bool ctrl_z_in_lines) const {
        if (Kind == DestinationKind::DiskFile || (Kind == DestinationKind::Stream && !ctrl_z_in_lines))
            return RecordPath::Block;
        if (Kind == DestinationKind::Device && !ctrl_z_in_lines) return RecordPath::Device;
        return RecordPath::Apart;
    }

    // The records of a run put straight into the block (RecordPath::Block),
    // each in place at the block's place, which is kept here, where the
    // caller's loop holds it in a register, and handed back to the writer
    // when this goes away. A record that crosses the edge is put in place
    // all the same, in the slack after the block; the block is written out
    // and the piece past the edge moved to its start with one fixed copy.
    class BlockRecords {
    public:
        explicit BlockRecords(RecordWriter& writer) : Writer(writer), At(writer.Buffer.data() + writer.Held) {}
        BlockRecords(const BlockRecords&) = delete;
        BlockRecords& operator=(const BlockRecords&) = delete;
        ~BlockRecords() { Writer.Held = static_cast<std::size_t>(At - Writer.Buffer.data()); }

        // A text of exactly 31 bytes.
        [[gnu::always_inline]] void WriteRecord(std::string_view text) {
            PutRecord(At, text);
            Advance();
        }
        [[gnu::always_inline]] void WritePadded(std::string_view text) {
            PutPaddedRecord(At, text);
            Advance();
        }

    private:
        [[gnu::always_inline]] void Advance() {
            At += ComposedSize;
            if (At > Writer.Buffer.data() + BlockSize) [[unlikely]] {
                std::uint8_t* const past = At;
                // Should the write-out fail, the piece past the edge is given
                // up with it, as byte by byte.
                At = Writer.Buffer.data();
                At = Writer.CrossEdge(past);
            }
        }

        RecordWriter& Writer;
        std::uint8_t* At;
    };

    // The records of a run to a device that no 1Ah reaches
    // (RecordPath::Device): each composed in the block and handed on in one
    // write.
    class DeviceRecords {
    public:
        explicit DeviceRecords(RecordWriter& writer) : Writer(writer) {}

        // A text of exactly 31 bytes.
        [[gnu::always_inline]] void WriteRecord(std::string_view text) {
            PutRecord(Writer.Buffer.data(), text);
            Writer.Hand(Writer.Buffer.data(), ComposedSize);
        }
        [[gnu::always_inline]] void WritePadded(std::string_view text) {
            PutPaddedRecord(Writer.Buffer.data(), text);
            Writer.Hand(Writer.Buffer.data(), ComposedSize);
        }

    private:
        RecordWriter& Writer;
    };

    // A record of exactly RecordWidth bytes. Always inlined: in the
    // formatter its copy is then a few moves rather than a call (out of
    // line, the run costs a quarter more instructions).
    [[gnu::always_inline]] void WriteRecord(std::string_view text) {
        if (Kind == DestinationKind::DiskFile && Held + ComposedSize <= BlockSize) {
            // The record and its line end fit in what is held: no write-out
            // falls between them, so they are simply added.
            std::uint8_t* to = Buffer.data() + Held;
            std::memcpy(to, text.data(), RecordWidth);
            to[RecordWidth] = 0x0D;
            to[RecordWidth + 1] = 0x0A;
            Held += ComposedSize;
            return;
        }
        std::uint8_t record[ComposedSize];
        std::memcpy(record, text.data(), RecordWidth);
        record[RecordWidth] = 0x0D;
        record[RecordWidth + 1] = 0x0A;
        WriteComposed(record);
    }

    // A text of at most 31 bytes as a record padded with blanks to 31: on a
    // disk file padded in place in the block (composed apart and copied, a
    // run of prose costs 3 % more instructions).
    [[gnu::always_inline]] void WritePadded(std::string_view text) {
        if (Kind == DestinationKind::DiskFile && Held + ComposedSize <= BlockSize) {
            std::uint8_t* to = Buffer.data() + Held;
            PadRecord(text, reinterpret_cast<char*>(to));
            to[RecordWidth] = 0x0D;
            to[RecordWidth + 1] = 0x0A;
            Held += ComposedSize;
            return;
        }
        std::uint8_t record[ComposedSize];
        PadRecord(text, reinterpret_cast<char*>(record));
        record[RecordWidth] = 0x0D;
        record[RecordWidth + 1] = 0x0A;
        WriteComposed(record);
    }

    void WriteOut() {
        if (EmptyFirst) {
            // Until the file is emptied nothing is written to it: the bytes
            // of a write-out that cannot empty it are given up, so old and
            // new content never mix.
            try {
                Output.Truncate();
            } catch (...) {
                Held = 0;
                throw;
            }
            EmptyFirst = false;
        }
        const std::size_t count = std::exchange(Held, 0);
        if (count > 0) Hand(Buffer.data(), count);
    }

    // Writes out what is held and, on a disk file, leaves the position at
    // the end of the file; then closes it. The handle is closed even when
    // that fails. A file that a failed write-out closed is not closed again.
    void Close() {
        if (ClosedAlready) return;
        if (Kind != DestinationKind::Device) {
            try {
                WriteOut();
            } catch (...) {
                if (!ClosedAlready) CloseAfterFailure();
                throw;
            }
            if (Kind == DestinationKind::DiskFile) Output.SeekEnd();
        }
        ClosedAlready = true;
        // Written out whole: the file stays (a closing after a failure drops
        // it).
        Output.Keep();
        Output.Close();
    }

private:
    static constexpr std::uint8_t CtrlZ = 0x1A;
    static constexpr std::size_t ComposedSize = RecordWidth + 2;

    // The block is full and a record ends at `past`, beyond its edge: the
    // block is written out, and the record's piece past the edge (at most
    // all of it) moved to its start. Where the next record goes.
    [[gnu::noinline]] std::uint8_t* CrossEdge(std::uint8_t* past) {
        std::uint8_t* const edge = Buffer.data() + BlockSize;
        const auto over = static_cast<std::size_t>(past - edge);
        Held = BlockSize;
        WriteOut();
        static_assert(ComposedSize <= 48 && BlockSize >= 48 && BlockSlack >= 48);
        std::memcpy(Buffer.data(), edge, 48);
        return Buffer.data() + over;
    }

    // A record of 31 bytes and its line end, composed apart: the one that
    // crosses the edge of a disk file's block, and every record of a device
    // or a pipe. The one way records take that is not a copy into the
    // block; a device's is one write each. Out of line: most records never
    // come here.
    [[gnu::noinline]] void WriteComposed(std::uint8_t* record) {
        std::size_t size = ComposedSize;
        if (Kind != DestinationKind::DiskFile) {
            // 1Ah bytes are left out.
            if (HoldsCtrlZ(record))
                size = static_cast<std::size_t>(std::remove(record, record + ComposedSize, CtrlZ) - record);
            if (Kind == DestinationKind::Device) {
                // One write for the record, given up whether it succeeds or
                // not, like a write-out.
                Hand(record, size);
                return;
            }
            if (Held + size <= BlockSize) {
                std::memcpy(Buffer.data() + Held, record, size);
                Held += size;
                return;
            }
        }
        // The block is filled up with the record's first piece and written
        // out; the rest starts the next block. A failed write-out gives up
        // the rest with it, as byte by byte.
        const std::size_t first = BlockSize - Held;
        std::memcpy(Buffer.data() + Held, record, first);
        Held = BlockSize;
        WriteOut();
        std::memcpy(Buffer.data(), record + first, size - first);
        Held = size - first;
    }

    // Whether the 31 bytes of a record hold a 1Ah: two overlapping looks of
    // 16 bytes where the target has SSE2, rather than a call.
    static bool HoldsCtrlZ(const std::uint8_t* record) {
#ifdef PELDRA_SSE2
        static_assert(RecordWidth > 16 && RecordWidth <= 32);
        const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(CtrlZ));
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + RecordWidth - 16));
        return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(first, ctrl_z), _mm_cmpeq_epi8(last, ctrl_z))) != 0;
#else
        return std::memchr(record, CtrlZ, RecordWidth) != nullptr;
#endif
    }

    [[gnu::always_inline]] void Hand(const std::uint8_t* bytes, std::size_t size) {
        if (Output.Write(bytes, size) < size) [[unlikely]]
            FailShort();
    }

    [[gnu::noinline, noreturn]] void FailShort() {
        const std::error_code error = Output.ShortWriteError();
        CloseAfterFailure();
        RaiseFromSystem(Kind == DestinationKind::DiskFile ? ErrorCode::DiskFull : ErrorCode::DeviceIoError,
                        Operation::Write, Name, error);
    }

    void CloseAfterFailure() {
        ClosedAlready = true;
        try {
            Output.Close();
        } catch (...) {
            // The first failure is the one reported.
        }
    }

    Sink& Output;
    DestinationKind Kind;
    bool EmptyFirst;
    bool ClosedAlready = false;
    std::string Name;
    // The block, and its slack for records put in place across its edge.
    std::array<std::uint8_t, BlockSize + BlockSlack> Buffer{};
    std::size_t Held = 0;
};

}  // namespace peldra
