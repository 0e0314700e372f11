#include "format/record_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/memory_channel.h"
#include "tests/support/support.h"

namespace peldra {
namespace {

using test::CodeOf;
using test::MemorySink;

std::string Record(char c) { return std::string(31, c); }

TEST(RecordWriter, RecordsAreTheirBytesThenCrLfInBlocksOf512) {
    MemorySink sink;
    sink.stored = "old content";
    RecordWriter<MemorySink> writer(sink, DestinationKind::DiskFile);
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        const std::string text = Record(static_cast<char>('a' + i % 26));
        writer.WriteRecord(text);
        expected += text + "\r\n";
        if (!sink.truncated) {
            EXPECT_EQ(sink.stored, "old content");
            EXPECT_LE(expected.size(), BlockSize) << "never more than 512 bytes held";
            continue;
        }
        EXPECT_LE(expected.size() - sink.stored.size(), BlockSize) << "never more than 512 bytes held";
        EXPECT_EQ(sink.stored.size() % BlockSize, 0u);
    }
    EXPECT_EQ(sink.stored, expected.substr(0, sink.stored.size())) << "old content gone at the first write-out";
    writer.Close();
    EXPECT_EQ(sink.stored, expected);
    EXPECT_EQ(sink.stored.size(), 33u * 40);
    EXPECT_TRUE(sink.closed);
    EXPECT_EQ(sink.largest_write, BlockSize);
}

TEST(RecordWriter, AnExistingFileKeepsItsContentUntilTheFirstWriteOutAndIsEmptiedAtClose) {
    MemorySink sink;
    sink.stored = "old";
    {
        RecordWriter<MemorySink> writer(sink, DestinationKind::DiskFile);
        writer.WriteRecord(Record('x'));
        EXPECT_EQ(sink.stored, "old");
        EXPECT_FALSE(sink.truncated);
    }
    MemorySink empty;
    empty.stored = "old";
    RecordWriter<MemorySink> writer(empty, DestinationKind::DiskFile);
    writer.Close();
    EXPECT_TRUE(empty.truncated);
    EXPECT_EQ(empty.stored, "");
}

TEST(RecordWriter, RunningOutOfRoomKeepsWhatWasStoredClosesAndRaises61) {
    MemorySink sink;
    sink.room = 1024;
    RecordWriter<MemorySink> writer(sink, DestinationKind::DiskFile);
    EXPECT_EQ(CodeOf([&] {
                  for (int i = 0; i < 100; ++i) writer.WriteRecord(Record('r'));
              }),
              ErrorCode::DiskFull);
    EXPECT_TRUE(writer.Closed());
    EXPECT_TRUE(sink.closed);
    EXPECT_EQ(sink.stored.size(), 1024u);
    std::string expected;
    while (expected.size() < 1024) expected += Record('r') + "\r\n";
    EXPECT_EQ(sink.stored, expected.substr(0, 1024));
}

TEST(RecordWriter, AFileThatCannotBeEmptiedKeepsItsOldContentWhole) {
    MemorySink sink;
    sink.stored = std::string(2000, 'o');
    sink.truncate_fails = true;
    RecordWriter<MemorySink> writer(sink, DestinationKind::DiskFile);
    int failures = 0;
    for (int i = 0; i < 40; ++i) {
        try {
            writer.WriteRecord(Record('n'));
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.Code(), ErrorCode::PathFileAccessError);
            ++failures;
        }
    }
    EXPECT_GT(failures, 1) << "every write-out tries to empty the file again";
    EXPECT_THROW(writer.Close(), Failure);
    EXPECT_EQ(sink.stored, std::string(2000, 'o')) << "no new byte over the old content";
    EXPECT_EQ(sink.writes, 0);
}

TEST(RecordWriter, ADeviceTakesEachRecordInOneWriteWithout1Ah) {
    MemorySink sink;
    sink.stored = "kept";
    RecordWriter<MemorySink> writer(sink, DestinationKind::Device);
    writer.WriteRecord(Record('a').replace(1, 1, "\x1A"));
    EXPECT_EQ(sink.stored, "kept" + std::string(30, 'a') + "\r\n");
    EXPECT_EQ(sink.writes, 1);
    writer.WritePadded("\x1A" "c\x1A");
    EXPECT_EQ(sink.stored, "kept" + std::string(30, 'a') + "\r\nc" + std::string(28, ' ') + "\r\n")
        << "padded to 31, then its 1Ah left out";
    EXPECT_EQ(sink.writes, 2);
    writer.Close();
    EXPECT_FALSE(sink.truncated);
    EXPECT_EQ(sink.writes, 2);
}

TEST(RecordWriter, APipeIsWrittenInBlocksWithout1AhAndNeverEmptied) {
    MemorySink sink;
    sink.stored = "kept";
    RecordWriter<MemorySink> writer(sink, DestinationKind::Stream);
    std::string expected = "kept";
    for (int i = 0; i < 40; ++i) {
        writer.WriteRecord(Record('p').replace(3, 1, "\x1A"));
        expected += Record('p').erase(3, 1) + "\r\n";
        writer.WritePadded("ab\x1A");
        expected += "ab" + std::string(28, ' ') + "\r\n";
    }
    EXPECT_EQ(sink.stored, expected.substr(0, sink.stored.size()));
    EXPECT_EQ((sink.stored.size() - 4) % BlockSize, 0u);
    EXPECT_EQ(sink.largest_write, BlockSize);
    writer.Close();
    EXPECT_EQ(sink.stored, expected);
    EXPECT_FALSE(sink.truncated);
    EXPECT_TRUE(sink.closed);
}

TEST(RecordWriter, PaddedRecordsAreTheTextThenBlanksOnEveryKind) {
    for (const DestinationKind kind : {DestinationKind::DiskFile, DestinationKind::Device, DestinationKind::Stream}) {
        MemorySink sink;
        RecordWriter<MemorySink> writer(sink, kind);
        std::string expected;
        for (std::size_t length = 0; length <= 31; ++length) {
            const std::string text(length, static_cast<char>('A' + length % 26));
            writer.WritePadded(text);
            expected += text + std::string(31 - length, ' ') + "\r\n";
        }
        // Enough records that some are split between two blocks.
        for (int i = 0; i < 20; ++i) {
            writer.WritePadded("split");
            expected += "split" + std::string(26, ' ') + "\r\n";
        }
        writer.Close();
        EXPECT_EQ(sink.stored, expected) << static_cast<int>(kind);
    }
}

TEST(RecordWriter, AWriteThatStoresTooLittleIs57OnADeviceOrPipe) {
    for (const DestinationKind kind : {DestinationKind::Device, DestinationKind::Stream}) {
        MemorySink full;
        full.room = 1;
        RecordWriter<MemorySink> writer(full, kind);
        EXPECT_EQ(CodeOf([&] {
                      for (int i = 0; i < 20; ++i) writer.WriteRecord(Record('d'));
                      writer.Close();
                  }),
                  ErrorCode::DeviceIoError);
        EXPECT_TRUE(writer.Closed());
        EXPECT_TRUE(full.closed);
        EXPECT_NO_THROW(writer.Close()) << "a file closed by its failure is not closed again";
    }
}

}  // namespace
}  // namespace peldra
