/*
 * Looks up record numbers in the whole database's locator list and installs a list of locators as
 * the current set. The two steps are separate, so a caller can look at the locators found before
 * the set on show is replaced. The lookup only reads the database state; the install changes it,
 * and only once its own copy of the list has been allocated.
 */
#include "crm/record_lookup.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "db/database_state.h"
#include "db/locator_list.h"

namespace zorvik {

// The result follows the order of `numbers`, repeats included. Numbers the database lacks are left
// out, so it can be shorter than `numbers` and must not be matched to it by index.
std::vector<RecordLocator> wholeDatabaseLocatorsOf(const DatabaseState& db,
                                                   const std::vector<std::uint32_t>& numbers) {
    std::vector<RecordLocator> out;
    const RecordLocator* all = db.wholeDatabaseLocators();
    const int total = db.wholeDatabaseCount();
    if (all == nullptr || total <= 0) return out;
    try {
        out.reserve(numbers.size());
        // The locator file lists the companies in number order from its first number, so a
        // number's place is usually its distance from the first; any other layout is looked
        // up through a sorted copy made once for the call.
        const std::uint32_t first = all[0].recordNo;
        std::vector<std::pair<std::uint32_t, int>> sorted;
        for (const std::uint32_t no : numbers) {
            // Widened to 64 bits so that a number below the first gives a negative distance
            // instead of wrapping. With first 11000001, number 11000005 gives 4, and all[4] is
            // taken only if it holds that number.
            const std::int64_t guess = static_cast<std::int64_t>(no) - first;
            if (guess >= 0 && guess < total && all[guess].recordNo == no) {
                out.push_back(all[guess]);
                continue;
            }
            if (sorted.empty()) {
                sorted.reserve(static_cast<std::size_t>(total));
                for (int i = 0; i < total; ++i) sorted.emplace_back(all[i].recordNo, i);
                std::sort(sorted.begin(), sorted.end());
            }
            // Places start at 0, so the pair (no, 0) sorts before or level with every entry of
            // that number, and the first place wins among duplicates.
            const auto at = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(no, 0));
            if (at != sorted.end() && at->first == no) out.push_back(all[at->second]);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory gives an empty result, not a partial one.
        out.clear();
    }
    return out;
}

int installLocatorsAsCurrentSet(DatabaseState& db, const std::vector<RecordLocator>& locators,
                                int viewMode, CommandResult& shown) {
    RecordLocator* list = nullptr;
    // No locators is a valid input: the set is then installed with a null list and a count of 0.
    if (!locators.empty()) {
        list = allocateLocatorList(locators.size());
        if (list == nullptr) return -1;
        std::memcpy(list, locators.data(), locators.size() * sizeof(RecordLocator));
    }
    db.setViewMode(viewMode);
    db.installRecordSet(makeResultSet(list, static_cast<std::int32_t>(locators.size())));
    shown.showFirstResultPage();
    return 0;
}

}  // namespace zorvik
