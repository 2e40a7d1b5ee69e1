// Column files that no longer match their data files, or whose bytes are damaged, never
// change what a search finds: each case below gives the keyword searches and the number
// lookup of reading the records, and the program makes a new set of columns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

#include "db/database_state.h"
#include "db/locator_list.h"
#include "platform/crc32c.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "search/column_files.h"
#include "search/keyword_matcher.h"
#include "search/keyword_search.h"
#include "search/number_lookup.h"
#include "search/phone_number.h"
#include "search/quick_search.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "support/demo_database_suite.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using platform::toGbk;

constexpr int kRecords = 6000;
constexpr int kPerFile = 2500;  // data files 0 and 1 of equal size

class ColumnStaleness : public testing::DemoDatabaseSuite<ColumnStaleness> {
  public:
    static DemoOptions demoOptions() {
        DemoOptions o;
        o.records = kRecords;
        o.seed = 23;
        o.threads = 2;
        o.recordsPerFile = kPerFile;
        return o;
    }

  protected:
    // A fresh copy of the suite's database with column files in config/ that match it.
    std::string freshCopy() {
        const std::string copy = dir->path() + ".case";
        fs::remove_all(copy);
        fs::copy(dir->path(), copy, fs::copy_options::recursive);
        for (int c = 0; c <= kRegionFile; ++c) fs::remove(copy + "/user/" + columnFileName(c));
        std::string error;
        EXPECT_EQ(writeColumnFilesForFolder(copy, nullptr, error), 0) << error;
        return copy;
    }
    // Opens `folder` as the program does at start, in a fresh database state.
    void openAsTheProgram(const std::string& folder, std::size_t buildFrom) {
        columnFiles.stop();
        opened_ = std::make_unique<DatabaseState>();  // a fresh database state
        ASSERT_TRUE(platform::setCurrentDirectory(folder));
        ASSERT_EQ(db().openDatabase(platform::currentDirectory(), errors), 1);
        ASSERT_EQ(searchIndex.load(platform::currentDirectory(), errors), 0);
        columnFiles.start(db(), searchProgress, platform::currentDirectory(), platform::fields(),
                          buildFrom);
    }
    std::string dataFile(const std::string& folder, int k) {
        return folder + "/data/" + db().description().fileName(k);
    }
    // Writes `text` (plain, NUL-padded to `width`) over a field of the record at place `i`.
    void overwriteField(const std::string& folder, std::size_t i, int offset, int width,
                        const std::string& text) {
        const RecordLocator& loc = db().wholeDatabaseLocators()[i];
        std::string bytes(static_cast<std::size_t>(width), '\0');
        bytes.replace(0, std::min(text.size(), bytes.size()), text.substr(0, bytes.size()));
        for (char& c : bytes) c = static_cast<char>(c ^ platform::settings().fileKey);
        std::fstream f(dataFile(folder, loc.fileNo),
                       std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(loc.fileOffset) + offset);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string fieldOf(std::size_t i, int offset, int width) {
        CompanyRecord rec;
        EXPECT_EQ(db().readRecord(&rec, db().wholeDatabaseLocators()[i]), 0);
        return fieldText(reinterpret_cast<const char*>(&rec) + offset,
                         static_cast<std::size_t>(width));
    }
    // Flips `bits` random bits of `path` between `from` and `to`.
    void flipBits(const std::string& path, std::uint64_t from, std::uint64_t to, int bits) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        std::mt19937_64 random(static_cast<std::uint64_t>(bits) * 77 + from);
        for (int k = 0; k < bits; ++k) {
            const auto at = static_cast<std::streamoff>(from + random() % (to - from));
            char c = 0;
            f.seekg(at);
            f.read(&c, 1);
            f.seekp(at);
            f.put(static_cast<char>(c ^ (1 << (random() % 8))));
        }
    }

