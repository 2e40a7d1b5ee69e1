#include "team/team_statistics.h"

#include "platform/gbk.h"
#include "team/pg_connection.h"

namespace zorvik::team {
namespace {

constexpr std::int64_t kChinaOffsetSeconds = 8 * 3600;

// The rows of a range, by the server's time: changed_at from the first second of firstDay
// to before the first second of the day after lastDay.
constexpr const char* kInRange =
    " FROM marketing_versions WHERE changed_at >= to_timestamp($1::bigint)"
    " AND changed_at < to_timestamp($2::bigint)";

std::vector<PgParam> rangeParams(std::int64_t firstDay, std::int64_t lastDay) {
    return {PgParam::text(std::to_string(chinaDayStart(firstDay))),
            PgParam::text(std::to_string(chinaDayStart(lastDay + 1)))};
}

// The numbers as a PostgreSQL array literal, "{1,2,3}".
std::string arrayOf(const std::vector<std::uint32_t>& numbers) {
    std::string text = "{";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i != 0) text += ',';
        text += std::to_string(numbers[i]);
    }
    return text + "}";
}

}  // namespace

std::int64_t chinaDayStart(std::int64_t day) { return day * 86400 - kChinaOffsetSeconds; }

int countTeamMarketing(PgConnection& conn, std::int64_t firstDay, std::int64_t lastDay,
                       const std::vector<CustomerCategory>& categories, MarketingStatistics& out,
                       PgResult* failure) {
    if (checkStatisticsRange(firstDay, lastDay) != RangeFault::none) return -1;
    // The table of counts holds one row per day, author and status (kept with the versions
    // by the server): the range is a few thousand rows however many versions it covers.
    const PgResult counted = conn.exec(
        "SELECT author, day, status, versions FROM marketing_day_counts"
        " WHERE day BETWEEN $1::integer AND $2::integer",
        {PgParam::text(std::to_string(firstDay)), PgParam::text(std::to_string(lastDay))});
    if (!counted.ok()) {
        if (failure != nullptr) *failure = counted;
        return -1;
    }
    std::vector<CountedCalls> calls;
    calls.reserve(static_cast<std::size_t>(counted.rows()));
    for (int i = 0; i < counted.rows(); ++i)
        calls.push_back({platform::toGbk(counted.text(i, 0)), counted.number(i, 1),
                         static_cast<int>(counted.number(i, 2)),
                         static_cast<int>(counted.number(i, 3))});

    std::vector<std::uint32_t> filed;
    for (const CustomerCategory& c : categories)
        for (const RecordLocator& e : c.entries) filed.push_back(e.recordNo);
    std::vector<NewestStatus> newest;
    if (!filed.empty()) {
        // One look-up per company in the newest versions the server keeps.
        const PgResult r = conn.exec(
            "SELECT record_no, status, author FROM marketing_newest"
            " WHERE record_no = ANY ($1::bigint[])",
            {PgParam::text(arrayOf(filed))});
        if (!r.ok()) {
            if (failure != nullptr) *failure = r;
            return -1;
        }
        newest.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            newest.push_back({static_cast<std::uint32_t>(r.number(i, 0)),
                              static_cast<int>(r.number(i, 1)), platform::toGbk(r.text(i, 2))});
    }
    MarketingStatistics stats = assembleStatistics(firstDay, lastDay, calls, newest, categories);
    for (const CountedCalls& c : calls) stats.entriesRead += c.calls;
    out = std::move(stats);
    return 0;
}

std::optional<std::vector<std::uint32_t>> teamCompaniesCalled(PgConnection& conn,
                                                              std::int64_t firstDay,
                                                              std::int64_t lastDay, int status,
                                                              const std::string& person,
                                                              PgResult* failure) {
    std::vector<PgParam> params = rangeParams(firstDay, lastDay);
    params.push_back(PgParam::text(std::to_string(status)));
    params.push_back(PgParam::text(platform::fromGbk(person)));
    const PgResult r = conn.exec(std::string("SELECT record_no") + kInRange +
                                     " AND status = $3::integer AND ($4 = '' OR author = $4)"
                                     " GROUP BY record_no ORDER BY min(changed_at), min(id)",
                                 params);
    if (!r.ok()) {
        if (failure != nullptr) *failure = r;
        return std::nullopt;
    }
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) out.push_back(static_cast<std::uint32_t>(r.number(i, 0)));
    return out;
}

}  // namespace zorvik::team
