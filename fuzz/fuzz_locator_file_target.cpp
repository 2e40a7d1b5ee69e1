// The locator file (config/10200.cmn): counts, and locators pointing anywhere, served as pages.
#include <cstdint>

#include "db/database_files.h"
#include "db/database_state.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorvik::fuzz::enterScratchFolder();
    std::vector<std::uint8_t> records(3 * zorvik::kRecordSize, 0);
    for (int i = 0; i < 3; ++i) {
        auto* r = reinterpret_cast<zorvik::CompanyRecord*>(records.data() + i * zorvik::kRecordSize);
        r->recordFlag = 1;
        r->fileOffset = static_cast<std::uint32_t>(i * zorvik::kRecordSize);
        r->recordNo = 11000001u + static_cast<std::uint32_t>(i);
    }
    zorvik::fuzz::writeScrambled("data/a.dat", records.data(), records.size());
    auto desc = zorvik::buildDescriptionImage(3, "88001", {"a.dat"});
    zorvik::fuzz::writeScrambled("config/10200.dcp", desc.data(), desc.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zorvik::fuzz::writeScrambled("config/10200.cmn", data, size);
    zorvik::DatabaseState db;
    if (db.openDatabase() == 1) {
        db.goToPage(2);
        db.goLastPage();
        zorvik::CompanyRecord rec;
        for (int i = 0; i < db.resultCount() && i < 16; ++i) db.readRecord(&rec, *db.locatorAt(i));
    }
    return 0;
}
