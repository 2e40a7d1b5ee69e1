#pragma once
// Finding a company's locator in the open database by its record number, for the lists
// that remember companies by number alone (call-backs, the marketing statistics).
// User-interface thread only (reads the database state's locator file).
#include <cstdint>
#include <vector>

#include "db/command_result.h"
#include "db/company_record.h"
#include "db/database_state.h"

namespace zorvik {

// The locators, in the order of `numbers`, of those numbers the open database holds; a
// number it does not hold is left out. Empty when `db` is not open.
std::vector<RecordLocator> wholeDatabaseLocatorsOf(const DatabaseState& db,
                                                   const std::vector<std::uint32_t>& numbers);

// Makes a copy of `locators` the current set of `db` in view mode `viewMode` and adds the showing
// of page 1 to `shown`. 0; -1 no memory (the current set stays, nothing is added).
int installLocatorsAsCurrentSet(DatabaseState& db, const std::vector<RecordLocator>& locators,
                                int viewMode, CommandResult& shown);

}  // namespace zorvik
