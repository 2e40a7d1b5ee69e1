/*
 * Gathers record ordinals under province and city keys, then writes them out as an index file
 * pair. The constructor registers the keys and remembers their ids by slot, so add only looks ids
 * up and compares no names. Calls to write come last, since it takes the lists away.
 */
#include "builder/region_index_builder.h"

#include "builder/index_file_writer.h"
#include "search/region_catalogue.h"

namespace zorvik {

// Ids start at -1, meaning no key. Slot 0 is skipped in both tables, and a province's cities end
// at the first empty name, so later slots stay -1.
RegionIndexBuilder::RegionIndexBuilder()
    : provinceKey_(static_cast<std::size_t>(provinceCount()), -1),
      cityKey_(static_cast<std::size_t>(provinceCount()),
               std::vector<int>(static_cast<std::size_t>(citySlotCount()), -1)) {
    for (int p = 1; p < provinceCount(); ++p) {
        provinceKey_[static_cast<std::size_t>(p)] = lists_.addKey(provinceName(p));
        for (int s = 1; s < citySlotCount(); ++s) {
            const std::string city = cityName(p, s);
            if (city.empty()) break;
            cityKey_[static_cast<std::size_t>(p)][static_cast<std::size_t>(s)] =
                lists_.addKey(city);
        }
    }
}

// A region without a province is dropped here, while a province without a city still files the
// record under the province key.
void RegionIndexBuilder::add(std::uint32_t ordinal, const RecordRegion& region) {
    if (region.province <= 0 || region.province >= static_cast<int>(provinceKey_.size())) return;
    const auto p = static_cast<std::size_t>(region.province);
    lists_.add(provinceKey_[p], ordinal);
    if (region.citySlot > 0 && region.citySlot < static_cast<int>(cityKey_[p].size())) {
        const int id = cityKey_[p][static_cast<std::size_t>(region.citySlot)];
        if (id >= 0) lists_.add(id, ordinal);
    }
}

int RegionIndexBuilder::write(const std::string& configDir,
                              const std::vector<RecordLocator>& table) {
    std::string dir = configDir;
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    const IndexBlocks blocks = lists_.takeBlocks(table);
    return writeIndexFiles(dir + "/10200.pki", dir + "/10200.pib", blocks) == 0 ? 0 : -1;
}

}  // namespace zorvik
