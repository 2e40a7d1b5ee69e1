#include "crm/statistics_commands.h"

#include "crm/china_time.h"
#include "crm/marketing_store.h"
#include "crm/record_lookup.h"
#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

void writeFields(std::size_t count, const std::string& condition) {
    platform::WindowFields& f = platform::fields();
    f.setText(platform::Field::resultCount, " " + std::to_string(count) + " ");
    f.setText(platform::Field::condition, condition);
}

}  // namespace

int showStatisticsBar(const MarketingStatistics& stats, int dayIndex, int status) {
    if (dayIndex < 0 || dayIndex >= stats.dayCount || status < 0 || status >= kMarketingStatusCount)
        return -1;
    const std::vector<RecordLocator> locators =
        wholeDatabaseLocatorsOf(stats.companiesOfBar(dayIndex, status));
    if (installLocatorsAsCurrentSet(locators, kViewSearchResult) != 0) return -1;
    writeFields(locators.size(), platform::toGbk("营销统计: ") +
                                     isoDate(stats.firstDay + dayIndex) + platform::toGbk(" 的 '") +
                                     marketingStatusName(status) + "'");
    return 0;
}

int showStatisticsSlice(const MarketingStatistics& stats, int categoryIndex, int status) {
    if (categoryIndex < 0 || categoryIndex >= static_cast<int>(stats.categories.size()) ||
        status < 0 || status >= kMarketingStatusCount)
        return -1;
    const CategoryStatuses& c = stats.categories[static_cast<std::size_t>(categoryIndex)];
    const std::vector<RecordLocator>& locators = c.locators[static_cast<std::size_t>(status)];
    if (installLocatorsAsCurrentSet(locators, kViewSearchResult) != 0) return -1;
    writeFields(locators.size(), platform::toGbk("营销统计: '") + c.name +
                                     platform::toGbk("' 类别中 '") + marketingStatusName(status) +
                                     platform::toGbk("' 的公司"));
    return 0;
}

}  // namespace zorvik
