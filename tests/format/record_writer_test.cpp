#include "format/record_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/memory_channel.h"

namespace peldra {
namespace {

using testing::MemorySink;

std::string Record(char c) { return std::string(31, c); }

TEST(RecordWriter, RecordsAreTheirBytesThenCrLfInBlocksOf512) {
    MemorySink sink;
    sink.stored = "old content";
    RecordWriter<MemorySink> writer(sink, false);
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
        RecordWriter<MemorySink> writer(sink, false);
        writer.WriteRecord(Record('x'));
        EXPECT_EQ(sink.stored, "old");
        EXPECT_FALSE(sink.truncated);
    }
    MemorySink empty;
    empty.stored = "old";
    RecordWriter<MemorySink> writer(empty, false);
    writer.Close();
    EXPECT_TRUE(empty.truncated);
    EXPECT_EQ(empty.stored, "");
}

TEST(RecordWriter, ALongTextAfterAWriteOutGoesOutInOneWrite) {
    MemorySink sink;
    RecordWriter<MemorySink> writer(sink, false);
    writer.WriteRecord(std::string(510, 'a'));  // 512 held
    const std::string text(2000, 'b');
    writer.WriteRecord(text);
    EXPECT_EQ(sink.largest_write, 2000u);
    writer.Close();
    EXPECT_EQ(sink.stored, std::string(510, 'a') + "\r\n" + text + "\r\n");
}

TEST(RecordWriter, RunningOutOfRoomKeepsWhatWasStoredClosesAndRaises61) {
    MemorySink sink;
    sink.room = 1024;
    RecordWriter<MemorySink> writer(sink, false);
    try {
        for (int i = 0; i < 100; ++i) writer.WriteRecord(Record('r'));
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Code(), ErrorCode::DiskFull);
    }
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
    RecordWriter<MemorySink> writer(sink, false);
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

TEST(RecordWriter, ADeviceTakesEachRecordAtOnceWithout1Ah) {
    MemorySink sink;
    sink.stored = "kept";
    RecordWriter<MemorySink> writer(sink, true);
    writer.WriteRecord("a\x1A" "b");
    EXPECT_EQ(sink.stored, "keptab\r\n");
    EXPECT_EQ(sink.largest_write, 1u);
    writer.Close();
    EXPECT_FALSE(sink.truncated);
    MemorySink full;
    full.room = 1;
    RecordWriter<MemorySink> device(full, true);
    try {
        device.WriteRecord("ab");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Code(), ErrorCode::DeviceIoError);
    }
}

}  // namespace
}  // namespace peldra
