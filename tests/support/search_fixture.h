#pragma once
// Search fixtures: a real scrambled database in the test's folder plus a catalogue and
// both search indexes written with the builder's writers, loaded as at start-up into the
// fixture's own search index; the fixture's progress and column files go with it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "builder/catalogue_file_writer.h"
#include "db/company_record.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "platform/ui_port.h"
#include "search/column_files.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "support/temp_dir.h"

namespace zorvik::testing {

// Keys and names are UTF-8 here and stored as GBK. Records are named by their position
// in the list given to open().
class SearchFixture : public ::testing::Test {
  protected:
    void TearDown() override;

    // Writes the records (spread round-robin over `files` data files) and opens the
    // database; the whole database becomes the current set.
    void openDatabase(const std::vector<CompanyRecord>& records, int files = 1);
    // `count` records named "公司<i>".
    void openNumbered(int count, int files = 1);

    // Index content: record positions filed under a key, and the catalogue.
    void region(const std::string& keyUtf8, const std::vector<int>& records);
    void industry(const std::string& keyUtf8, const std::vector<int>& records);
    void major(const std::string& nameUtf8, const std::vector<std::string>& minorsUtf8);
    // Writes cat.dat and the four index files into config/ and loads the search index.
    void writeIndex();

    RecordLocator locatorOf(int record) const;
    std::uint32_t numberOf(int record) const { return locatorOf(record).recordNo; }
    std::vector<std::uint32_t> numbersOf(const std::vector<int>& records) const;
    // Record numbers of the current set, in order.
    std::vector<std::uint32_t> currentNumbers();
    // The positions from, from + 1, ..., to - 1.
    static std::vector<int> positions(int from, int to);

    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    ScopedTempDir dir;
    ErrorSlot errors;                    // what the open and the index load record
    DatabaseState db;                    // opened by openDatabase; goes before dir
    std::vector<CompanyRecord> written;  // as numbered
    // The test's search index (writeIndex loads it); freshSearchIndex puts a new one, loaded
    // with nothing, in its place.
    SearchIndex& searchIndex() { return *index_; }
    void freshSearchIndex() { index_.emplace(); }
    SearchProgress searchProgress;
    ColumnFiles columnFiles;  // stopped before the database is reset

  private:
    std::vector<std::pair<std::string, std::vector<int>>> regionKeys_, industryKeys_;
    std::vector<MajorCategory> majors_;
    std::map<std::uint32_t, RecordLocator> byNumber_;
    std::optional<SearchIndex> index_{std::in_place};
};

// UTF-8 to GBK, short.
std::string gbk(const std::string& utf8);

}  // namespace zorvik::testing
