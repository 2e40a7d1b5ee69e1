#include "search/quick_search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "db/database_state.h"
#include "db/locator_list.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/xor_copy.h"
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

// The list of one key: looked up (false when absent) and, when it holds any locator, looked
// at where it lies in its block file (false when its block cannot be had).
bool fetchKeyList(const SearchIndex& index, const KeyTable& table, const std::string& blockPath,
                  const std::string& key, LocatorSpan& list) {
    const IndexKeyEntry* entry = findIndexKey(table, key);
    if (entry == nullptr) return false;
    list = LocatorSpan{};
    const std::int64_t count =
        entry->blockSize >= static_cast<std::uint32_t>(kLocatorListHeaderSize)
            ? (entry->blockSize - kLocatorListHeaderSize) / sizeof(RecordLocator)
            : 0;
    return count <= 0 || index.viewIndexBlock(blockPath, *entry, list);
}

// An owned list of the span's locators, unscrambled, with `header` in front.
OwnedList copyList(const LocatorSpan& span, const IndexBlockHeader& header) {
    OwnedList out(allocateLocatorList(static_cast<std::size_t>(span.count)));
    if (!out) return out;
    *locatorListHeader(out.get()) = header;
    span.copyTo(0, span.count, out.get());
    return out;
}

// The header of a block as it lies in front of its span.
IndexBlockHeader headerOf(const LocatorSpan& span) {
    IndexBlockHeader h;
    platform::xorCopy(&h, span.bytes - kLocatorListHeaderSize, sizeof h, span.key);
    return h;
}

