#include "search/quick_search.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "db/database_state.h"
#include "db/locator_list.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "search/search_index.h"
#include "search/search_progress.h"

namespace zorvik {
namespace {

struct ListDeleter {
    void operator()(RecordLocator* first) const { freeLocatorList(first); }
};
// A locator list released on every path unless handed on.
using OwnedList = std::unique_ptr<RecordLocator, ListDeleter>;

struct Placeholders {
    std::string allProvinces = platform::toGbk("所有省份");
    std::string allCities = platform::toGbk("所有城市");
    std::string allMajors = platform::toGbk("所有行业大类");
    std::string allMinors = platform::toGbk("所有行业小类");
    std::string otherCities = platform::toGbk("其它城市");
    std::string unclassified = platform::toGbk("其他未分类");
    std::string joiner = platform::toGbk("、");
};

const Placeholders& words() {
    static const Placeholders w;
    return w;
}

// Equal as NUL-terminated byte strings.
bool sameText(const std::string& a, const std::string& b) {
    return std::strcmp(a.c_str(), b.c_str()) == 0;
}

std::string upToNul(const std::string& s) { return std::string(s.c_str()); }

std::int32_t signedNo(const RecordLocator& r) { return static_cast<std::int32_t>(r.recordNo); }

// The list of one key: looked up (false when absent), its count, and its block read when
// it holds any locator (false when that read fails).
bool fetchKeyList(const KeyTable& table, const std::string& blockPath, const std::string& key,
                  OwnedList& list, std::int64_t& count) {
    const IndexKeyEntry* entry = findIndexKey(table, key);
    if (entry == nullptr) return false;
    count = entry->blockSize >= static_cast<std::uint32_t>(kLocatorListHeaderSize)
                ? (entry->blockSize - kLocatorListHeaderSize) / sizeof(RecordLocator)
                : 0;
    if (count > 0) {
        list.reset(readIndexBlock(blockPath, *entry));
        if (!list) return false;
    }
    return true;
}

// The industry keys of a major and minor.
std::vector<std::string> industryKeys(const std::string& major, const std::string& minor) {
    const Placeholders& w = words();
    if (sameText(minor, w.allMinors)) return {upToNul(major)};
    if (sameText(minor, w.unclassified)) return {upToNul(major) + w.unclassified};
    const std::string name = upToNul(minor);
    if (findText(name.c_str(), kNameSlotWidth, w.joiner.data(), static_cast<int>(w.joiner.size())) <
        0)
        return {name};
    // Cut at every separator, byte-wise; the first two pieces are the keys.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (pieces.size() < 2) {
        const std::size_t at = name.find(w.joiner, start);
        pieces.push_back(
            name.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + w.joiner.size();
    }
    return pieces;
}

// Merges two ascending lists into one ascending list without repeated record numbers
// (the item of `a` is kept when both hold a number). The header of `a` is kept.
OwnedList mergeLists(const RecordLocator* a, std::int64_t na, const RecordLocator* b,
                     std::int64_t nb, std::int64_t& count) {
    OwnedList out(allocateLocatorList(static_cast<std::size_t>(na + nb)));
    if (!out) return out;
    std::memcpy(locatorListHeader(out.get()), locatorListHeader(const_cast<RecordLocator*>(a)),
                kLocatorListHeaderSize);
    RecordLocator* dst = out.get();
    std::int64_t i = 0, j = 0, n = 0;
    auto put = [&](const RecordLocator& r) {
        if (n == 0 || signedNo(dst[n - 1]) != signedNo(r)) dst[n++] = r;
    };
    while (i < na || j < nb) {
        if (j >= nb || (i < na && signedNo(a[i]) <= signedNo(b[j])))
            put(a[i++]);
        else
            put(b[j++]);
    }
    count = n;
    return out;
}

// The region items whose record number is also in the industry list, in region order.
OwnedList intersect(const RecordLocator* region, std::int64_t regionCount,
                    const RecordLocator* industry, std::int64_t industryCount, std::int64_t& count,
                    platform::WindowFields& progress) {
    count = 0;
    OwnedList out(allocateLocatorList(static_cast<std::size_t>(regionCount)));
    if (!out) return out;
    RecordLocator* result = out.get();
    std::int64_t s = 0;
    const int total = static_cast<int>(regionCount);
    for (std::int64_t p = 0; p < regionCount; ++p) {
        const std::int32_t r = signedNo(region[p]);
        std::int64_t k = s;
        for (; k < industryCount; ++k) {
            const std::int32_t v = signedNo(industry[k]);
            if (v == r) {
                result[count++] = region[p];
                break;
            }
            if (r < v) break;
        }
        // Past the last industry item every later (larger) region number is past it too,
        // so the rest of the scan would only find nothing again.
        s = k;
        if (p % 100 == 0) reportSearchProgress(static_cast<int>(p), total, progress);
    }
    return out;
}

}  // namespace

int quickSearch(const std::string& province, const std::string& city, const std::string& major,
                const std::string& minor, platform::WindowFields& progress) {
    if (!indexLoaded()) return 0;
    const Placeholders& w = words();
    const bool regionGiven = !sameText(province, w.allProvinces);
    const bool cityGiven = !sameText(city, w.allCities);
    const bool majorGiven = !sameText(major, w.allMajors);
    const bool minorGiven = !sameText(minor, w.allMinors);
    if (!regionGiven && !cityGiven && !majorGiven && !minorGiven) return -2;

    OwnedList regionList;
    std::int64_t regionCount = 0;
    if (regionGiven) {
        std::string key;
        if (!cityGiven)
            key = upToNul(province);
        else if (sameText(city, w.otherCities))
            key = upToNul(province) + w.otherCities;
        else
            key = upToNul(city);
        if (!fetchKeyList(regionKeyTable(), regionBlockPath(), key, regionList, regionCount))
            return 0;
    }

    OwnedList industryList;
    std::int64_t industryCount = 0;
    if (majorGiven) {
        const std::vector<std::string> keys = industryKeys(major, minor);
        OwnedList lists[2];
        std::int64_t counts[2] = {0, 0};
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (!fetchKeyList(industryKeyTable(), industryBlockPath(), keys[k], lists[k],
                              counts[k]))
                return 0;
        if (lists[0] && lists[1]) {
            industryList =
                mergeLists(lists[0].get(), counts[0], lists[1].get(), counts[1], industryCount);
            if (!industryList) return 0;
        } else if (lists[0]) {
            industryList = std::move(lists[0]);
            industryCount = counts[0];
        } else if (lists[1]) {
            industryList = std::move(lists[1]);
            industryCount = counts[1];
        }
    }

    if ((regionGiven && !regionList) || (majorGiven && !industryList)) return 0;

    OwnedList result;
    std::int64_t count = 0;
    if (regionList && industryList) {
        result = intersect(regionList.get(), regionCount, industryList.get(), industryCount, count,
                           progress);
        if (!result) return 0;
    } else if (regionList) {
        result = std::move(regionList);
        count = regionCount;
    } else if (industryList) {
        result = std::move(industryList);
        count = industryCount;
    }
    regionList.reset();
    industryList.reset();
    if (count <= 0 || !result) return 0;
    if (count > INT32_MAX) return 0;

    database().installRecordSet(makeResultSet(result.release(), static_cast<std::int32_t>(count)));
    reportSearchProgress(0, -1, progress);
    return static_cast<int>(count);
}

}  // namespace zorvik
