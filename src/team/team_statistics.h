#pragma once
// The marketing statistics of a team, counted on its server: every version in
// marketing_versions saved in a range of days (UTC+8, by the server's changed_at) per author
// (the database role that saved it) and status, read from marketing_day_counts (the server
// keeps it with the versions, one row per day, author and status); and the newest status of
// the filed companies, from marketing_newest (each company's newest version, kept the same
// way). Authors come back as GBK.
//
// Threads: the connection's thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crm/marketing_statistics.h"
#include "crm/user_data.h"

namespace zorvik::team {

class PgConnection;
class PgResult;

// The statistics of firstDay .. lastDay for `categories` (crm/marketing_statistics.h). 0, or
// -1 when the range is refused or a query failed (`out` untouched; the failed result in
// `failure`, when given, so the caller can tell a lost connection).
int countTeamMarketing(PgConnection& conn, std::int64_t firstDay, std::int64_t lastDay,
                       const std::vector<CustomerCategory>& categories, MarketingStatistics& out,
                       PgResult* failure = nullptr);

// The companies with a version of `status` saved firstDay .. lastDay by `person` (GBK;
// empty: by anyone), each once, in the order of their first such version; nullopt when the
// query failed (its result in `failure`, when given).
std::optional<std::vector<std::uint32_t>> teamCompaniesCalled(PgConnection& conn,
                                                              std::int64_t firstDay,
                                                              std::int64_t lastDay, int status,
                                                              const std::string& person,
                                                              PgResult* failure = nullptr);

// The first second (Unix time) of `day` in UTC+8.
std::int64_t chinaDayStart(std::int64_t day);

}  // namespace zorvik::team
