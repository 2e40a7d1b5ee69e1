// Exports that cannot finish: a failing write (disk full), a folder that cannot be
// written, a cancel. None leaves a file of the target's name or a temporary file, and an
// earlier file of that name stays as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "exchange/export_columns.h"
#include "exchange/result_export.h"
#include "platform/file_env.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "startup/open_steps.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using testing::readPlainFile;
using testing::ScopedTempDir;
using testing::writePlainFile;

class ExportFailures : public ::testing::Test {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    void SetUp() override {
        testing::writeNumberedDatabase(3000, 2);
        ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)),
                  1);
        fs::create_directory("out");
    }
    static std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    ScopedTempDir dir;
    MarketingStore marketing;  // opened with the database
    ErrorSlot errors;          // what the open and the loads record
    DatabaseState db;
    platform::ScopedFileFaults faults;  // what a test plans ends with it
};

TEST_F(ExportFailures, AFailingWriteIsReportedAndLeavesTheEarlierFile) {
    for (const char* name : {"out/list.csv", "out/list.xlsx"}) {
        writePlainFile(name, "earlier");
        // The first write of the CSV's buffer, or the XLSX's probe (an open), fails.
        platform::clearFaults();
        if (exportFormatOfName(name) == ExportFormat::csv)
            platform::injectFault(platform::FileOp::write, 1, true);
        else
            platform::injectFault(platform::FileOp::open, 1, true);
        ExportProgress progress;
        std::int64_t written = 0;
        std::string error;
        EXPECT_EQ(exportRecords(db, currentResultLocators(db), exportFormatOfName(name), name,
                                progress, written, error, *makeJournalBatchReader(marketing)),
                  ExportOutcome::failed)
            << name;
        EXPECT_FALSE(error.empty());
        if (exportFormatOfName(name) == ExportFormat::csv) {
            EXPECT_EQ(error, "磁盘空间不足");
        }
        EXPECT_EQ(readPlainFile(name), "earlier") << name;
    }
    EXPECT_EQ(filesIn("out"), std::vector<std::string>({"list.csv", "list.xlsx"}));
}

// A full disk is seen at the write it happens at, while rows are still being made, in
// XLSX as in CSV: the export fails there with the reason, not after building the file.
TEST_F(ExportFailures, AFullDiskIsSeenAtTheWriteItHappensAt) {
    struct Case {
        const char* name;
        long failingWrite;  // the header is the first write (XLSX: its entry's header, then
                            // the sheet's start), the rows' chunks come after
    } cases[] = {{"out/full.csv", 2}, {"out/full.xlsx", 3}, {"out/full2.xlsx", 4}};
    for (const Case& c : cases) {
        platform::clearFaults();
        platform::injectFault(platform::FileOp::write, c.failingWrite, true);
        ExportProgress progress;
        std::int64_t written = 0;
        std::string error;
        const std::vector<RecordLocator> all = currentResultLocators(db);
        EXPECT_EQ(exportRecords(db, all, exportFormatOfName(c.name), c.name, progress, written,
                                error, *makeJournalBatchReader(marketing)),
                  ExportOutcome::failed)
            << c.name;
        platform::clearFaults();
        EXPECT_EQ(error, "磁盘空间不足") << c.name;
        EXPECT_LT(written, static_cast<std::int64_t>(all.size()) - 1) << c.name;
        EXPECT_LT(progress.done.load(), static_cast<std::int64_t>(all.size())) << c.name;
    }
    EXPECT_TRUE(filesIn("out").empty());
}

TEST_F(ExportFailures, AFolderThatCannotBeWrittenLeavesNothing) {
    for (ExportFormat format : {ExportFormat::csv, ExportFormat::xlsx}) {
        ExportProgress progress;
        std::int64_t written = 0;
        std::string error;
        EXPECT_EQ(exportRecords(db, currentResultLocators(db), format, "no-such-folder/list.csv",
                                progress, written, error, *makeJournalBatchReader(marketing)),
                  ExportOutcome::failed);
        EXPECT_EQ(error, "文件夹不存在");
    }
    EXPECT_FALSE(fs::exists("no-such-folder"));
}

