/*
 * Walks the result set by place, counted from 0 over all pages, so what currentPlace returns can
 * serve as `from`.
 */
#include "crm/next_company.h"

#include "crm/china_time.h"
#include "crm/customer_store.h"
#include "db/database_state.h"

namespace zorvik {

bool hasVersionOn(CustomerStore& store, std::uint32_t recordNo, std::int64_t today) {
    MarketingRecord r;
    // A company with no loadable record counts as having no version, so the walk stops at it.
    if (!store.loadMarketingRecord(recordNo, r)) return false;
    return dayNumberOf(r.header.year, r.header.month, r.header.day) == today;
}

int nextCompanyWithoutVersion(DatabaseState& db, CustomerStore& store, int from,
                              std::int64_t today) {
    const int count = db.resultCount();
    for (int place = from < 0 ? 0 : from + 1; place < count; ++place) {
        const std::uint32_t recordNo = db.locatorAt(place)->recordNo;
        if (!hasVersionOn(store, recordNo, today)) return place;
    }
    return -1;
}

int currentPlace(const DatabaseState& db) {
    // Pages count from 1: page 3 at 20 per page, index 4, is place 44.
    return (db.currentPageNo() - 1) * db.pageSize() + db.currentRecordIndex();
}

}  // namespace zorvik
