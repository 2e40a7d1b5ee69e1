// The description file (config/10200.dcp) through the whole open sequence: the data-folder
// check against its name table, then pages read through it.
#include <cstdint>
#include <cstdlib>

#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "fuzz_support.h"
#include "platform/paths.h"
#include "startup/open_steps.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorvik::fuzz::enterScratchFolder();
    // A data folder of two small files, together room for the three records the sound
    // description counts, and a locator file naming records in both.
    static const std::uint8_t records[2 * zorvik::kRecordSize] = {1};
    zorvik::fuzz::writeScrambled("data/a.dat", records, zorvik::kRecordSize);
    zorvik::fuzz::writeScrambled("data/b.dat", records, sizeof records);
    std::vector<zorvik::RecordLocator> locs = {{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 5, 1}};
    auto image = zorvik::buildLocatorImage(locs);
    zorvik::fuzz::writeScrambled("config/10200.cmn", image.data(), image.size());
    // One sound first start, which creates the marketing index, so that every input meets an
    // existing index as every later start does. (A first start with a description claiming
    // billions of records fills a new index of that many slots: seconds to minutes and
    // gigabytes, whatever else the input holds.)
    auto sound = zorvik::buildDescriptionImage(3, "88001", {"a.dat", "b.dat"});
    zorvik::fuzz::writeScrambled("config/10200.dcp", sound.data(), sound.size());
    {
        zorvik::MarketingStore marketing;
        zorvik::DatabaseState db;
        zorvik::ErrorSlot errors;
        if (db.openDatabase(zorvik::platform::currentDirectory(), errors,
                            zorvik::finalOpenSteps(marketing)) != 1)
            std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zorvik::fuzz::writeScrambled("config/10200.dcp", data, size);
    zorvik::MarketingStore marketing;  // the final open step's store
    zorvik::DatabaseState db;
    zorvik::ErrorSlot errors;
    if (db.openDatabase(zorvik::platform::currentDirectory(), errors,
                        zorvik::finalOpenSteps(marketing)) == 1) {
        db.goLastPage();
        db.goFirstPage();
        (void)db.databaseName();
    }
    return 0;
}
