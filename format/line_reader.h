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
// The common line is taken by a path of its own (the start of ReadLine)
// beside the byte loop (CopiedLine), and the loop takes runs of ordinary
// bytes at once. Both find the next byte the rules treat specially with one
// scan (FirstCandidate), 32 bytes at a time with SSE2 where the target has
// it, a plain loop elsewhere (or when PELDRA_PORTABLE_SCAN is defined); the
// fuzz target holds both paths, built either way, to a reference model.
// The scan needs no test for the end of the data: a CR stands after the
// last byte read (a sentinel, never delivered), and the block has TextSlack
// bytes after it for the looks that go past it, and for the slack every
// line handed out has after it (format/text_slack.h); a copied line has the
// line buffer's.
//
// The same scan tells the run what the source held, for its hint: whether
// an LF was taken as data (SawLoneLineFeed), and whether the line just read
// holds a byte of 80h or more (LineHeldHighByte), so that only such lines
// need a closer look. The first high byte of a line ends the looking for
// that line; StopLookingForHighBytes ends it for good, and from then on the
// scan passes over high bytes like any other.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/common.h"
#include "platform/raise.h"

#include "format/sse2.h"
#include "format/text_slack.h"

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
          Special(1u << Nul | 1u << Lf | 1u << Cr | (device ? 0u : 1u << CtrlZ)),
          LineEnds(1u << Cr | (line_feed_ends ? 1u << Lf : 0u)),
          Name(std::move(name)),
          // Neither buffer is cleared: a page the program never writes is
          // never made resident. The slack is, once, so that no look reads
          // a byte that was never written.
          Block(new std::uint8_t[ReadBlockSize + TextSlack]),
          Next(Block.get()),
          End(Block.get()) {
        std::memset(Block.get() + ReadBlockSize, 0, TextSlack);
        PlaceSentinel();
        for (int byte = 0; byte < 256; ++byte) {
            std::uint8_t kind = 0;
            if (byte >= 0x80) kind = High;
            if (byte <= CtrlZ && (Special >> byte & 1) != 0) kind = Held;
            if (byte <= CtrlZ && (LineEnds >> byte & 1) != 0) kind = LineEnd;
            if (byte == Sentinel || (byte == CtrlZ && !device)) kind |= MaybeEnd;
            Kinds[byte] = kind;
        }
    }

    // The next line, without its line end. The common line, one of at most
    // 31 bytes whole in the block with its line end, and nothing in it that
    // the rules treat specially, no other control byte and no high byte,
    // is taken here with one look of 32 bytes; any other goes on in
    // OtherLine.
    [[gnu::always_inline]] std::string_view ReadLine() {
        const std::uint8_t* const start = Next;
        // The look for high bytes goes with every look here: a line whose
        // first candidate is one is taken by OtherLine, which looks as asked.
        const std::uint64_t candidates = FirstCandidates<true>(start);
        if (candidates != 0) [[likely]] {
            const std::uint8_t* const at = start + __builtin_ctzll(candidates);
            if (const std::uint8_t* const next = NextLineAfter(at)) [[likely]]
                return Deliver(start, at, next);
        }
        return OtherLine();
    }

    // Whether a line may hold a 1Ah: only a device's can (rule 4).
    bool LinesMayHoldCtrlZ() const { return DeviceSource; }

    // Whether an LF that ends no line (one read as data, rule 2) has been
    // taken from the source so far.
    bool SawLoneLineFeed() const { return LoneLineFeed; }

    // Whether the line ReadLine last delivered holds a byte of 80h or more.
    // Known only while high bytes are looked for: after
    // StopLookingForHighBytes it is false.
    bool LineHeldHighByte() const { return LineHigh; }
    // The bytes of the line being read when ReadLine failed on it (a line too
    // long holds the first LongestLine of them). Only the byte loop fails, and
    // it starts the line afresh.
    std::string_view UnfinishedLine() const { return Copied.Line(Copied.Data() != nullptr ? CopiedLength : 0); }
    void StopLookingForHighBytes() { LookHigh = SeekHigh = false; }

    // The common answer here, without taking the byte and putting it back
    // (once the data have ended, only the sentinel is left in the block).
    [[gnu::always_inline]] bool AtEnd() {
        if ((Kinds[*Next] & MaybeEnd) == 0) [[likely]] return false;
        return AtEndOfBlock();
    }

