#pragma once
// Queries the benchmarks choose from the data, so that every size of demo database has them.
#include <string>

#include "db/company_record.h"
#include "db/database_state.h"
#include "search/phone_number.h"

namespace zorvik::bench {

// Seven digits of the first telephone number of ten digits or more from the middle of the
// database `db` on; "0" when there is none. REQUIRES: `db` is open.
inline std::string sevenDigitsFromTheMiddle(DatabaseState& db) {
    CompanyRecord rec;
    for (int i = db.wholeDatabaseCount() / 2; i < db.wholeDatabaseCount(); ++i) {
        if (db.readRecord(&rec, db.wholeDatabaseLocators()[i]) != 0) continue;
        const std::string d = phoneNumberNormalForm(fieldText(rec.phone1));
        if (d.size() >= 10) return d.substr(3, 7);
    }
    return "0";
}

}  // namespace zorvik::bench
