// The industry catalogue (config/cat.dat): counts and minor-name offsets pointing anywhere.
#include <cstdint>

#include "fuzz_support.h"
#include "platform/paths.h"
#include "search/industry_catalogue.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorvik::fuzz::enterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zorvik::fuzz::writeScrambled("config/cat.dat", data, size);
    zorvik::resetIndustryCatalogueForTest();
    if (zorvik::loadIndustryCatalogue(zorvik::platform::currentDirectory()) == 0) {
        std::size_t total = 0;
        for (int k = -1; k <= zorvik::majorCount(); ++k) {
            total += zorvik::majorName(k).size();
            for (int j = -1; j <= zorvik::minorCount(k) && j < 4096; ++j)
                total += zorvik::minorName(k, j).size();
        }
        if (total == static_cast<std::size_t>(-1)) return 1;
    }
    return 0;
}
