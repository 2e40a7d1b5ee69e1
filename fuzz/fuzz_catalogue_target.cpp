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
    zorvik::IndustryCatalogue catalogue;
    zorvik::ErrorSlot errors;
    if (catalogue.load(zorvik::platform::currentDirectory(), errors) == 0) {
        std::size_t total = 0;
        // The range runs one below zero to one past the last major, so out-of-range numbers are
        // asked for too: with two majors, k takes -1, 0, 1 and 2.
        for (int k = -1; k <= catalogue.majorCount(); ++k) {
            total += catalogue.majorName(k).size();
            // The 4096 cap bounds the work for each major, since the file supplies the count.
            for (int j = -1; j <= catalogue.minorCount(k) && j < 4096; ++j)
                total += catalogue.minorName(k, j).size();
        }
        if (total == static_cast<std::size_t>(-1)) return 1;
    }
    return 0;
}
