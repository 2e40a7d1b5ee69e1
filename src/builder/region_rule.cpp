/*
 * Finds a record's province and city by comparing the start of its address with the catalogue's
 * names. The names are gathered once into a table in GBK, the encoding of the address, and the
 * matching then works in three steps: province, an optional administrative suffix, city. Each step
 * looks only at what the one before it left over.
 */
#include "builder/region_rule.h"

#include <string>
#include <vector>

#include "platform/gbk.h"
#include "search/region_catalogue.h"

namespace zorvik {
namespace {

struct ProvinceEntry {
    int slot;
    std::string name;
    std::vector<std::pair<int, std::string>> cities;  // listed cities: slot, name
    int otherCitiesSlot = -1;
};

struct RegionTable {
    std::vector<ProvinceEntry> provinces;
    std::vector<std::string> suffixes;
};

// A function-local static: the first call builds the table, concurrent first calls wait for it,
// and afterwards it is only read.
const RegionTable& regionTable() {
    static const RegionTable table = [] {
        RegionTable t;
        const std::string otherCities = platform::toGbk("其它城市");
        for (int p = 1; p < provinceCount(); ++p) {
            ProvinceEntry e{p, provinceName(p), {}, -1};
            for (int s = 1; s < citySlotCount(); ++s) {
                std::string city = cityName(p, s);
                if (city.empty()) break;
                // The catch-all entry is kept out of the cities to be matched, since it serves as
                // the fallback slot. It is recognised by its name, the province name followed by
                // "其它城市", as in "浙江其它城市".
                if (city == e.name + otherCities)
                    e.otherCitiesSlot = s;
                else
                    e.cities.emplace_back(s, std::move(city));
            }
            t.provinces.push_back(std::move(e));
        }
        for (const char* s :
             {"维吾尔自治区", "壮族自治区", "回族自治区", "特别行政区", "自治区", "省", "市"})
            t.suffixes.push_back(platform::toGbk(s));
        return t;
    }();
    return table;
}

bool startsWith(std::string_view text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

RecordRegion regionOfAddress(std::string_view address) {
    const RegionTable& t = regionTable();
    const ProvinceEntry* province = nullptr;
    for (const ProvinceEntry& e : t.provinces)
        if (startsWith(address, e.name) && (!province || e.name.size() > province->name.size()))
            province = &e;
    if (!province) return {};
    std::string_view rest = address.substr(province->name.size());
    // Removes one suffix at most: "浙江省杭州市" leaves "省杭州市" after the province and "杭州市" after this
    // loop, which is what the city names are compared with.
    for (const std::string& suffix : t.suffixes) {  // longest first
        if (startsWith(rest, suffix)) {
            rest.remove_prefix(suffix.size());
            break;
        }
    }
    // Starts from the fallback slot, or -1 where the province has none, so an address with no
    // matching city needs no further handling.
    RecordRegion r{province->slot, province->otherCitiesSlot};
    std::size_t best = 0;
    for (const auto& [slot, name] : province->cities) {
        // The strict comparison keeps the first of two equally long names and can never accept an
        // empty one.
        if (name.size() > best && startsWith(rest, name)) {
            best = name.size();
            r.citySlot = slot;
        }
    }
    return r;
}

// The field's width is passed along so that the text is limited to the address field.
RecordRegion regionOfRecord(const unsigned char* record) {
    const char* address = reinterpret_cast<const char*>(record) + offsetof(CompanyRecord, address);
    return regionOfAddress(fieldText(address, sizeof(CompanyRecord::address)));
}

}  // namespace zorvik
