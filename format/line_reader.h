// Cutting a source's bytes into lines.
//
// 1. CR ends a line; an LF right after it is taken with it. Any other byte
//    after the CR begins the next line.
// 2. LF is data. A CR that directly follows an LF of the same line (or a run
//    of them) is data too, and the line goes on.
// 3. NUL is dropped wherever it stands, and a CR after "LF NUL" ends the line.
// 4. In a disk file 1Ah ends the data for good; on a device it is data.
// 5. The end of the data ends the last line; a line is only delivered when
//    at least one byte of it was read, else 62 is raised (for the first
//    line: the source is empty).
// 6. A line of 32,767 bytes or more raises 5, as soon as it gets that long,
//    so no more than that is ever taken from the source for it; the
//    failure names the line's number, counted from 1.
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
// once. Both find the next byte the rules treat specially with one scan
// (NextSpecial), 16 bytes at a time with SSE2 where the target has it, a
// plain loop elsewhere (or when PELDRA_PORTABLE_SCAN is defined); the fuzz
// target holds both paths, built either way, to a reference model.
//
// The same scan tells the run what the source held, for its hint: whether
// an LF was taken as data (SawLoneLineFeed), and whether the line just read
// holds a byte of 80h or more (LineHeldHighByte), so that only such lines
// need a closer look. The first high byte of a line ends the looking for
// that line; StopLookingForHighBytes ends it for good, and from then on the
// scan passes over high bytes like any other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/common.h"
#include "platform/raise.h"

