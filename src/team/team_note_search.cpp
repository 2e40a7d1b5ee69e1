#include "team/team_note_search.h"

#include <algorithm>

#include "crm/note_search.h"
#include "platform/gbk.h"
#include "team/pg_connection.h"

namespace zorvik::team {
namespace {

// The text of a GBK string when it is valid GBK (it converts to UTF-8 and back unchanged).
std::optional<std::string> utf8OfValidGbk(const std::string& gbk) {
    const std::string utf8 = platform::fromGbk(gbk);
    std::string back;
    if (!platform::tryToGbk(utf8, back) || back != gbk) return std::nullopt;
    return utf8;
}

}  // namespace

std::string containsPattern(const std::string& text) {
    std::string p = "%";
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') p.push_back('\\');
        p.push_back(c);
    }
    p.push_back('%');
    return p;
}

std::optional<std::vector<std::uint32_t>> teamNewestNotesContaining(PgConnection& conn,
                                                                    const std::string& textGbk,
                                                                    PgResult* failure) {
    // The notes held as text through the trigram index, those that are no valid GBK by
    // their bytes; a text that is itself no valid GBK only by the bytes of every note.
    const std::optional<std::string> utf8 = utf8OfValidGbk(textGbk);
    const PgResult r = utf8 ? conn.exec(
                                  "SELECT record_no, CASE WHEN note_text IS NULL THEN note END "
                                  "FROM newest_notes WHERE note_text LIKE $1 "
                                  "OR (note_text IS NULL AND position($2::bytea IN note) > 0)",
                                  {PgParam::text(containsPattern(*utf8)), PgParam::bytes(textGbk)})
                            : conn.exec(
                                  "SELECT record_no, note FROM newest_notes "
                                  "WHERE position($1::bytea IN note) > 0",
                                  {PgParam::bytes(textGbk)});
    if (!r.ok()) {
        if (failure != nullptr) *failure = r;
        return std::nullopt;
    }
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        if (utf8 && r.isNull(i, 1)) {  // a match of the note's text: on a character already
            out.push_back(static_cast<std::uint32_t>(r.number(i, 0)));
            continue;
        }
        const std::string note = r.bytes(i, 1);
        if (gbkTextContains(reinterpret_cast<const unsigned char*>(note.data()), note.size(),
                            textGbk))
            out.push_back(static_cast<std::uint32_t>(r.number(i, 0)));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace zorvik::team
