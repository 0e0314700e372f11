// Throughput of the line reader and the formatter over in-memory inputs of
// the shapes that matter: ordinary prose, lines of exactly one record, long
// lines without a blank and long lines of words. Every input is built from a
// fixed seed, so runs compare.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>
#include <string_view>
#include <vector>

#include "format/line_reader.h"
#include "format/record_formatter.h"
#include "format/record_writer.h"
#include "tests/support/memory_channel.h"

namespace {

using peldra::test::MemorySource;

constexpr std::size_t InputSize = 4 << 20;

class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    std::size_t Between(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    }

    // Words of 1 to 12 letters separated by single blanks, exactly `length` long.
    std::string Words(std::size_t length) {
        std::string text;
        text.reserve(length + 13);
        while (text.size() < length) {
            if (!text.empty()) text.push_back(' ');
            const std::size_t word = Between(1, 12);
            for (std::size_t i = 0; i < word; ++i) text.push_back(static_cast<char>('a' + Between(0, 25)));
        }
        text.resize(length);
        return text;
    }

    // Printable characters other than the blank, `length` of them.
    std::string Solid(std::size_t length) {
        std::string text(length, 'x');
        for (char& c : text) c = static_cast<char>(Between('!', '~'));
        return text;
    }

private:
    std::mt19937 random_;
};

enum class Shape { Prose, Exact31, LongSolid, LongWords };

std::vector<std::string> MakeLines(Shape shape) {
    Generator generator(20240601u + static_cast<std::uint32_t>(shape));
    std::vector<std::string> lines;
    std::size_t total = 0;
    while (total < InputSize) {
        std::string line;
        switch (shape) {
        case Shape::Prose: {
            const std::size_t kind = generator.Between(0, 9);
            if (kind < 3)
                line = generator.Words(generator.Between(0, 30));
            else if (kind < 8)
                line = generator.Words(generator.Between(31, 120));
            else
                line = generator.Words(generator.Between(200, 2000));
            break;
        }
        case Shape::Exact31: line = generator.Words(31); break;
        case Shape::LongSolid: line = generator.Solid(generator.Between(1000, 32000)); break;
        case Shape::LongWords: line = generator.Words(generator.Between(20000, 32000)); break;
        }
        total += line.size() + 2;
        lines.push_back(std::move(line));
    }
    return lines;
}

const std::vector<std::string>& Lines(Shape shape) {
    static std::vector<std::string> cache[4];
    auto& lines = cache[static_cast<int>(shape)];
    if (lines.empty()) lines = MakeLines(shape);
    return lines;
}

const std::string& SourceBytes(Shape shape) {
    static std::string cache[4];
    auto& bytes = cache[static_cast<int>(shape)];
    if (bytes.empty())
        for (const auto& line : Lines(shape)) bytes.append(line).append("\r\n");
    return bytes;
}

// A sink that only counts, so the writer's blocking is measured and not a
// growing string.
struct CountingSink {
    std::size_t stored = 0;
    std::size_t Write(const std::uint8_t* bytes, std::size_t size) {
        benchmark::DoNotOptimize(bytes);
        stored += size;
        return size;
    }
    std::error_code ShortWriteError() const { return {}; }
    void Truncate() {}
    void SeekEnd() {}
    void Keep() {}
    void Close() {}
};

// Takes the records of the formatter alone.
struct RecordCounter {
    std::size_t records = 0;
    void WriteRecord(std::string_view record) {
        benchmark::DoNotOptimize(record.data());
        ++records;
    }
    void WritePadded(std::string_view text) {
        char record[peldra::RecordWidth];
        peldra::PadRecord(text, record);
        WriteRecord({record, peldra::RecordWidth});
    }
};

void FormatterOnly(benchmark::State& state, Shape shape) {
    const auto& lines = Lines(shape);
    std::size_t bytes = 0;
    for (const auto& line : lines) bytes += line.size();
    for (auto _ : state) {
        RecordCounter counter;
        for (const auto& line : lines) peldra::FormatLine(line, counter);
        benchmark::DoNotOptimize(counter.records);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void ReaderOnly(benchmark::State& state, Shape shape) {
    MemorySource source{SourceBytes(shape), peldra::ReadBlockSize};
    for (auto _ : state) {
        source.offset = 0;
        peldra::LineReader<MemorySource> reader(source, false);
        do {
            const std::string_view line = reader.ReadLine();
            benchmark::DoNotOptimize(line.data());
        } while (!reader.AtEnd());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.bytes.size()));
}

// Reader, formatter and writer as the run joins them, without a disk.
void WholeChain(benchmark::State& state, Shape shape) {
    MemorySource source{SourceBytes(shape), peldra::ReadBlockSize};
    std::size_t written = 0;
    for (auto _ : state) {
        source.offset = 0;
        CountingSink sink;
        peldra::LineReader<MemorySource> reader(source, false);
        peldra::RecordWriter<CountingSink> writer(sink, peldra::DestinationKind::DiskFile);
        {
            // The records put in place, as the run puts those of a disk file.
            peldra::RecordWriter<CountingSink>::BlockRecords records(writer);
            do {
                peldra::FormatLine(reader.ReadLine(), records);
            } while (!reader.AtEnd());
        }
        writer.Close();
        written = sink.stored;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.bytes.size()));
    state.counters["out/in"] = static_cast<double>(written) / static_cast<double>(source.bytes.size());
}

#define PELDRA_SHAPES(function)                                              \
    BENCHMARK_CAPTURE(function, prose_crlf, Shape::Prose)->Unit(benchmark::kMillisecond);          \
    BENCHMARK_CAPTURE(function, exact_31, Shape::Exact31)->Unit(benchmark::kMillisecond);          \
    BENCHMARK_CAPTURE(function, long_no_blank, Shape::LongSolid)->Unit(benchmark::kMillisecond);   \
    BENCHMARK_CAPTURE(function, long_words, Shape::LongWords)->Unit(benchmark::kMillisecond)

PELDRA_SHAPES(FormatterOnly);
PELDRA_SHAPES(ReaderOnly);
PELDRA_SHAPES(WholeChain);

}  // namespace

BENCHMARK_MAIN();
