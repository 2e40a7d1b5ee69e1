// The file jobs of the builder: numbering, index image, split and scrambling, with their
// end texts and their edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "builder/index_image_job.h"
#include "builder/numbering_job.h"
#include "builder/scramble_job.h"
#include "builder/split_job.h"
#include "db/database_files.h"
#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/settings.h"
#include "platform/ui_port.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using testing::readPlainFile;
using testing::ScopedTempDir;
using testing::writePlainFile;

// Appends the in-memory bytes of `count` records back to back, the layout the jobs expect of a
// data file. The names 公司0, 公司1 and so on keep the records distinct. `tail` adds bytes after the
// last record, so a test can make a file whose size is no multiple of the record size.
std::string recordsBytes(int count, const std::string& tail = {}) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        CompanyRecord r = testing::makeRecord("公司" + std::to_string(i));
        bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return bytes + tail;
}

// Copies record `i` out instead of casting a pointer, because a string's bytes need not be aligned
// for a CompanyRecord. There is no range check: the caller must know that (i + 1) * kRecordSize
// bytes are present.
CompanyRecord recordAt(const std::string& bytes, std::size_t i) {
    CompanyRecord r;
    std::memcpy(static_cast<void*>(&r), bytes.data() + i * kRecordSize, sizeof r);
    return r;
}

// Takes the string by value, so the caller keeps its plain copy for later comparison. The key
// comes from the same settings the jobs run under, which makes the result the exact bytes expected
// on disk.
std::string scrambled(std::string bytes) {
    xorBytes(bytes.data(), bytes.size(), platform::settings().fileKey);
    return bytes;
}

// The recorded texts add up from one job to the next, so a test that checks the messages of a
// second job clears the recording first. The whole list is compared, which also catches an extra
// message.
std::vector<std::string> messages() { return platform::recordingMessages().messages(); }

TEST(NumberingJob, NumbersConsecutivelyAcrossFilesWithOffsetsPerFile) {
    JobProgress progress;
    ScopedTempDir dir;
    writePlainFile("a.dat", recordsBytes(2));
    writePlainFile("b.dat", recordsBytes(3));
    ASSERT_EQ(runNumberingJob({"a.dat", "b.dat"}, platform::messages(), progress), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"done"});
    struct Expected {
        const char* file;
        std::size_t index;
        std::uint32_t offset, number;
    };
    // The number runs on across files while the offset starts again in each: a.dat holds two
    // records, so b.dat begins with 11000003 at offset 0. The offsets are multiples of the record
    // size, 6176, so the third record of b.dat stands at 12352.
    for (const Expected& e :
         {Expected{"a.dat", 0, 0, 11000001}, Expected{"a.dat", 1, 6176, 11000002},
          Expected{"b.dat", 0, 0, 11000003}, Expected{"b.dat", 1, 6176, 11000004},
          Expected{"b.dat", 2, 12352, 11000005}}) {
        const CompanyRecord r = recordAt(readPlainFile(e.file), e.index);
        EXPECT_EQ(r.recordFlag, 1) << e.file << e.index;
        EXPECT_EQ(r.fileOffset, e.offset) << e.file << e.index;
        EXPECT_EQ(r.recordNo, e.number) << e.file << e.index;
    }
}

TEST(NumberingJob, LegacyBaseAndMissingFileStopsAfterTheFilesBefore) {
    JobProgress progress;
    ScopedTempDir dir;
    writePlainFile("a.dat", recordsBytes(1));
    writePlainFile("c.dat", recordsBytes(1));
    const std::string untouched = readPlainFile("c.dat");
    // Files are handled in list order and there is no rollback: a.dat keeps its new number after
    // the failure, and c.dat, behind the missing file, is never reached. The base is the number of
    // the first record itself, not the one before it.
    EXPECT_EQ(runNumberingJob({"a.dat", "missing.dat", "c.dat"}, platform::messages(), progress,
                              kLegacyNumberingBase),
              -1);
    EXPECT_EQ(messages(), std::vector<std::string>{"GetFileData fail."});
    EXPECT_EQ(recordAt(readPlainFile("a.dat"), 0).recordNo, 82285842u);
    EXPECT_EQ(readPlainFile("c.dat"), untouched);
}

TEST(NumberingJob, FailedWriteIsReportedAndLeavesTheFileWhole) {
    JobProgress progress;
    ScopedTempDir dir;
    const std::string before = recordsBytes(3, "tail");
    writePlainFile("a.dat", before);
    platform::injectFault(platform::FileOp::write, 1, false);
    EXPECT_EQ(runNumberingJob({"a.dat"}, platform::messages(), progress), -1);
    // The fault is cleared before anything else touches a file, so it can't leak into later writes
    // of this test program.
    platform::clearFaults();
    EXPECT_EQ(messages(), std::vector<std::string>{"WriteFile fail."});
    const std::string after = readPlainFile("a.dat");
    ASSERT_EQ(after.size(), before.size());
    // The numbering fields fill the first 12 bytes of a record. The failure may come before or
    // after some of them were written, so they are left out and the comparison starts at byte 12
    // of each record.
    for (std::size_t at = 0; at + kRecordSize <= after.size();
         at += kRecordSize)  // only numbering fields may differ
        EXPECT_EQ(after.substr(at + 12, kRecordSize - 12),
                  before.substr(at + 12, kRecordSize - 12));
}