private:
    // At the sentinel or a 1Ah: the end of the data, or of the block only.
    [[gnu::noinline]] bool AtEndOfBlock() {
        if (Next != End && (*Next != CtrlZ || DeviceSource)) return false;
        if (!MoreData) return true;
        if (ReadByte() < 0) return true;
        PutBack();
        return false;
    }

    static constexpr int Nul = 0x00, Lf = 0x0A, Cr = 0x0D, CtrlZ = 0x1A;
    // After the last byte of the block: a byte that stops every scan, and
    // after it a byte that is no LF, so that no CR LF pair starts at the
    // sentinel or at a CR just before it.
    static constexpr std::uint8_t Sentinel = Cr;
    void PlaceSentinel() {
        End[0] = Sentinel;
        End[1] = Nul;
    }
    // What a byte is to the rules, as bits of Kinds: it ends a line; it is
    // dropped or kept specially (or ends the data); it is 80h or more; it
    // may mean that no data is left (the sentinel, 1Ah in a disk file).
    static constexpr std::uint8_t LineEnd = 1, Held = 2, High = 4, MaybeEnd = 8;

    // CR LF as two bytes read from memory at once.
    static constexpr std::uint16_t CrLf = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;

    // Rules 1 and 8 in the block: where the next line starts after a line
    // that ends at `at`, none where `at` ends no line or where only the byte
    // loop can tell (the sentinel; a CR whose next byte is still to be
    // read). A CR LF pair is never the sentinel nor a CR whose LF is still
    // to be read (PlaceSentinel), so it is taken first, as it comes most.
    [[gnu::always_inline]] const std::uint8_t* NextLineAfter(const std::uint8_t* at) const {
        std::uint16_t pair;
        std::memcpy(&pair, at, 2);
        if (pair == CrLf) [[likely]]
            return at + 2;
        if ((Kinds[*at] & LineEnd) == 0 || at == End) return nullptr;
        if (*at == Cr && at + 1 == End) return nullptr;
        return at + 1;  // a CR alone, or an LF that ends a line
    }

    // The line from `start` to its line end at `at`, the next one from
    // `next`; `high`: it holds a byte of 80h or more.
    [[gnu::always_inline]] std::string_view Deliver(const std::uint8_t* start, const std::uint8_t* at,
                                                    const std::uint8_t* next, bool high = false) {
        Next = next;
        LineHigh = high;
        ++LinesDelivered;
        return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(at - start)};
    }

    // A line that is no common one, from the line's first byte: whole in
    // the block with its line end it is still a view into the block, found
    // by the scan over tabs and high bytes; anything else is copied.
    [[gnu::noinline]] std::string_view OtherLine() {
        const std::uint8_t* const start = Next;
        const std::uint8_t* at = start;
        bool seek = LookHigh;
        bool high = false;
        for (;;) {
            at = seek ? FirstCandidate<true>(at) : FirstCandidate<false>(at);
            const std::uint8_t kind = Kinds[*at];
            if ((kind & LineEnd) != 0) break;
            if ((kind & Held) != 0) return CopiedLine();
            // Any other control byte (a tab, say) is ordinary: go on.
            if ((kind & High) != 0) {
                high = true;
                seek = false;
            }
            ++at;
        }
        // A line too long, the sentinel, or a CR at the block's end: the
        // byte loop knows what to do.
        if (static_cast<std::size_t>(at - start) > LongestLine) return CopiedLine();
        const std::uint8_t* const next = NextLineAfter(at);
        if (next == nullptr) return CopiedLine();
        return Deliver(start, at, next, high);
    }

    // Any line, byte by byte where the rules need it, copied into the line
    // buffer. Out of line: the common line never comes here.
    [[gnu::noinline]] std::string_view CopiedLine() {
        LineHigh = false;
        SeekHigh = LookHigh;
        Copied.Room(LongestLine);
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
                if ((LineEnds >> Lf & 1) != 0) return Line();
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
        if (Next == End) {
            const std::size_t got = Input.Read(Block.get(), ReadBlockSize);
            Next = Block.get();
            End = Block.get() + got;
            PlaceSentinel();
            if (got == 0) {
                MoreData = false;
                return -1;
            }
        }
        const int byte = *Next++;
        if (byte == CtrlZ && !DeviceSource) {
            // Nothing from here on is read: the block ends here.
            --Next;
            End = Block.get() + (Next - Block.get());
            PlaceSentinel();
            MoreData = false;
            return -1;
        }
        return byte;
    }

    // Only ever directly after a byte was delivered, so it is still there.
    void PutBack() { --Next; }

    std::string_view Line() {
        ++LinesDelivered;
        return Copied.Line(CopiedLength);
    }

    void Append(char byte) {
        if (CopiedLength >= LongestLine) RaiseTooLong();
        Copied.Data()[CopiedLength++] = byte;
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
        const std::uint8_t* const from = Next;
        const std::uint8_t* const at = NextSpecial(from);
        const auto count = static_cast<std::size_t>(at - from);
        if (count > LongestLine - CopiedLength) {
            // Up to the limit the bytes are as good as taken; the next one
            // makes the line too long.
            std::memcpy(Copied.Data() + CopiedLength, from, LongestLine - CopiedLength);
            Next += LongestLine - CopiedLength;
            CopiedLength = LongestLine;
            RaiseTooLong();
        }
        std::memcpy(Copied.Data() + CopiedLength, from, count);
        CopiedLength += count;
        Next += count;
    }

    // The first byte from `at` on that the rules treat specially (CR, LF,
    // NUL, and 1Ah in a disk file), or the sentinel. On the way it marks
    // the line when it passes a byte of 80h or more, while those are looked
    // for and the line has shown none yet.
    const std::uint8_t* NextSpecial(const std::uint8_t* at) {
        const std::uint8_t* const end = End;
        for (;; ++at) {
            at = SeekHigh ? FirstCandidate<true>(at) : FirstCandidate<false>(at);
            if (at == end) return end;
            const std::uint8_t byte = *at;
            if (byte <= CtrlZ) {
                if ((Special >> byte & 1) != 0) return at;
            } else {
                LineHigh = true;
                SeekHigh = false;
            }
        }
    }

    // A bit for each of the 32 bytes from `at` that is 1Ah or below or, with
    // `High`, 80h or more (FirstCandidate's test); 0 when none is.
    template <bool High>
    [[gnu::always_inline]] static unsigned FirstCandidates(const std::uint8_t* at) {
#ifdef PELDRA_SSE2
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(Compare<High>(at))) |
                          static_cast<unsigned>(_mm_movemask_epi8(Compare<High>(at + 16))) << 16;
        return High ? bits : ~bits;