// A plain span over an owned list.
LocatorSpan spanOf(const OwnedList& list, std::int64_t count) {
    return LocatorSpan{reinterpret_cast<const unsigned char*>(list.get()), count, 0, nullptr};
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
OwnedList mergeLists(const LocatorSpan& a, const LocatorSpan& b, std::int64_t& count) {
    OwnedList out(allocateLocatorList(static_cast<std::size_t>(a.count + b.count)));
    if (!out) return out;
    *locatorListHeader(out.get()) = headerOf(a);
    RecordLocator* dst = out.get();
    std::int64_t i = 0, j = 0, n = 0;
    std::int32_t last = 0;
    auto put = [&](const LocatorSpan& from, std::int64_t at) {
        const std::int32_t no = from.recordNo(at);
        if (n == 0 || last != no) {
            dst[n++] = from.at(at);
            last = no;
        }
    };
    const std::int64_t na = a.count, nb = b.count;
    while (i < na || j < nb) {
        if (j >= nb || (i < na && a.recordNo(i) <= b.recordNo(j)))
            put(a, i++);
        else
            put(b, j++);
    }
    count = n;
    return out;
}

// The first place of the ascending `list` from which every number is at least `no`.
std::int64_t lowerBound(const LocatorSpan& list, std::int32_t no) {
    std::int64_t lo = 0, hi = list.count;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (list.recordNo(mid) < no)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The industry list's numbers as bits from its first number on, when it is ascending and
// its numbers lie close enough together; empty otherwise.
std::vector<std::uint64_t> memberBits(const LocatorSpan& industry, std::int64_t regionCount,
                                      std::int32_t& first, std::int64_t& span) {
    std::vector<std::uint64_t> bits;
    const std::int32_t lo = industry.recordNo(0), hi = industry.recordNo(industry.count - 1);
    span = static_cast<std::int64_t>(hi) - lo + 1;
    first = lo;
    // A sparse list would cost more in bits to clear than the walk costs.
    if (span <= 0 || span > 64 * (industry.count + regionCount) + 4096) return bits;
    bits.assign(static_cast<std::size_t>((span + 63) / 64), 0);
    // Four quarters of the list at once: neighbouring numbers share a word, and four words
    // in flight keep the stores from waiting for one another.
    const std::int64_t quarter = (industry.count + 3) / 4;
    bool ordered = true;
    auto put = [&](std::int64_t k) {
        const std::int32_t v = industry.recordNo(k);
        ordered &= k == 0 || industry.recordNo(k - 1) <= v;
        const auto at = static_cast<std::uint64_t>(static_cast<std::int64_t>(v) - lo);
        if (at < static_cast<std::uint64_t>(span)) bits[at / 64] |= std::uint64_t{1} << (at % 64);
    };
    for (std::int64_t k = 0; k < quarter; ++k) {
        put(k);
        if (k + quarter < industry.count) put(k + quarter);
        if (k + 2 * quarter < industry.count) put(k + 2 * quarter);
        if (k + 3 * quarter < industry.count) put(k + 3 * quarter);
    }
    if (!ordered) bits.clear();
    return bits;
}

// The region items whose record number is also in the industry list, in region order, with
// a progress report every 100 region items (after that item). For each region item the
// industry list is passed up to its first number not below the item's (so a repeated
// region number is found again), as both lists are ascending. Read where the lists lie:
// only the items found are copied out.
//
// While both lists are ascending (as the builder writes them), this is the same as asking
// whether the item's number is in the industry list, which a bit per number answers
// without a chain of dependent steps; from the first region item out of order on (a
// damaged block), the walk itself runs, from where it would have stood.
OwnedList intersect(const LocatorSpan& region, const LocatorSpan& industry, std::int64_t& count,
                    SearchProgress& searchProgress, platform::WindowFields& progress) {
    count = 0;
    const std::int64_t regionCount = region.count, industryCount = industry.count;
    OwnedList out(allocateLocatorList(static_cast<std::size_t>(regionCount)));
    if (!out) return out;
    auto* result = reinterpret_cast<unsigned char*>(out.get());
    const int total = static_cast<int>(regionCount);
    std::int64_t p = 0, n = 0, s = 0;

    std::int32_t first = 0;
    std::int64_t span = 0;
    const std::vector<std::uint64_t> bits = memberBits(industry, regionCount, first, span);
    if (!bits.empty()) {
        std::int32_t previous = region.recordNo(0);
        bool ordered = true;
        while (p < regionCount && ordered) {
            // A block of 100 items: its report (after its first item) changes nothing found.
            if (p % 100 == 0) searchProgress.report(static_cast<int>(p), total, progress);
            const std::int64_t end = std::min(regionCount, p - p % 100 + 100);
            for (; p < end; ++p) {
                const std::int32_t r = region.recordNo(p);
                if (r < previous) {
                    ordered = false;
                    break;
                }
                previous = r;
                const auto at = static_cast<std::uint64_t>(static_cast<std::int64_t>(r) - first);
                const bool in = at < static_cast<std::uint64_t>(span) &&
                                ((bits[at / 64] >> (at % 64)) & 1) != 0;
                // Copied as it lies to the next free place; kept only when a member.
                std::memcpy(result + 12 * n, region.bytes + 12 * p, 12);
                n += in;
            }
        }
        // Where the walk would stand after the last item in order.
        if (p < regionCount) s = lowerBound(industry, previous);
    }
    for (; p < regionCount; ++p) {
        const std::int32_t r = region.recordNo(p);
        std::int64_t k = s;
        for (; k < industryCount; ++k) {
            const std::int32_t v = industry.recordNo(k);
            if (v == r) {
                std::memcpy(result + 12 * n, region.bytes + 12 * p, 12);
                ++n;
                break;
            }
            if (r < v) break;
        }
        // Past the last industry item every later (larger) region number is past it too,
        // so the rest of the scan would only find nothing again.
        s = k;
        if (p % 100 == 0) searchProgress.report(static_cast<int>(p), total, progress);
    }
    // The items were copied as they lie; unscrambled once here.
    platform::xorCopy(result, result, static_cast<std::size_t>(12 * n), region.key);
    count = n;
    return out;
}

}  // namespace

int quickSearch(DatabaseState& db, const SearchIndex& index, SearchProgress& searchProgress,
                const std::string& province, const std::string& city, const std::string& major,
                const std::string& minor, platform::WindowFields& progress) {
    if (!index.loaded()) return 0;
    const Placeholders& w = words();
    const bool regionGiven = !sameText(province, w.allProvinces);
    const bool cityGiven = !sameText(city, w.allCities);
    const bool majorGiven = !sameText(major, w.allMajors);
    const bool minorGiven = !sameText(minor, w.allMinors);
    if (!regionGiven && !cityGiven && !majorGiven && !minorGiven) return -2;

    LocatorSpan regionList;
    if (regionGiven) {
        std::string key;
        if (!cityGiven)
            key = upToNul(province);
        else if (sameText(city, w.otherCities))
            key = upToNul(province) + w.otherCities;
        else
            key = upToNul(city);
        if (!fetchKeyList(index, index.regionKeyTable(), index.regionBlockPath(), key, regionList))
            return 0;
    }

    // The industry list: one key's span, or two keys' merged into a list of our own.
    LocatorSpan industryList;
    OwnedList merged;
    if (majorGiven) {
        const std::vector<std::string> keys = industryKeys(major, minor);
        LocatorSpan lists[2];
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (!fetchKeyList(index, index.industryKeyTable(), index.industryBlockPath(), keys[k],
                              lists[k]))
                return 0;
        if (lists[0].count > 0 && lists[1].count > 0) {
            std::int64_t mergedCount = 0;
            merged = mergeLists(lists[0], lists[1], mergedCount);
            if (!merged) return 0;
            industryList = spanOf(merged, mergedCount);
        } else if (lists[0].count > 0) {
            industryList = lists[0];
        } else if (lists[1].count > 0) {
            industryList = lists[1];
        }
    }

    if ((regionGiven && regionList.count <= 0) || (majorGiven && industryList.count <= 0)) return 0;

    OwnedList result;
    std::int64_t count = 0;
    if (regionList.count > 0 && industryList.count > 0) {
        result = intersect(regionList, industryList, count, searchProgress, progress);
        if (!result) return 0;
    } else if (merged) {
        result = std::move(merged);
        count = industryList.count;
    } else {
        const LocatorSpan& only = regionList.count > 0 ? regionList : industryList;
        if (only.count <= 0) return 0;
        result = copyList(only, headerOf(only));
        count = only.count;
    }
    if (count <= 0 || !result) return 0;
    if (count > INT32_MAX) return 0;

    db.installRecordSet(makeResultSet(result.release(), static_cast<std::int32_t>(count)));
    searchProgress.report(0, -1, progress);
    return static_cast<int>(count);
}

}  // namespace zorvik
