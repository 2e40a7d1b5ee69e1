#pragma once
// What a click on the marketing statistics does: the companies of a bar (called on that
// day with that status) or of a slice (a category's companies at that status now) become
// the current set as a search result, so they can be paged, opened and filed.
// All texts GBK. User-interface thread only.
#include <string>

#include "crm/marketing_statistics.h"

namespace zorvik {

// View mode 2, page 1, " %d " and "营销统计: %s 的 '%s'" (date, status). 0; -1 out of range
// or no memory.
int showStatisticsBar(const MarketingStatistics& stats, int dayIndex, int status);
// View mode 2, page 1, " %d " and "营销统计: '%s' 类别中 '%s' 的公司". 0; -1 out of range
// or no memory.
int showStatisticsSlice(const MarketingStatistics& stats, int categoryIndex, int status);

}  // namespace zorvik