#if defined(__SSE2__) && !defined(PELDRA_PORTABLE_SCAN)
#include <emmintrin.h>
#define PELDRA_SSE2_SCAN 1
#endif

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
        : Input(source),
          DeviceSource(device),
          LineFeedEnds(line_feed_ends),
          Special(1u << Nul | 1u << Lf | 1u << Cr | (device ? 0u : 1u << CtrlZ)),
          Name(std::move(name)),
          // Neither buffer is cleared: a page the program never writes is
          // never made resident.
          Block(new std::uint8_t[ReadBlockSize]) {}

    // The next line, without its line end.
    std::string_view ReadLine() {
        CopiedLength = 0;
        LineHigh = false;
        SeekHigh = LookHigh;
        const std::string_view whole = WholeLineInBlock();
        if (whole.data() != nullptr) return whole;
        return CopiedLine();
    }

    // Whether an LF that ends no line (one read as data, rule 2) has been
    // taken from the source so far.
    bool SawLoneLineFeed() const { return LoneLineFeed; }

    // Whether the line ReadLine last delivered holds a byte of 80h or more.
    // Known only while high bytes are looked for: after
    // StopLookingForHighBytes it is false.
    bool LineHeldHighByte() const { return LineHigh; }
    // The bytes of the line being read when ReadLine failed on it (a line too
    // long holds the first LongestLine of them).
    std::string_view UnfinishedLine() const { return {Copied.get(), Copied ? CopiedLength : 0}; }
    void StopLookingForHighBytes() { LookHigh = SeekHigh = false; }

    bool AtEnd() {
        // The common answer, without taking the byte and putting it back
        // (once the data have ended, no byte is left in the block).
        if (Position != Filled && (Block[Position] != CtrlZ || DeviceSource)) return false;
        if (!MoreData) return true;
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
        if (Position == Filled) return {};
        const std::uint8_t* const start = Block.get() + Position;
        const std::uint8_t* const end = Block.get() + Filled;
        // Only a CR (or, read so, an LF) can end the line: the line is up to
        // the first special byte when that is one.
        const std::uint8_t* const at = NextSpecial(start, end);
        if (at == end || !(*at == Cr || (*at == Lf && LineFeedEnds))) return {};
        const auto length = static_cast<std::size_t>(at - start);
        if (length > LongestLine) return {};
        std::size_t next = Position + length + 1;
        if (*at == Cr) {
            // Whether an LF follows is only known with the next byte in hand.
            if (next == Filled) return {};
            if (Block[next] == Lf) ++next;
        }
        Position = next;
        ++LinesDelivered;
        return {reinterpret_cast<const char*>(start), length};
    }

    // Any line, byte by byte where the rules need it, copied into the line
    // buffer.
    std::string_view CopiedLine() {
        if (!Copied) Copied.reset(new char[LongestLine]);
        CopiedLength = 0;
        int byte = ReadByte();
        if (byte < 0) {
            Failure failure(ErrorCode::InputPastEnd, Operation::Read, Name);
            if (LinesDelivered == 0) failure.Because(Refusal::EmptySource);
            throw failure;
        }
        bool after_lf = false;
        for (;;) {
            if (byte == Cr && !after_lf) {
                const int next = ReadByte();
                if (next >= 0 && next != Lf) PutBack();
                return Line();
            }
            if (byte == Lf) {
                if (LineFeedEnds) return Line();
                LoneLineFeed = true;
                Append(static_cast<char>(byte));
                after_lf = true;
            } else if (byte == Nul) {
                after_lf = false;
            } else {
                Append(static_cast<char>(byte));
                after_lf = false;
                if (byte >= 0x80 && SeekHigh) {
                    LineHigh = true;
                    SeekHigh = false;
                }
                TakeOrdinaryRun();
            }
            byte = ReadByte();
            if (byte < 0) return Line();
        }
    }

    // A byte, or -1 at the end of the data.
    int ReadByte() {
        if (!MoreData) return -1;
        if (Position == Filled) {
            const std::size_t got = Input.Read(Block.get(), ReadBlockSize);
            if (got == 0) {
                MoreData = false;
                return -1;
            }
            Filled = got;
            Position = 0;
        }
        const int byte = Block[Position++];
        if (byte == CtrlZ && !DeviceSource) {
            // Nothing from here on is read: the block ends here.
            Filled = --Position;
            MoreData = false;
            return -1;
        }
        return byte;
    }

    // Only ever directly after a byte was delivered, so it is still there.
    void PutBack() { --Position; }

    std::string_view Line() {
        ++LinesDelivered;
        return {Copied.get(), CopiedLength};
    }

    void Append(char byte) {
        if (CopiedLength >= LongestLine) RaiseTooLong();
        Copied[CopiedLength++] = byte;
    }

    [[noreturn]] void RaiseTooLong() const {
        throw Failure(ErrorCode::IllegalFunctionCall, Operation::Read, Name)
            .Because(Refusal::LineTooLong)
            .AtLine(LinesDelivered + 1);
    }

    // Takes the bytes that follow in the block up to the next one that the
    // rules treat specially, in one piece: the same as taking them one by
    // one, the limit on a line's length included.
    void TakeOrdinaryRun() {
        const std::uint8_t* const from = Block.get() + Position;
        const std::uint8_t* const end = Block.get() + Filled;
        const std::uint8_t* const at = NextSpecial(from, end);
        const auto count = static_cast<std::size_t>(at - from);
        if (count > LongestLine - CopiedLength) {
            // Up to the limit the bytes are as good as taken; the next one
            // makes the line too long.
            std::memcpy(Copied.get() + CopiedLength, from, LongestLine - CopiedLength);
            Position += LongestLine - CopiedLength;
            CopiedLength = LongestLine;
            RaiseTooLong();
        }
        std::memcpy(Copied.get() + CopiedLength, from, count);
        CopiedLength += count;
        Position += count;
    }

    // The first byte from `at` on that the rules treat specially (CR, LF,
    // NUL, and 1Ah in a disk file); `end` when there is none. On the way it
    // marks the line when it passes a byte of 80h or more, while those are
    // looked for and the line has shown none yet.
    const std::uint8_t* NextSpecial(const std::uint8_t* at, const std::uint8_t* end) {
        for (;; ++at) {
            at = SeekHigh ? FirstCandidate<true>(at, end) : FirstCandidate<false>(at, end);
            if (at == end) return end;
            const std::uint8_t byte = *at;
            if (byte <= CtrlZ) {
                if ((Special >> byte & 1) != 0) return at;
                // Any other control byte (a tab, say) is ordinary: go on.
            } else {
                LineHigh = true;
                SeekHigh = false;
            }
        }
    }

    // The first byte from `at` on that is 1Ah or below, where every byte the
    // rules treat specially lies, or, with `High`, of 80h or more; `end`
    // when there is none.
    template <bool High>
    static const std::uint8_t* FirstCandidate(const std::uint8_t* at, const std::uint8_t* end) {
#ifdef PELDRA_SSE2_SCAN
        constexpr std::size_t Width = 16;
        // The candidates among 16 bytes, as bytes of all ones.
        const auto compare = [](const std::uint8_t* from) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            if constexpr (High) {
                // Compared as signed, the bytes below 1Bh are 00h to 1Ah and,
                // as negative numbers, 80h to FFh.
                return _mm_cmplt_epi8(bytes, _mm_set1_epi8(CtrlZ + 1));
            } else {
                return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(CtrlZ)), bytes);
            }
        };
        // One bit for each of 16 bytes that is a candidate.
        const auto candidates = [&](const std::uint8_t* from) {
            return static_cast<unsigned>(_mm_movemask_epi8(compare(from)));
        };
        if (static_cast<std::size_t>(end - at) >= Width) {
            // The first 32 bytes on their own, where most lines end; then 64
            // at a time, where a long line spends its time.
            if (static_cast<std::size_t>(end - at) >= 2 * Width) {
                const unsigned first = candidates(at) | candidates(at + Width) << Width;
                if (first != 0) return at + __builtin_ctz(first);
                at += 2 * Width;
            }
            while (static_cast<std::size_t>(end - at) >= 4 * Width) {
                const __m128i a = compare(at), b = compare(at + Width), c = compare(at + 2 * Width),
                              d = compare(at + 3 * Width);
                if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
                    const std::uint64_t mask =
                        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a)) |
                                                   static_cast<unsigned>(_mm_movemask_epi8(b)) << Width) |
                        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c)) |
                                                   static_cast<unsigned>(_mm_movemask_epi8(d)) << Width)
                            << 2 * Width;
                    return at + __builtin_ctzll(mask);
                }
                at += 4 * Width;
            }
            while (static_cast<std::size_t>(end - at) >= Width) {
                const unsigned mask = candidates(at);
                if (mask != 0) return at + __builtin_ctz(mask);
                at += Width;
            }
            if (at == end) return end;
            // The last few bytes in one more look that ends at `end`; the
            // bytes before `at` it covers again hold no candidate.
            const unsigned mask = candidates(end - Width) >> (Width - static_cast<std::size_t>(end - at));
            return mask != 0 ? at + __builtin_ctz(mask) : end;
        }
#endif
        while (at != end && *at > CtrlZ && (!High || *at < 0x80)) ++at;
        return at;
    }

    Source& Input;
    bool DeviceSource;
    bool LineFeedEnds;
    std::uint32_t Special;  // a bit for each byte below 20h that the rules treat specially
    std::string Name;
    std::unique_ptr<std::uint8_t[]> Block;
    std::size_t Filled = 0;
    std::size_t Position = 0;
    bool MoreData = true;
    bool LoneLineFeed = false;
    bool LookHigh = true;
    // For the line being read: whether it holds a high byte, and whether
    // one is still looked for.
    bool LineHigh = false;
    bool SeekHigh = true;
    // A line copied out of the block, made on the first such line; never
    // longer than a line may be.
    std::unique_ptr<char[]> Copied;
    std::size_t CopiedLength = 0;
    // The lines delivered so far.
    unsigned long long LinesDelivered = 0;
};

}  // namespace peldra