    struct Answers {
        std::vector<std::vector<std::uint32_t>> keyword;  // per query, the records found
        std::vector<std::vector<std::uint32_t>> number;
        bool operator==(const Answers&) const = default;
    };
    // Every query over the whole database and within 广东, with the columns installed now,
    // or (columns false) with none, reading the records.
    Answers ask(const std::vector<std::pair<int, std::string>>& keywords,
                const std::vector<std::string>& numbers, bool columns) {
        const std::shared_ptr<const ColumnSet> set = columns ? nullptr : columnFiles.current();
        if (!columns) columnFiles.installForTest(nullptr);
        Answers a;
        for (const bool province : {false, true}) {
            for (const auto& [range, keyword] : keywords) {
                if (province)
                    EXPECT_GT(quickSearch(db(), searchIndex, searchProgress, toGbk("广东"),
                                          toGbk("所有城市"), toGbk("所有行业大类"),
                                          toGbk("所有行业小类"), platform::fields()),
                              0);
                else
                    db().browseWholeDatabase(platform::messages());
                db().waitForReadAhead();
                std::vector<std::uint32_t> found;
                if (keywordSearch(db(), searchIndex, columnFiles, searchProgress, range, keyword,
                                  platform::fields()) > 0)
                    for (int i = 0; i < db().resultCount(); ++i)
                        found.push_back(db().locatorAt(i)->recordNo);
                a.keyword.push_back(found);
                db().waitForReadAhead();
            }
        }
        for (const std::string& digits : numbers) {
            std::vector<std::uint32_t> found;
            EXPECT_EQ(findNumber(db(), columnFiles, digits, found), 0);
            a.number.push_back(found);
        }
        if (!columns) columnFiles.installForTest(set);
        return a;
    }
    // The database openAsTheProgram opened last; before it, the suite's.
    DatabaseState& db() { return opened_ ? *opened_ : DemoDatabaseSuite<ColumnStaleness>::db; }

    std::unique_ptr<DatabaseState> opened_;
};

// Each case changes the copy's files after its columns were made; the searches then give
// what reading the records gives, whether or not a new set may be made, and the new set
// made in user/ gives it too.
TEST_F(ColumnStaleness, ChangedDataFilesAndDamagedColumnsGiveTheRecordsAnswers) {
    constexpr std::size_t kRenamed = 1235, kRephoned = 78;
    constexpr int kName = 176, kNameWidth = 96, kPhone = 356, kPhoneWidth = 24;
    const std::string oldName = fieldOf(kRenamed, kName, kNameWidth);
    const std::string oldPhone = phoneNumberNormalForm(fieldOf(kRephoned, kPhone, kPhoneWidth));
    ASSERT_GE(oldName.size(), 4u);
    ASSERT_GE(oldPhone.size(), 7u);
    const std::string newName = toGbk("金马贸易有限公司");
    const std::string newPhone = "07559876543";
    const std::vector<std::pair<int, std::string>> keywords = {
        {2, oldName},
        {2, newName},
        {2, oldName.substr(0, 4)},
        {0, fieldOf(17, 1440, 128).substr(0, 4)},
        {1, fieldOf(2600, 1184, 256).substr(0, 4)},
        {4, oldPhone.substr(0, 6)},
        {4, newPhone.substr(0, 6)},
        {2, fieldOf(4000, kName, kNameWidth).substr(0, 4)},  // a record of the third data file
    };
    const std::vector<std::string> numbers = {
        oldPhone, newPhone, oldPhone.substr(2, 5),
        phoneNumberNormalForm(fieldOf(5000, kPhone, kPhoneWidth))};

    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> apply;
        bool configSetRefused;  // the set in config/ does not match any more
        bool dataChanged;       // a search of the records finds something else
    };
    const std::vector<Case> cases = {
        {"a record renamed in place",
         [&](const std::string& f) { overwriteField(f, kRenamed, kName, kNameWidth, newName); },
         true, true},
        {"a phone changed in place",
         [&](const std::string& f) { overwriteField(f, kRephoned, kPhone, kPhoneWidth, newPhone); },
         true, true},
        {"two data files of equal size swapped",
         [&](const std::string& f) {
             ASSERT_EQ(fs::file_size(dataFile(f, 0)), fs::file_size(dataFile(f, 1)));
             fs::rename(dataFile(f, 0), f + "/swap");
             fs::rename(dataFile(f, 1), dataFile(f, 0));
             fs::rename(f + "/swap", dataFile(f, 1));
         },
         true, true},
        {"200 bits flipped in 10200.kc2",
         [&](const std::string& f) {
             const std::string kc2 = f + "/config/" + columnFileName(2);
             flipBits(kc2, kColumnHeaderSize, fs::file_size(kc2) - 64, 200);
         },
         false, false},
        {"2,000 bits flipped in 10200.kcs",
         [&](const std::string& f) {
             const std::string kcs = f + "/config/" + columnFileName(kSignatureFile);
             flipBits(kcs, kColumnHeaderSize, kColumnHeaderSize + 48ull * kRecords, 2000);
         },
         false, false},
        {"300 bits flipped in 10200.kcr",
         [&](const std::string& f) {
             const std::string kcr = f + "/config/" + columnFileName(kRegionFile);
             flipBits(kcr, kColumnHeaderSize + 208 * kRegionGroups, fs::file_size(kcr) - 64, 300);
         },
         false, false},
        {"50 bits flipped in 10200.kc6",
         [&](const std::string& f) {
             const std::string kc6 = f + "/config/" + columnFileName(kNumberColumn);
             flipBits(kc6, kColumnHeaderSize, fs::file_size(kc6) - 64, 50);
         },
         false, false},
        {"a bit flipped in the header of 10200.kc4",
         [&](const std::string& f) { flipBits(f + "/config/" + columnFileName(4), 40, 41, 1); },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = freshCopy();
        openAsTheProgram(folder, kRecords + 1);  // too small to make a new set
        columnFiles.wait();
        ASSERT_NE(columnFiles.current(), nullptr);
        const Answers before = ask(keywords, numbers, true);
        c.apply(folder);

        // No new set may be made: the searches read the records where the set does not fit.
        openAsTheProgram(folder, kRecords + 1);
        columnFiles.wait();
        const Answers reads = ask(keywords, numbers, false);
        EXPECT_EQ(columnFiles.current() == nullptr, c.configSetRefused);
        EXPECT_EQ(ask(keywords, numbers, true), reads);
        if (c.dataChanged)
            EXPECT_NE(reads, before);  // the case changed something a search sees
        else
            EXPECT_EQ(reads, before);  // the data files are as they were
        if (!c.configSetRefused) EXPECT_TRUE(columnFiles.current()->damaged());

        // A new set is made in user/ (at start, or once a block fails) and gives the same.
        openAsTheProgram(folder, 0);
        columnFiles.wait();
        ASSERT_NE(columnFiles.current(), nullptr);
        EXPECT_EQ(columnFiles.current()->folder(), folder + "/user");
        EXPECT_FALSE(columnFiles.current()->damaged());
        EXPECT_EQ(ask(keywords, numbers, true), reads);
        // The next start takes the new set.
        openAsTheProgram(folder, 0);
        EXPECT_EQ(columnFiles.current()->folder(), folder + "/user");
        columnFiles.stop();
        opened_.reset();
        fs::remove_all(folder);
    }
}

