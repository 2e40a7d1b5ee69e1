// The keyword search among the companies of one category.
#include <cstring>
#include <new>
#include <vector>

#include "crm/category_operations.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "db/locator_list.h"
#include "search/keyword_matcher.h"
#include "search/search_index.h"
#include "search/search_progress.h"

namespace zorvik {

// Returns the number of matches, 0 when the index is not loaded or nothing matches, and -1 for an
// unknown category, a failed match or exhausted memory. The record set is replaced only once at
// least one company has matched, so the other outcomes never reach installRecordSet.
int searchInCategory(DatabaseState& db, const UserDataFile& user, const SearchIndex& index,
                     SearchProgress& searchProgress, const std::string& name, int rangeIndex,
                     const std::string& keyword, platform::WindowFields& progress) {
    if (!index.loaded()) return 0;
    const CustomerCategory* category = user.findCategory(name);
    if (category == nullptr) return -1;
    try {
        // The entries are walked from a copy: progress reports reach the window, which
        // must not be able to change the category under the walk.
        const std::vector<RecordLocator> entries = category->entries;
        const int total = static_cast<int>(entries.size());
        const RangeScanner scanner(rangeIndex, keyword);
        std::vector<RecordLocator> matches;
        for (int j = 0; j < total; ++j) {
            searchProgress.report(j, total, progress);
            const int r = scanner.match(db, entries[static_cast<std::size_t>(j)]);
            // A -2 abandons the whole search and drops the matches found so far; any other nonzero
            // result only skips this company.
            if (r == -2) return -1;
            if (r == 0) matches.push_back(entries[static_cast<std::size_t>(j)]);
        }
        if (matches.empty()) {
            searchProgress.report(0, -1, progress);
            return 0;
        }
        // The vector frees its storage on return, so the locators are copied into a block of their
        // own for the installed set. The empty case has already returned, so the size is at least
        // one.
        RecordLocator* list = allocateLocatorList(matches.size());
        if (list == nullptr) return -1;
        std::memcpy(list, matches.data(), matches.size() * sizeof(RecordLocator));
        db.installRecordSet(makeResultSet(list, static_cast<std::int32_t>(matches.size())));
        searchProgress.report(0, -1, progress);
        return static_cast<int>(matches.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

}  // namespace zorvik