TEST(NumberingAndIndexImage, FileWithTrailingBytesCountsOnlyWholeRecords) {
    JobProgress progress;
    ScopedTempDir dir;
    std::filesystem::create_directories("config");
    const std::string tail(100, 'T');
    writePlainFile("a.dat", recordsBytes(2, tail));
    writePlainFile("b.dat", recordsBytes(1));
    ASSERT_EQ(runNumberingJob({"a.dat", "b.dat"}, platform::messages(), progress), 0);
    const std::string a = readPlainFile("a.dat");
    // The file has 2 * 6176 + 100 bytes. The 100 bytes at the end must neither be changed nor
    // counted as a third record, or b.dat would start at 11000004.
    ASSERT_EQ(a.size(), 2u * kRecordSize + tail.size());
    EXPECT_EQ(a.substr(2 * kRecordSize), tail);
    EXPECT_EQ(recordAt(readPlainFile("b.dat"), 0).recordNo, 11000003u);

    // The image is made from the files as the numbering job left them, so the locators below must
    // agree with the numbers and offsets checked above.
    ASSERT_EQ(runIndexImageJob({"a.dat", "b.dat"}, "config", platform::messages(), progress), 0);
    std::int64_t size = 0;
    DatabaseDescription desc;
    HeapBytes descBytes = readWholeScrambled("config/10200.dcp", size);
    // The data files are plain here, but the image files are written scrambled, hence the
    // unscrambling read. parse takes over the buffer, so `descBytes` must not be used after this
    // line.
    ASSERT_TRUE(desc.parse(std::move(descBytes), size));
    EXPECT_EQ(desc.recordTotal, 3u);
    EXPECT_EQ(desc.fileCount, 2);
    EXPECT_EQ(desc.fileName(0), "a.dat");
    EXPECT_EQ(desc.fileName(1), "b.dat");
    EXPECT_EQ(desc.name, "88001");
    LocatorFile loc;
    HeapBytes locBytes = readWholeScrambled("config/10200.cmn", size);
    ASSERT_TRUE(loc.parse(std::move(locBytes), size));
    ASSERT_EQ(loc.count, 3);
    // The third record shows how a locator is read: offset 0 counts from the start of its own
    // file, and file number 1 is the position of b.dat in the description's list of names.
    const RecordLocator expected[3] = {
        {11000001, 0, 0, 1}, {11000002, 6176, 0, 1}, {11000003, 0, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loc.locators()[i].recordNo, expected[i].recordNo);
        EXPECT_EQ(loc.locators()[i].fileOffset, expected[i].fileOffset);
        EXPECT_EQ(loc.locators()[i].fileNo, expected[i].fileNo);
        EXPECT_EQ(loc.locators()[i].liveFlag, expected[i].liveFlag);
    }
}

TEST(IndexImageJob, ReportsUnreadableFileAndUnwritableConfigFolder) {
    JobProgress progress;
    ScopedTempDir dir;
    writePlainFile("a.dat", recordsBytes(1));
    writePlainFile("empty.dat", "");
    // An empty file is treated like one that can't be read. The config folder "." exists, so the
    // message can only come from the data file.
    EXPECT_EQ(runIndexImageJob({"a.dat", "empty.dat"}, ".", platform::messages(), progress), -1);
    EXPECT_EQ(messages(), std::vector<std::string>{"GetFileData fail."});
    platform::recordingMessages().clear();
    // A failed save is not reported as done.
    EXPECT_EQ(runIndexImageJob({"a.dat"}, "no-such-folder", platform::messages(), progress), -1);
    EXPECT_EQ(messages(), std::vector<std::string>{"WriteFile fail."});
}

// Raw records whose bytes tell their global index.
std::string rawRecords(int first, int count) {
    // Each record is zero except for its global index in the first four bytes and a letter at byte
    // 100, so record 27 holds 27 and 'b'. A lost, doubled or moved record therefore changes the
    // bytes.
    std::string bytes(static_cast<std::size_t>(count) * kRawRecordSize, '\0');
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        std::memcpy(&bytes[static_cast<std::size_t>(i) * kRawRecordSize], &n, 4);
        bytes[static_cast<std::size_t>(i) * kRawRecordSize + 100] = static_cast<char>('a' + n % 26);
    }
    return bytes;
}