// A set made for another content of the columns (an older version of this program) is not
// used: the header's content version must be this program's.
TEST_F(ColumnStaleness, AnotherContentVersionIsNotUsed) {
    const std::string folder = freshCopy();
    const std::string kc3 = folder + "/config/" + columnFileName(3);
    openAsTheProgram(folder, kRecords + 1);
    ASSERT_NE(columnFiles.current(), nullptr);
    // The content version (bytes 44..47) raised, and the header's checksum (72..75: CRC32C
    // of the header with those bytes 0, then the tables from the offset at 56) made to fit.
    std::string bytes = testing::readPlainFile(kc3);
    const unsigned char key = platform::settings().fileKey;
    std::string header = bytes.substr(0, kColumnHeaderSize);
    for (char& c : header) c = static_cast<char>(c ^ key);
    const std::uint32_t raised = kColumnContentVersion + 1;
    std::memcpy(header.data() + 44, &raised, 4);
    std::memset(header.data() + 72, 0, 4);
    std::uint64_t tablesAt = 0;
    std::memcpy(&tablesAt, header.data() + 56, 8);
    ASSERT_LT(tablesAt, bytes.size());
    std::uint32_t sum = platform::crc32c(0, header.data(), header.size());
    sum = platform::crc32c(sum, bytes.data() + tablesAt, bytes.size() - tablesAt);
    std::memcpy(header.data() + 72, &sum, 4);
    for (char& c : header) c = static_cast<char>(c ^ key);
    bytes.replace(0, header.size(), header);
    testing::writePlainFile(kc3 + ".new", bytes);  // beside the mapped file, then over it
    fs::rename(kc3 + ".new", kc3);
    openAsTheProgram(folder, kRecords + 1);
    EXPECT_EQ(columnFiles.current(), nullptr);
    columnFiles.stop();
    opened_.reset();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace zorvik
