// The description file (config/10200.dcp) through the whole open sequence: the data-folder
// check against its name table, then pages read through it.
#include <cstdint>

#include "db/database_state.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorvik::fuzz::enterScratchFolder();
    // A data folder of two small files and a locator file naming records in both.
    static const std::uint8_t record[zorvik::kRecordSize] = {1};
    zorvik::fuzz::writeScrambled("data/a.dat", record, sizeof record);
    zorvik::fuzz::writeScrambled("data/b.dat", record, sizeof record);
    std::vector<zorvik::RecordLocator> locs = {{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 5, 1}};
    auto image = zorvik::buildLocatorImage(locs);
    zorvik::fuzz::writeScrambled("config/10200.cmn", image.data(), image.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zorvik::fuzz::writeScrambled("config/10200.dcp", data, size);
    zorvik::DatabaseState db;
    if (db.openDatabase() == 1) {
        db.goLastPage();
        db.goFirstPage();
        (void)db.databaseName();
    }
    return 0;
}
