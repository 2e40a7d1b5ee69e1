#include "team/team_note_search.h"

#include <algorithm>
#include <charconv>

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
    // A text that is valid GBK: the notes held as text through the trigram index, their
    // record numbers in one comma-separated value of the first row (a hundred thousand
    // companies travel as one value, not as rows); then the notes that are no valid GBK, a
    // row each with their bytes. A text that is itself no valid GBK is looked for in the
    // bytes of every company's newest version.
    const std::optional<std::string> utf8 = utf8OfValidGbk(textGbk);
    const PgResult r =
        utf8 ? conn.exec(
                   "SELECT NULL::bigint, NULL::bytea, string_agg(record_no::text, ',') "
                   "FROM newest_notes WHERE note_text LIKE $1 "
                   "UNION ALL SELECT record_no, note, NULL FROM newest_notes "
                   "WHERE note_text IS NULL AND position($2::bytea IN note) > 0",
                   {PgParam::text(containsPattern(*utf8)), PgParam::bytes(textGbk)})
             : conn.exec(
                   "SELECT v.record_no, m.note, NULL FROM marketing_newest v "
                   "JOIN marketing_versions m ON m.id = v.version_id "
                   "WHERE position($1::bytea IN m.note) > 0",
                   {PgParam::bytes(textGbk)});
    if (!r.ok()) {
        if (failure != nullptr) *failure = r;
        return std::nullopt;
    }
    std::vector<std::uint32_t> out;
    for (int i = 0; i < r.rows(); ++i) {
        if (r.isNull(i, 0)) {              // the matches of the notes' text: on a character already
            if (r.isNull(i, 2)) continue;  // none
            const char* p = PQgetvalue(r.get(), i, 2);
            const char* end = p + PQgetlength(r.get(), i, 2);
            out.reserve(static_cast<std::size_t>(end - p) / 9 + 1);
            while (p < end) {
                std::uint32_t no = 0;
                const auto [next, ec] = std::from_chars(p, end, no);
                if (ec != std::errc()) return std::nullopt;
                out.push_back(no);
                p = next + 1;  // past the comma
            }
            continue;
        }
        const std::string note = r.bytes(i, 1);
        if (gbkTextContains(reinterpret_cast<const unsigned char*>(note.data()), note.size(),
                            textGbk))
            out.push_back(static_cast<std::uint32_t>(r.number(i, 0)));
    }
    // The server hands them in the order of its pages, which is mostly that of the numbers.
    if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
    return out;
}

}  // namespace zorvik::team
