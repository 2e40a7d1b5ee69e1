// The locator file (config/10200.cmn): counts, and locators pointing anywhere, served as pages.
// Each input is read and checked by the program's own loader (readWholeScrambled and
// LocatorFile::parse, as the open sequence does) and its locators become the current set of
// a database opened once at start, which then pages through them. Opening a fresh database
// per input would spend most of the time allocating and clearing its five page buffers
// (926 KB under AddressSanitizer, mapped and unmapped each time); the open sequence itself
// is fuzzed per input by the description target.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crm/marketing_store.h"
#include "db/database_files.h"
#include "db/database_state.h"
#include "db/locator_list.h"
#include "fuzz_support.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "startup/open_steps.h"

namespace {
zorvik::MarketingStore* marketing = nullptr;
zorvik::DatabaseState* db = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorvik::fuzz::enterScratchFolder();
    std::vector<std::uint8_t> records(3 * zorvik::kRecordSize, 0);
    std::vector<zorvik::RecordLocator> locs;
    for (int i = 0; i < 3; ++i) {
        auto* r =
            reinterpret_cast<zorvik::CompanyRecord*>(records.data() + i * zorvik::kRecordSize);
        r->recordFlag = 1;
        r->fileOffset = static_cast<std::uint32_t>(i * zorvik::kRecordSize);
        r->recordNo = 11000001u + static_cast<std::uint32_t>(i);
        locs.push_back({r->recordNo, r->fileOffset, 0, 1});
    }
    zorvik::fuzz::writeScrambled("data/a.dat", records.data(), records.size());
    auto desc = zorvik::buildDescriptionImage(3, "88001", {"a.dat"});
    zorvik::fuzz::writeScrambled("config/10200.dcp", desc.data(), desc.size());
    auto image = zorvik::buildLocatorImage(locs);
    zorvik::fuzz::writeScrambled("config/10200.cmn", image.data(), image.size());
    marketing = new zorvik::MarketingStore;  // both live for the whole run
    db = new zorvik::DatabaseState;
    static zorvik::ErrorSlot errors;
    if (db->openDatabase(zorvik::platform::currentDirectory(), errors,
                         zorvik::finalOpenSteps(*marketing)) != 1)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zorvik::fuzz::writeScrambled("config/10200.cmn", data, size);
    std::int64_t length = 0;
    zorvik::HeapBytes bytes = zorvik::readWholeScrambled(
        zorvik::platform::pathUnderCurrent(zorvik::kLocatorFileTail), length);
    zorvik::LocatorFile file;
    if (!file.parse(std::move(bytes), length)) return 0;

    zorvik::RecordLocator* set = zorvik::allocateLocatorList(static_cast<std::size_t>(file.count));
    if (set == nullptr) return 0;
    if (file.count > 0)
        std::memcpy(set, file.locators(), sizeof(zorvik::RecordLocator) * file.count);
    db->installRecordSet(zorvik::makeResultSet(set, file.count));
    db->goToPage(2);
    db->goLastPage();
    if (db->pageCount() > 1) db->goPreviousPage();
    db->goFirstPage();
    if (db->pageCount() > 1) db->goNextPage();
    zorvik::CompanyRecord rec;
    for (int i = 0; i < db->resultCount() && i < 16; ++i) db->readRecord(&rec, *db->locatorAt(i));
    db->browseWholeDatabase(zorvik::platform::messages());  // frees the set
    return 0;
}
