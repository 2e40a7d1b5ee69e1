/*
 * Turns a click on a marketing chart into the database's current set of companies. Both commands
 * check their arguments, collect locators, install them as the current set, and only then add the
 * count and a GBK description to the page that the installation produced. A bar's companies come
 * as record numbers that must be looked up, while a slice's category already yields locators. Each
 * failure ends in a fresh result with code -1.
 */
#include "crm/statistics_commands.h"

#include "crm/china_time.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/record_lookup.h"
#include "db/database_state.h"
#include "platform/gbk.h"

namespace zorvik {
namespace {

void writeFields(std::size_t count, const std::string& condition, CommandResult& shown) {
    shown.setField(platform::Field::resultCount, " " + std::to_string(count) + " ");
    shown.setField(platform::Field::condition, condition);
}

CommandResult refused() {
    CommandResult shown;
    shown.code = -1;
    return shown;
}

// -1 stands for anyone and passes; with three people the accepted values are -1 to 2. Callers
// still have to test for -1 before indexing.
bool validPerson(const MarketingStatistics& stats, int person) {
    return person >= -1 && person < static_cast<int>(stats.people.size());
}

}  // namespace

CommandResult showStatisticsBar(DatabaseState& db, CustomerStore& store,
                                const MarketingStatistics& stats, std::int64_t firstDay,
                                std::int64_t lastDay, int status, int person,
                                const std::vector<std::uint32_t>* called) {
    if (firstDay < stats.firstDay || lastDay > stats.lastDay() || lastDay < firstDay ||
        status < 0 || status >= kMarketingStatusCount || !validPerson(stats, person))
        return refused();
    const std::string name = person >= 0 ? stats.people[static_cast<std::size_t>(person)] : "";
    // A non-null `called` replaces the store query even when its list is empty. Numbers the
    // database does not hold drop out, so the count shown can be lower than the number of
    // companies called.
    const std::vector<RecordLocator> locators = wholeDatabaseLocatorsOf(
        db, called != nullptr ? *called : store.companiesCalled(firstDay, lastDay, status, name));
    CommandResult shown;
    // On failure `shown` is dropped, so nothing half-filled reaches the caller.
    if (installLocatorsAsCurrentSet(db, locators, kViewSearchResult, shown) != 0) return refused();
    std::string when = isoDate(firstDay);
    if (lastDay != firstDay) when += platform::toGbk(" 至 ") + isoDate(lastDay);
    if (!name.empty()) when += " " + name;
    writeFields(locators.size(),
                platform::toGbk("营销统计: ") + when + platform::toGbk(" 的 '") +
                    marketingStatusName(status) + "'",
                shown);
    return shown;
}

CommandResult showStatisticsSlice(DatabaseState& db, const MarketingStatistics& stats,
                                  int categoryIndex, int status, int person) {
    // These checks must precede the indexing of categories and people below.
    if (categoryIndex < 0 || categoryIndex >= static_cast<int>(stats.categories.size()) ||
        status < 0 || status >= kMarketingStatusCount || !validPerson(stats, person))
        return refused();
    const CategoryStatuses& c = stats.categories[static_cast<std::size_t>(categoryIndex)];
    const std::vector<RecordLocator> locators = c.locatorsOf(status, person);
    CommandResult shown;
    if (installLocatorsAsCurrentSet(db, locators, kViewSearchResult, shown) != 0) return refused();
    const std::string who = person >= 0 ? " " + stats.people[static_cast<std::size_t>(person)] +
                                              platform::toGbk(" 设为")
                                        : std::string();
    writeFields(locators.size(),
                platform::toGbk("营销统计: '") + c.name + platform::toGbk("' 类别中") + who + " '" +
                    marketingStatusName(status) + platform::toGbk("' 的公司"),
                shown);
    return shown;
}

}  // namespace zorvik
