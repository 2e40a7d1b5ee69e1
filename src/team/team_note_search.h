#pragma once
// The notes search of a team, answered by its server: the companies whose newest version's
// note holds a text, from newest_notes (kept by a trigger on marketing_versions; only the
// record number and the note, as text or, when it is no valid GBK, as bytes) through its
// trigram index. A note held as text matches on its characters; one that is no valid GBK
// is searched by its bytes and checked again here, so a match starts on a character
// boundary exactly as in the local search (crm/note_search.h). The server hands the
// numbers of the text matches as one value; the ordering is done here.
//
// Threads: the connection's thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::team {

class PgConnection;
class PgResult;

// The record numbers, ascending, of the companies whose newest note holds `textGbk` (not
// empty); nullopt when the query failed (its result in `failure`, when given).
std::optional<std::vector<std::uint32_t>> teamNewestNotesContaining(PgConnection& conn,
                                                                    const std::string& textGbk,
                                                                    PgResult* failure = nullptr);

// `text` as a LIKE pattern that matches it anywhere: "%", the text with "\", "%" and "_"
// escaped by "\", "%".
std::string containsPattern(const std::string& text);

}  // namespace zorvik::team