TEST(SplitJob, TwoHundredFiftyThousandRawRecordsMakeChunksOfHundredThousand) {
    JobProgress progress;
    ScopedTempDir dir;
    std::filesystem::create_directories("out");
    // Three input files, scrambled, whose borders do not fall on chunk borders; the last
    // one has a partial raw record at its end, which is ignored.
    writePlainFile("in1.raw", scrambled(rawRecords(0, 120000)));
    writePlainFile("in2.raw", scrambled(rawRecords(120000, 30000)));
    writePlainFile("in3.raw", scrambled(rawRecords(150000, 100000) + std::string(500, 'x')));
    // No chunk size is given, so the default of 100000 applies. Chunk 1 needs all three inputs:
    // the last 20000 records of in1, the 30000 of in2 and the first 50000 of in3. The other 50000
    // of in3 make up chunk 2.
    ASSERT_EQ(runSplitJob({"in1.raw", "in2.raw", "in3.raw"}, "out", platform::messages(), progress),
              0);
    EXPECT_EQ(messages(), std::vector<std::string>{"done"});
    const int sizes[3] = {100000, 100000, 50000};
    for (int c = 0; c < 3; ++c) {
        const std::string chunk = readPlainFile(splitChunkPath("out", c));
        // Each chunk must equal its own records scrambled from the chunk's first byte, whatever
        // the position those records had in the input files.
        EXPECT_EQ(chunk, scrambled(rawRecords(c * 100000, sizes[c]))) << "chunk " << c;
    }
    EXPECT_FALSE(std::filesystem::exists(splitChunkPath("out", 3)));
}

TEST(SplitJob, SmallChunkSizeUnreadableInputAndUnwritableChunk) {
    JobProgress progress;
    ScopedTempDir dir;
    std::filesystem::create_directories("out");
    writePlainFile("in.raw", scrambled(rawRecords(0, 7)));
    // Seven records in chunks of three give records 0 to 2, 3 to 5 and 6 alone. Chunk names count
    // from zero, so the short last chunk is chunk_0002.
    ASSERT_EQ(runSplitJob({"in.raw"}, "out", platform::messages(), progress, 3), 0);
    EXPECT_EQ(readPlainFile("out/chunk_0002.raw"), scrambled(rawRecords(6, 1)));

    platform::recordingMessages().clear();
    EXPECT_EQ(runSplitJob({"in.raw", "missing.raw"}, "out", platform::messages(), progress, 100),
              -1);
    EXPECT_EQ(messages(), std::vector<std::string>{"GetFileData fail."});

    platform::recordingMessages().clear();
    EXPECT_EQ(runSplitJob({"in.raw"}, "no-such-folder", platform::messages(), progress, 3), -1);
    EXPECT_EQ(messages(), std::vector<std::string>{"WriteFile fail."});
}

TEST(ScrambleJob, ScramblesEveryByteInPlaceAndTwiceRestores) {
    JobProgress progress;
    ScopedTempDir dir;
    std::string big(9 << 20, '\0');  // more than one streaming chunk
    // i * 7 alone would repeat every 256 bytes. Adding i / 4096 makes neighbouring 4096-byte
    // blocks differ (byte 0 is 0, byte 4096 is 1), so blocks written in the wrong place show up.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    writePlainFile("a.dat", big);
    writePlainFile("b.dat", "short");
    ASSERT_EQ(runScrambleJob({"a.dat", "b.dat"}, platform::messages(), progress), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"DONE"});
    // The expected bytes are scrambled in one go, so the job must carry its place in the key
    // across the borders of its streaming chunks.
    EXPECT_EQ(readPlainFile("a.dat"), scrambled(big));
    EXPECT_EQ(readPlainFile("b.dat"), scrambled("short"));
    EXPECT_FALSE(std::filesystem::exists("a.dat.scrambling"));
    ASSERT_EQ(runScrambleJob({"a.dat"}, platform::messages(), progress), 0);
    EXPECT_EQ(readPlainFile("a.dat"), big);
}

TEST(ScrambleJob, FailuresStopAndLeaveLaterFilesAndTheFailingFileAsTheyWere) {
    JobProgress progress;
    ScopedTempDir dir;
    writePlainFile("a.dat", "first");
    writePlainFile("empty.dat", "");
    writePlainFile("c.dat", "third");
    // a.dat stays scrambled although the job as a whole fails. Running the same list again would
    // therefore turn a.dat back into plain bytes.
    EXPECT_EQ(runScrambleJob({"a.dat", "empty.dat", "c.dat"}, platform::messages(), progress), -1);
    EXPECT_EQ(messages(), std::vector<std::string>{"Do_GetFileData pViewDozudEVRecord fail."});
    EXPECT_EQ(readPlainFile("a.dat"), scrambled("first"));
    EXPECT_EQ(readPlainFile("c.dat"), "third");

    // A write that fails half-way must not be reported as done, nor damage the file.
    platform::recordingMessages().clear();
    platform::injectFault(platform::FileOp::write, 1, false);
    EXPECT_EQ(runScrambleJob({"c.dat"}, platform::messages(), progress), -1);
    platform::clearFaults();
    EXPECT_EQ(messages(), std::vector<std::string>{"WriteFile fail."});
    EXPECT_EQ(readPlainFile("c.dat"), "third");
    EXPECT_FALSE(std::filesystem::exists("c.dat.scrambling"));
}

}  // namespace
}  // namespace zorvik
