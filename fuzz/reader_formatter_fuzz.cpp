// The line reader and the record formatter together, fed arbitrary bytes.
//
// 1. The bytes are read as a disk file three times, once in whole blocks and
//    twice in short reads of sizes taken from the input's length (1 to 61,
//    and 16 to 68, around the scan's widths, so that the scan starts and
//    ends at every offset), and once as a device; the lines must be those of
//    the reference model written out below, and the disk readings must
//    agree. All of this is done twice: with LF as data, and with LF as a
//    line end too. Each reading also says, line by line, whether the line
//    holds a byte of 80h or more, and whether an LF was taken as data: both
//    must be exact. One reading feeds the survey as the run does, only the
//    lines that hold a high byte, and stops looking for them once the survey
//    has seen a byte outside UTF-8; its answer must be the survey's of every
//    line, and the reader must say no high byte from then on.
// 2. Every record is exactly 31 bytes; the destination is 33 bytes per
//    record, each record followed by CR LF: the writer's padding in place
//    gives the same destination as records padded apart, and a pipe or
//    device destination the same without its 1Ah bytes. The reader's own
//    lines, formatted as the run formats them, straight from the reader's
//    block and line buffer into records put in place in the writer's block
//    (of a disk file and of a pipe) and into one write each (a device),
//    read in the three ways above and starting at another offset of the
//    writer's block each time, give the same destination.
// 3. The bytes of a line other than blanks come out in its records, in
//    order, none lost and none added; a line of 31 or fewer is one record.
// 4. A line too long for the reader must be one the reference model finds
//    too long, and nothing after it is read.
// 5. Each line read with LF as a line end too is written as ASCII: every
//    byte of the result is printable ASCII or a tab; a line of those alone
//    (after a byte-order mark at the source's start) is the same view; the
//    converter that has written every line before gives what a fresh one
//    gives. DecodeUtf8 agrees with the library's decoder on every byte.
// 6. The ASCII lines' tabs, expanded at a width taken from the first byte,
//    are those of a column-by-column model, and the expanded lines make
//    records as in 2 and 3.
// 7. The survey of the lines read by default finds UTF-8 exactly when a byte
//    of 80h or more was seen and the library's decoder accepts every line.
// Any failed check aborts, which the fuzzer reports as a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <utf8proc.h>

#include "format/ascii_text.h"
#include "format/line_reader.h"
#include "format/record_formatter.h"
#include "format/record_writer.h"
#include "tests/support/memory_channel.h"

namespace {

using peldra::test::MemorySink;
using peldra::test::MemorySource;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// A reference model of the line reader, byte by byte: CR ends a line
// and takes an LF right after it; LF is data; a CR directly after an LF of
// the same line is data; NUL is dropped and breaks "directly after"; 1Ah
// ends the data of a disk file; a last line without CR is a line. With
// `line_feed_ends`, LF ends a line as well and is never data.
std::vector<std::string> ReferenceLines(std::string_view bytes, bool device, bool line_feed_ends) {
    if (!device) bytes = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::string line;
        bool after_lf = false;
        while (at < bytes.size()) {
            const char byte = bytes[at++];
            if (byte == '\n' && line_feed_ends) break;
            if (byte == '\r' && !after_lf) {
                if (at < bytes.size() && bytes[at] == '\n') ++at;
                break;
            }
            if (byte != '\0') line += byte;
            after_lf = byte == '\n';
        }
        lines.push_back(line);
    }
    return lines;
}

std::string NonBlank(std::string_view text) {
    std::string kept;
    for (const char byte : text)
        if (byte != ' ') kept += byte;
    return kept;
}

// The lines as the reader delivers them, read the way the run reads them;
// `too_long` is set when the reader refused a line.
bool HoldsHigh(std::string_view line) {
    for (const char byte : line)
        if (static_cast<unsigned char>(byte) >= 0x80) return true;
    return false;
}

