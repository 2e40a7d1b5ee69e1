#pragma once
// "下一家": walking down the current result set (a category, the due list, a search
// result) to the next company that has no marketing version of today, across pages, so a
// caller works through a list company by company. Nothing is saved by the walk.
// User-interface thread.
#include <cstdint>

namespace zorvik {

class CustomerStore;
class DatabaseState;

// True when the newest marketing record `store` holds for `recordNo` was saved on day
// `today` (days since 1970-01-01, UTC+8).
bool hasVersionOn(CustomerStore& store, std::uint32_t recordNo, std::int64_t today);

// The place in `db`'s current set (0-based, over all pages) of the first company after
// place `from` without a version on `today`, or -1 when none follows. `from` may be -1
// (start at the first company).
int nextCompanyWithoutVersion(DatabaseState& db, CustomerStore& store, int from,
                              std::int64_t today);

// The place of the record shown at the current record index: page and slot together.
int currentPlace(const DatabaseState& db);

}  // namespace zorvik
