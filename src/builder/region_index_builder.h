#pragma once
// Builds the region index (config/10200.pki + 10200.pib): one key for every province of
// ProvinceTable slots 1-34 and every city slot after "所有城市" of its block (the listed
// cities and the province's other-cities entry), each listing the records that
// regionOfRecord places there. A name that is both a province and one of its cities
// ("吉林") is one key listing both (the whole province). Keys with no records are
// written with an empty block. Used by the region index job and the demo generator.
#include <cstdint>
#include <string>
#include <vector>

#include "builder/index_key_lists.h"
#include "builder/region_rule.h"

namespace zorvik {

class RegionIndexBuilder {
  public:
    RegionIndexBuilder();
    // Files record `ordinal` (its position in the locator table; ascending from call to
    // call) under its province and city.
    void add(std::uint32_t ordinal, const RecordRegion& region);
    void addRecord(std::uint32_t ordinal, const unsigned char* record) {
        add(ordinal, regionOfRecord(record));
    }
    std::size_t keyCount() const { return lists_.keyCount(); }
    // Writes `configDir`/10200.pki and 10200.pib, scrambled, with table[ordinal] as each
    // record's locator. 0 or -1 (a file could not be written). The lists are used up.
    int write(const std::string& configDir, const std::vector<RecordLocator>& table);

  private:
    IndexKeyLists lists_;
    std::vector<int> provinceKey_;           // by province slot
    std::vector<std::vector<int>> cityKey_;  // by province slot, city slot; -1 empty
};

}  // namespace zorvik
