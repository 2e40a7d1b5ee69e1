#pragma once
// The workspace of the search benchmarks: the folder they moved to (ZORVIK_BENCH_DB) before the
// first use, made then and kept for the run, with the search states it owns.
#include "platform/paths.h"
#include "search/column_files.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "startup/workspace.h"

namespace zorvik::bench {

inline Workspace& workspace() {
    static Workspace w(platform::currentDirectory());
    return w;
}
inline const SearchIndex& searchIndex() { return workspace().searchIndex(); }
inline SearchProgress& searchProgress() { return workspace().searchProgress(); }
inline ColumnFiles& columnFiles() { return workspace().columns(); }

}  // namespace zorvik::bench