std::vector<std::string> ReaderLines(const std::string& bytes, std::size_t chunk, bool device, bool line_feed_ends,
                                     bool& too_long, peldra::TextSurvey* survey = nullptr) {
    MemorySource source{bytes, chunk};
    peldra::LineReader<MemorySource> reader(source, device, line_feed_ends);
    std::vector<std::string> lines;
    too_long = false;
    bool looking = true;
    bool line_feed_data = false;
    std::string line;
    try {
        if (reader.AtEnd()) return lines;
        do {
            line = reader.ReadLine();
            lines.push_back(line);
            Check(reader.LineHeldHighByte() == (looking && HoldsHigh(line)), "a line's high bytes are told exactly");
            if (survey != nullptr && reader.LineHeldHighByte()) {
                survey->Look(line);
                if (!survey->Utf8()) {
                    reader.StopLookingForHighBytes();
                    looking = false;
                }
            }
            line_feed_data = line_feed_data || line.find('\n') != std::string::npos;
            Check(reader.SawLoneLineFeed() == line_feed_data, "an LF taken as data is told");
        } while (!reader.AtEnd());
    } catch (const peldra::Failure& failure) {
        Check(failure.Code() == peldra::ErrorCode::IllegalFunctionCall, "only a long line is refused");
        too_long = true;
    }
    return lines;
}

void CheckLines(const std::vector<std::string>& got, bool too_long, const std::vector<std::string>& plain) {
    if (too_long) {
        Check(got.size() < plain.size(), "a refused line is one of the reference lines");
        Check(plain[got.size()].size() > peldra::LongestLine, "only a line too long is refused");
    } else {
        Check(got.size() == plain.size(), "as many lines as the reference model");
    }
    for (std::size_t i = 0; i < got.size(); ++i) Check(got[i] == plain[i], "each line as the reference model has it");
}

std::string Without1Ah(std::string text) {
    std::erase(text, '\x1A');
    return text;
}

// Checks each record of the formatter and keeps what a destination must hold.
struct RecordCheck {
    std::string& kept;
    std::string& expected;
    std::size_t& records;
    void WriteRecord(std::string_view record) {
        Check(record.size() == peldra::RecordWidth, "every record is 31 bytes");
        kept += NonBlank(record);
        expected.append(record);
        expected += "\r\n";
        ++records;
    }
    void WritePadded(std::string_view text) {
        Check(text.size() <= peldra::RecordWidth, "only a text of at most 31 bytes is padded");
        char record[peldra::RecordWidth];
        peldra::PadRecord(text, record);
        WriteRecord({record, peldra::RecordWidth});
    }
};

// Returns what a disk destination of the lines holds.
std::string FormatAndCheck(const std::vector<std::string>& lines) {
    MemorySink disk, device, stream;
    peldra::RecordWriter<MemorySink> disk_writer(disk, peldra::DestinationKind::DiskFile);
    peldra::RecordWriter<MemorySink> device_writer(device, peldra::DestinationKind::Device);
    peldra::RecordWriter<MemorySink> stream_writer(stream, peldra::DestinationKind::Stream);
    std::string expected;
    for (const std::string& line : lines) {
        std::string kept;
        std::size_t records = 0;
        RecordCheck check{kept, expected, records};
        peldra::FormatLine(line, check);
        Check(kept == NonBlank(line), "the non-blank bytes of a line come out in order, none lost or added");
        Check(records >= 1, "every line gives a record");
        if (line.size() <= peldra::RecordWidth) Check(records == 1, "a short line is one record");
        Check(records * peldra::RecordWidth + (records - 1) >= line.size(), "at most one blank dropped per break");
        peldra::FormatLine(line, disk_writer);
        peldra::FormatLine(line, device_writer);
        peldra::FormatLine(line, stream_writer);
    }
    disk_writer.Close();
    device_writer.Close();
    stream_writer.Close();
    Check(disk.stored.size() % 33 == 0, "the destination is 33 bytes per record");
    Check(disk.stored == expected, "the destination holds each record followed by CR LF");
    Check(device.stored == Without1Ah(expected), "a device gets the records without their 1Ah bytes");
    Check(stream.stored == Without1Ah(expected), "a pipe gets the records without their 1Ah bytes");
    return expected;
}

