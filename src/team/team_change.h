#pragma once
// One change a member makes to the team's data, with the unique id that lets the server
// apply it once however often it is sent (a resend after a lost answer, or the offline
// queue sent again after a crash).
#include <cstdint>
#include <string>
#include <vector>

#include "db/company_record.h"

namespace zorvik::team {

enum class ChangeKind { addCategory, deleteCategory, file, remove, note, callback };

struct TeamChange {
    std::string id;  // a random UUID, text form
    ChangeKind kind = ChangeKind::note;
    std::string category;                 // GBK name (category kinds)
    std::vector<RecordLocator> locators;  // file: the companies; remove: the one company
    std::uint32_t recordNo = 0;           // note, callback
    int status = 0;                       // note
    std::string note;                     // note, GBK with CR LF; callback: the due time
                                          // "YYYY-MM-DD HH:MM" (UTC+8), empty to clear
    std::string changedAt;                // note: the moment of saving, UTC, ISO 8601
    long long base = 0;                   // note: the newest version the saver had seen
};

// A new random version-4 UUID from the system's random source.
std::string newChangeId();

// The kind's name as the offline queue and the server's change functions spell it
// ("add", "delete", "file", "remove", "note", "callback").
const char* changeKindName(ChangeKind kind);

// The current time (the program's clock) as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string utcTimestamp();

}  // namespace zorvik::team