TEST_F(ExportFailures, ACancelFromAnotherThreadLeavesNoFile) {
    for (ExportFormat format : {ExportFormat::csv, ExportFormat::xlsx}) {
        ExportProgress progress;
        progress.cancel = true;
        std::int64_t written = 0;
        std::string error;
        EXPECT_EQ(exportRecords(db, currentResultLocators(db), format, "out/list", progress,
                                written, error, *makeJournalBatchReader(marketing)),
                  ExportOutcome::cancelled);
        // Cancelled from another thread while the export runs.
        ExportProgress later;
        ExportOutcome outcome = ExportOutcome::done;
        std::atomic<bool> finished{false};
        const std::vector<RecordLocator> all = currentResultLocators(db);
        std::thread t([&] {
            outcome = exportRecords(db, all, format, "out/list2", later, written, error,
                                    *makeJournalBatchReader(marketing));
            finished = true;
        });
        while (later.done.load() == 0 && !finished.load()) std::this_thread::yield();
        later.cancel = true;
        t.join();
        // A machine fast enough to finish first has written the whole file; otherwise none.
        if (outcome == ExportOutcome::cancelled) {
            EXPECT_FALSE(fs::exists("out/list2"));
        } else {
            fs::remove("out/list2");
        }
    }
    EXPECT_TRUE(filesIn("out").empty());
}

TEST_F(ExportFailures, DroppedAndMismatchedLocatorsAreLeftOut) {
    std::vector<RecordLocator> locators = currentResultLocators(db);
    locators.resize(5);
    locators[1].liveFlag = 0;   // dropped by a keyword search
    locators[3].recordNo += 1;  // names another company than the record holds
    ExportProgress progress;
    std::int64_t written = 0;
    std::string error;
    ASSERT_EQ(exportRecords(db, locators, ExportFormat::csv, "out/five.csv", progress, written,
                            error, *makeJournalBatchReader(marketing)),
              ExportOutcome::done);
    EXPECT_EQ(written, 3);
    const std::string text = readPlainFile("out/five.csv");
    EXPECT_NE(text.find("\r\n11000001,"), std::string::npos);
    EXPECT_EQ(text.find("\r\n11000002,"), std::string::npos);
    EXPECT_NE(text.find("\r\n11000003,"), std::string::npos);
    EXPECT_EQ(text.find("\r\n11000004,"), std::string::npos);
    EXPECT_NE(text.find("\r\n11000005,"), std::string::npos);
}

// A data file cut short under the open database: a record whose exported bytes are all
// there is kept, the records beyond are left out, the other file's records all stay.
TEST_F(ExportFailures, RecordsBeyondTheEndOfACutFileAreLeftOut) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator("data")) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    const auto perFile = static_cast<std::int64_t>(fs::file_size(files[0])) / kRecordSize;
    const std::int64_t kept = 1000;
    fs::resize_file(files[0],
                    static_cast<std::uintmax_t>((kept - 1) * kRecordSize + kExportRecordBytes));
    ExportProgress progress;
    std::int64_t written = 0;
    std::string error;
    ASSERT_EQ(exportRecords(db, currentResultLocators(db), ExportFormat::csv, "out/cut.csv",
                            progress, written, error, *makeJournalBatchReader(marketing)),
              ExportOutcome::done);
    EXPECT_EQ(written, 3000 - (perFile - kept));
    const std::string text = readPlainFile("out/cut.csv");
    EXPECT_NE(text.find("\r\n" + std::to_string(11000000 + kept) + ","), std::string::npos);
    EXPECT_EQ(text.find("\r\n" + std::to_string(11000001 + kept) + ","), std::string::npos);
    EXPECT_NE(text.find("\r\n11003000,"), std::string::npos);
}

}  // namespace
}  // namespace zorvik