// The records of the reader's own lines, put in place into the block of a
// disk file and of a pipe, and one write each to a device, as the run does
// where no 1Ah can come: the formatter and the writer copy fixed sizes out
// of the views into the reader's block and line buffer, so these run with
// every line end at every offset of the block that the reads' sizes give.
// `lead` records go through the one-by-one path first, so that the records
// put in place start at another offset of the writer's block each time.
// The destinations must hold `expected`.
void InPlaceCheck(const std::string& bytes, std::size_t chunk, bool line_feed_ends, std::size_t lead,
                  const std::string& expected) {
    MemorySource source{bytes, chunk};
    peldra::LineReader<MemorySource> reader(source, false, line_feed_ends);
    MemorySink disk, stream, device;
    peldra::RecordWriter<MemorySink> disk_writer(disk, peldra::DestinationKind::DiskFile);
    peldra::RecordWriter<MemorySink> stream_writer(stream, peldra::DestinationKind::Stream);
    peldra::RecordWriter<MemorySink> device_writer(device, peldra::DestinationKind::Device);
    Check(disk_writer.PathFor(reader.LinesMayHoldCtrlZ()) == peldra::RecordPath::Block, "a disk file takes records in place");
    Check(stream_writer.PathFor(false) == peldra::RecordPath::Block, "so does a pipe without 1Ah");
    Check(device_writer.PathFor(false) == peldra::RecordPath::Device, "a device without 1Ah takes a write each");
    std::string leading;
    for (std::size_t i = 0; i < lead; ++i) {
        const std::string text(i % 32, static_cast<char>('a' + i % 26));
        disk_writer.WritePadded(text);
        stream_writer.WritePadded(text);
        leading += text + std::string(peldra::RecordWidth - text.size(), ' ') + "\r\n";
    }
    try {
        if (!reader.AtEnd()) {
            peldra::RecordWriter<MemorySink>::BlockRecords disk_records(disk_writer);
            peldra::RecordWriter<MemorySink>::BlockRecords stream_records(stream_writer);
            peldra::RecordWriter<MemorySink>::DeviceRecords device_records(device_writer);
            do {
                const std::string_view line = reader.ReadLine();
                peldra::FormatLine(line, disk_records);
                peldra::FormatLine(line, stream_records);
                peldra::FormatLine(line, device_records);
            } while (!reader.AtEnd());
        }
    } catch (const peldra::Failure& failure) {
        Check(failure.Code() == peldra::ErrorCode::IllegalFunctionCall, "only a long line is refused");
    }
    disk_writer.Close();
    stream_writer.Close();
    device_writer.Close();
    Check(disk.stored == leading + expected, "records put in place are the records written one by one");
    Check(stream.stored == leading + expected, "a pipe's records put in place are the same");
    Check(device.stored == expected, "a device's records one write each are the same");
}

// The length of the well-formed UTF-8 sequence at `at` by the library's
// decoder, and its code point; 0 where there is none.
std::size_t LibraryDecode(std::string_view line, std::size_t at, char32_t& code_point) {
    utf8proc_int32_t value = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(line.data() + at),
                                                     static_cast<utf8proc_ssize_t>(line.size() - at), &value);
    if (length <= 0) return 0;
    code_point = static_cast<char32_t>(value);
    return static_cast<std::size_t>(length);
}

// Printable ASCII and tabs only.
bool Printable(std::string_view text) {
    for (const char byte : text)
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
    return true;
}

// DecodeUtf8 against the library's decoder at every byte of a line.
void DecodeCheck(std::string_view line) {
    for (std::size_t at = 0; at < line.size(); ++at) {
        char32_t code_point = 0;
        const std::size_t length = LibraryDecode(line, at, code_point);
        char32_t ours = 0;
        const std::size_t our_length =
            peldra::DecodeUtf8(reinterpret_cast<const unsigned char*>(line.data() + at), line.size() - at, ours);
        Check(our_length == length && (length == 0 || ours == code_point), "DecodeUtf8 decodes as the library does");
    }
}

std::string ReferenceTabs(std::string_view line, std::size_t width) {
    std::string expanded;
    for (const char byte : line) {
        if (byte != '\t') {
            expanded += byte;
            continue;
        }
        do expanded += ' ';
        while (expanded.size() % width != 0);
    }
    return expanded;
}

