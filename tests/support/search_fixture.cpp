/*
 * Builds a searchable database for a test and translates between the positions by which a test
 * names records and the numbers the database gives them. openDatabase fills `written` and
 * byNumber_, which locatorOf and the methods built on it read. region, industry and major only
 * collect content in memory; writeIndex turns it into files and loads them, so it comes last.
 * Collected content is not cleared, so a second writeIndex writes the earlier keys again.
 */
#include "support/search_fixture.h"

#include "builder/index_file_writer.h"
#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "search/index_format.h"
#include "search/search_index.h"
#include "support/fixture_database.h"

namespace zorvik::testing {

std::string gbk(const std::string& utf8) { return platform::toGbk(utf8); }

// Closes the data files before the folder goes.
void SearchFixture::TearDown() { columnFiles.stop(); }

// `files` must be at least 1, as it is the divisor that spreads the records. A failed ASSERT ends
// only this method, not the test that called it.
void SearchFixture::openDatabase(const std::vector<CompanyRecord>& records, int files) {
    std::vector<std::vector<CompanyRecord>> split(static_cast<std::size_t>(files));
    for (std::size_t i = 0; i < records.size(); ++i)
        split[i % static_cast<std::size_t>(files)].push_back(records[i]);
    const std::vector<CompanyRecord> numbered = writeFixtureDatabase(split);
    // Back into the order given: record i went to file i % files as its (i / files)-th.
    written.assign(records.size(), CompanyRecord{});
    // start[f] is where file f begins in `numbered`. With 5 records over 2 files, start is 0, 3,
    // and record 3 is found at start[1] + 3 / 2 = 4, the last entry.
    std::vector<std::size_t> start(static_cast<std::size_t>(files), 0);
    for (std::size_t f = 1; f < split.size(); ++f) start[f] = start[f - 1] + split[f - 1].size();
    for (std::size_t i = 0; i < records.size(); ++i)
        written[i] = numbered[start[i % static_cast<std::size_t>(files)] +
                              i / static_cast<std::size_t>(files)];
    ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors), 1);
    byNumber_.clear();
    const RecordLocator* all = db.wholeDatabaseLocators();
    for (int i = 0; i < db.wholeDatabaseCount(); ++i) byNumber_[all[i].recordNo] = all[i];
    // A repeated number would overwrite its map entry, so this catches duplicates as well as lost
    // records.
    ASSERT_EQ(byNumber_.size(), records.size());
    platform::recordingMessages().clear();
    platform::recordingFields().clear();
}

void SearchFixture::openNumbered(int count, int files) {
    std::vector<CompanyRecord> records;
    for (int i = 0; i < count; ++i) records.push_back(makeRecord("公司" + std::to_string(i)));
    openDatabase(records, files);
}

void SearchFixture::region(const std::string& keyUtf8, const std::vector<int>& records) {
    regionKeys_.emplace_back(gbk(keyUtf8), records);
}

void SearchFixture::industry(const std::string& keyUtf8, const std::vector<int>& records) {
    industryKeys_.emplace_back(gbk(keyUtf8), records);
}

void SearchFixture::major(const std::string& nameUtf8, const std::vector<std::string>& minorsUtf8) {
    MajorCategory m{gbk(nameUtf8), {}};
    for (const std::string& minor : minorsUtf8) m.minors.push_back(gbk(minor));
    majors_.push_back(m);
}

void SearchFixture::writeIndex() {
    // Positions become locators only here, so keys may be filed before the database is opened.
    auto resolve = [this](const std::vector<std::pair<std::string, std::vector<int>>>& keys) {
        std::vector<std::pair<std::string, std::vector<RecordLocator>>> out;
        for (const auto& [key, records] : keys) {
            std::vector<RecordLocator> locs;
            for (int r : records) locs.push_back(locatorOf(r));
            out.emplace_back(key, locs);
        }
        return out;
    };
    ASSERT_EQ(writeCatalogueFile(platform::pathUnderCurrent(kCatalogueTail), majors_), 0);
    ASSERT_EQ(
        writeIndexFiles(platform::pathUnderCurrent(kRegionKeyTableTail),
                        platform::pathUnderCurrent(kRegionBlockFileTail), resolve(regionKeys_)),
        0);
    ASSERT_EQ(
        writeIndexFiles(platform::pathUnderCurrent(kIndustryKeyTableTail),
                        platform::pathUnderCurrent(kIndustryBlockFileTail), resolve(industryKeys_)),
        0);
    ASSERT_EQ(searchIndex().load(platform::currentDirectory(), errors), 0);
}

// Goes from position to number to locator. Either at() throws for an unknown record, and a
// negative position becomes a huge index that throws too.
RecordLocator SearchFixture::locatorOf(int record) const {
    return byNumber_.at(written.at(static_cast<std::size_t>(record)).recordNo);
}

std::vector<std::uint32_t> SearchFixture::numbersOf(const std::vector<int>& records) const {
    std::vector<std::uint32_t> out;
    for (int r : records) out.push_back(numberOf(r));
    return out;
}

std::vector<std::uint32_t> SearchFixture::currentNumbers() {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < db.resultCount(); ++i) out.push_back(db.locatorAt(i)->recordNo);
    return out;
}

// The end is left out: positions(2, 5) gives 2, 3, 4, and the list is empty when `to` is not above
// `from`.
std::vector<int> SearchFixture::positions(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

}  // namespace zorvik::testing