#else
        unsigned bits = 0;
        for (unsigned i = 0; i < 32; ++i)
            if (at[i] <= CtrlZ || (High && at[i] >= 0x80)) bits |= 1u << i;
        return bits;
#endif
    }

#ifdef PELDRA_SSE2
    // The candidates among 16 bytes, as bytes whose highest bit is set;
    // one arithmetic step on the bytes each.
    template <bool High>
    [[gnu::always_inline]] static __m128i Compare(const std::uint8_t* from) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        if constexpr (High) {
            // Taken as signed, the bytes below 1Bh are 00h to 1Ah and, as
            // negative numbers, 80h to FFh: exactly they stay negative when
            // 1Bh is taken off, with the result held at -128.
            return _mm_subs_epi8(bytes, _mm_set1_epi8(CtrlZ + 1));
        } else {
            // Added to 65h and held at FFh, a byte stays below 80h exactly
            // when it is 1Ah or below: its highest bit is then clear, and
            // the bits are taken the other way round (FirstCandidate).
            return _mm_adds_epu8(bytes, _mm_set1_epi8(0x7F - CtrlZ));
        }
    }
#endif

    // The first byte from `at` on that is 1Ah or below, where every byte the
    // rules treat specially lies (the sentinel among them), or, with `High`,
    // of 80h or more. The sentinel ends every search, so the block's end is
    // never tested; a look may read up to 63 bytes past the sentinel.
    template <bool High>
    [[gnu::always_inline]] static const std::uint8_t* FirstCandidate(const std::uint8_t* at) {
#ifdef PELDRA_SSE2
        constexpr std::size_t Width = 16;
        const auto bits = [](__m128i candidates) { return static_cast<unsigned>(_mm_movemask_epi8(candidates)); };
        // The first 32 bytes on their own, where most lines end; then 64 at
        // a time, where a long line spends its time.
        const unsigned first = FirstCandidates<High>(at);
        if (first != 0) return at + __builtin_ctz(first);
        at += 2 * Width;
        for (;; at += 4 * Width) {
            const __m128i a = Compare<High>(at), b = Compare<High>(at + Width), c = Compare<High>(at + 2 * Width),
                          d = Compare<High>(at + 3 * Width);
            // With High, any candidate makes the highest bit of its byte
            // set in the OR of the four; without, clear in their AND.
            const unsigned any = High ? bits(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))
                                      : ~bits(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))) & 0xFFFF;
            if (any != 0) {
                std::uint64_t mask = static_cast<std::uint64_t>(bits(a) | bits(b) << Width) |
                                     static_cast<std::uint64_t>(bits(c) | bits(d) << Width) << 2 * Width;
                if (!High) mask = ~mask;
                return at + __builtin_ctzll(mask);
            }
        }
#else
        while (*at > CtrlZ && (!High || *at < 0x80)) ++at;
        return at;
#endif
    }

    Source& Input;
    bool DeviceSource;
    std::uint32_t Special;   // a bit for each byte below 20h that the rules treat specially
    std::uint32_t LineEnds;  // a bit for each byte that ends a line: CR, and LF when read so
    std::uint8_t Kinds[256];  // what each byte is to the rules, as LineEnd, Held, High and MaybeEnd
    std::string Name;
    // The block, with the sentinel after its last byte and TextSlack bytes
    // after its end.
    std::unique_ptr<std::uint8_t[]> Block;
    // The next byte to deliver, and the end of the bytes read (where the
    // sentinel stands).
    const std::uint8_t* Next;
    std::uint8_t* End;
    bool MoreData = true;
    bool LoneLineFeed = false;
    bool LookHigh = true;
    // For the line being read: whether it holds a high byte, and whether
    // one is still looked for.
    bool LineHigh = false;
    bool SeekHigh = true;
    // A line copied out of the block, its room made on the first such line;
    // never longer than a line may be.
    SlackText Copied;
    std::size_t CopiedLength = 0;
    // The lines delivered so far.
    unsigned long long LinesDelivered = 0;
};

}  // namespace peldra