// The lines written as ASCII and their tabs expanded, as the run does with
// one converter and one expander for the whole source.
void AsciiAndTabsCheck(const std::vector<std::string>& lines, int tab_width) {
    peldra::AsciiConverter ascii;
    peldra::TabExpander tabs(tab_width);
    std::vector<std::string> expanded_lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        DecodeCheck(line);
        const std::string_view converted = ascii.Convert(line, i == 0);
        Check(Printable(converted), "-a writes printable ASCII and tabs only");
        if (Printable(line)) Check(converted.data() == line.data(), "a line of printable ASCII is the same view");
        if (i == 0 && line.starts_with("\xEF\xBB\xBF") && Printable(std::string_view(line).substr(3)))
            Check(converted.data() == line.data() + 3, "a printable line after a dropped BOM is a view into it");
        const std::string converted_copy(converted);
        peldra::AsciiConverter fresh;
        Check(fresh.Convert(line, i == 0) == converted_copy, "what a line gives does not depend on the lines before");
        const std::string_view expanded = tabs.Expand(converted_copy);
        Check(expanded == ReferenceTabs(converted_copy, static_cast<std::size_t>(tab_width)),
              "each line's tabs as the column model has them");
        if (converted_copy.find('\t') == std::string::npos)
            Check(expanded.data() == converted_copy.data(), "a line without a tab is the same view");
        expanded_lines.emplace_back(expanded);
    }
    FormatAndCheck(expanded_lines);
}

void SurveyCheck(const std::vector<std::string>& lines) {
    peldra::TextSurvey survey;
    bool high = false, well_formed = true;
    for (const std::string& line : lines) {
        survey.Look(line);
        for (std::size_t at = 0; at < line.size();) {
            char32_t code_point = 0;
            const std::size_t length = LibraryDecode(line, at, code_point);
            high = high || static_cast<unsigned char>(line[at]) >= 0x80;
            if (length == 0) {
                well_formed = false;
                break;
            }
            at += length;
        }
    }
    Check(survey.Utf8() == (high && well_formed), "the survey finds UTF-8 exactly when all of it is well-formed");
}

void ReadAndCheck(const std::string& bytes, bool line_feed_ends, int tab_width) {
    const std::vector<std::string> plain = ReferenceLines(bytes, false, line_feed_ends);
    bool too_long = false;
    const std::vector<std::string> blocks = ReaderLines(bytes, peldra::ReadBlockSize, false, line_feed_ends, too_long);
    CheckLines(blocks, too_long, plain);
    bool short_too_long = false;
    const std::vector<std::string> short_reads =
        ReaderLines(bytes, 1 + bytes.size() % 61, false, line_feed_ends, short_too_long);
    Check(short_reads == blocks && short_too_long == too_long, "short reads give the same lines");
    bool offset_too_long = false;
    peldra::TextSurvey run_survey;
    const std::vector<std::string> offset_reads =
        ReaderLines(bytes, 16 + bytes.size() % 53, false, line_feed_ends, offset_too_long, &run_survey);
    Check(offset_reads == blocks && offset_too_long == too_long, "reads around the scan's widths give the same lines");
    const std::string expected = FormatAndCheck(blocks);
    for (const std::size_t chunk : {peldra::ReadBlockSize, 1 + bytes.size() % 61, 16 + bytes.size() % 53})
        InPlaceCheck(bytes, chunk, line_feed_ends, bytes.size() % 17, expected);
    if (line_feed_ends) {
        AsciiAndTabsCheck(blocks, tab_width);
    } else {
        SurveyCheck(blocks);
        peldra::TextSurvey every_line;
        for (const std::string& line : blocks) every_line.Look(line);
        Check(run_survey.Utf8() == every_line.Utf8(), "the survey of the lines the reader names is that of every line");
    }

    const std::vector<std::string> device_plain = ReferenceLines(bytes, true, line_feed_ends);
    bool device_too_long = false;
    const std::vector<std::string> device = ReaderLines(bytes, 1, true, line_feed_ends, device_too_long);
    CheckLines(device, device_too_long, device_plain);
    FormatAndCheck(device);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const int tab_width = size == 0 ? 8 : 1 + data[0] % 99;
    ReadAndCheck(bytes, false, tab_width);
    ReadAndCheck(bytes, true, tab_width);
    return 0;
}
