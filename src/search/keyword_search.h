#pragma once
// The keyword search within the current results: keeps the records of the current set in
// whose range fields the keyword occurs and makes them the current set. User-interface
// thread only (it may scan with helper threads of its own, joined before it returns).
#include <string>

#include "platform/ui_port.h"

namespace zorvik {

class DatabaseState;

class ColumnFiles;
class SearchIndex;
class SearchProgress;

// Narrows the current set in place: the matching locators move, in their order, to the
// front of the set's array and the rest get liveFlag 0; the array is installed again
// with the new count. When the current set is the locator file's own array (the whole
// database), a copy holding the matches is installed instead and that array is left as
// it was. Progress "搜索进度: N%" is reported on `progress` for every record position, then
// "搜索完成!".
// Returns the count (> 0); 0 when nothing matches, the set is empty or the index is not
// loaded (the set stays as it was); -1 when a record cannot be read (the set stays).
// The index must be loaded; the range's column of `columnFiles`' current set is scanned when
// there is one; the progress is reported through `searchProgress`.
int keywordSearch(DatabaseState& db, const SearchIndex& index, const ColumnFiles& columnFiles,
                  SearchProgress& searchProgress, int range, const std::string& keyword,
                  platform::WindowFields& progress);

// The number of helper threads a scan of `records` records reading the data files uses (0:
// the calling thread alone); a scan of the column files uses one per 32,768 records, up to
// as many. Tests force a number through platform::ScopedScanThreads (resource_env.h).
int keywordScanThreads(int records);

}  // namespace zorvik
