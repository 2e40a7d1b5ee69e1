#pragma once
// The quick search: the companies of a region, of an industry, or of both, found through
// the search index alone (no company record is read), installed as the current set.
// User-interface thread only.
#include <string>

#include "platform/ui_port.h"

namespace zorvik {

class DatabaseState;

class SearchIndex;
class SearchProgress;

// Province, city, major and minor are GBK names from the catalogue or the lists'
// placeholders ("所有省份", "所有城市", "所有行业大类", "所有行业小类").
// Region key: the province without a city; the province followed by "其它城市" for the
// city "其它城市"; otherwise the city. Industry keys: the major for "所有行业小类", the
// major followed by "其他未分类" for that minor, the first two pieces of a minor joined
// with "、" (merged into one ascending list without repeats), or else the minor.
// Region and industry lists are intersected on recordNo with a progress report every 100
// region items (on `progress`). Returns the count installed (> 0); 0 when nothing was found, a key
// is missing, a block cannot be read, memory runs out or the index is not loaded (the current set
// stays); -2 when all four names are placeholders. Every list that is not installed is released.
// The lists are those of `index`; the progress is reported through `searchProgress`.
int quickSearch(DatabaseState& db, const SearchIndex& index, SearchProgress& searchProgress,
                const std::string& province, const std::string& city, const std::string& major,
                const std::string& minor, platform::WindowFields& progress);

}  // namespace zorvik
