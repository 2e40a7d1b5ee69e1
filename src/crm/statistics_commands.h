#pragma once
// What a click on the marketing statistics does: the companies of a bar (called in that
// period with that status, by one person or anyone) or of a slice (a category's companies
// at that status now, set by one person or anyone) become the current set as a search
// result of the database state passed in, so they can be paged, opened and filed. The bar's
// companies come from the installed customer store (crm/customer_store.h). All texts GBK.
// User-interface thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "crm/marketing_statistics.h"
#include "db/command_result.h"
#include "db/database_state.h"

namespace zorvik {

class CustomerStore;

// View mode 2, page 1, " %d " and "营销统计: %s 的 '%s'" (the day, or "first 至 last", then
// the person's name when one is given; the status). `person` indexes stats.people, -1 for
// anyone. Hands back page 1 and the fields to show; code 0, or -1 with nothing to show when
// out of range or out of memory (the current set stays). The companies are `called` when
// given (as a MarketingCounter listed them on another thread), else those of `store`.
CommandResult showStatisticsBar(DatabaseState& db, CustomerStore& store,
                                const MarketingStatistics& stats, std::int64_t firstDay,
                                std::int64_t lastDay, int status, int person = -1,
                                const std::vector<std::uint32_t>* called = nullptr);
// View mode 2, page 1, " %d " and "营销统计: '%s' 类别中 '%s' 的公司" (with a person:
// "营销统计: '%s' 类别中 %s 设为 '%s' 的公司"). Hands back as showStatisticsBar does.
CommandResult showStatisticsSlice(DatabaseState& db, const MarketingStatistics& stats,
                                  int categoryIndex, int status, int person = -1);

}  // namespace zorvik
