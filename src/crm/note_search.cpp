/*
 * Searches the newest notes for a text and turns the record numbers found into a result set in
 * database order. The command asks the store for the numbers, picks the matching locators out of
 * the whole database's list, and copies them into a list of their own for the new set. Every
 * refusal returns before the database state is touched, which is what keeps the earlier set on
 * show. gbkTextContains is the byte-level test and needs no state.
 */
#include "crm/note_search.h"

#include <algorithm>

#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "db/locator_list.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "search/search_commands.h"
#include "search/search_progress.h"
#include "search/substring_scan.h"

namespace zorvik {
namespace {

bool isLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

}  // namespace

bool gbkTextContains(const unsigned char* text, std::size_t length, const std::string& needle,
                     unsigned char key) {
    if (needle.empty() || needle.size() > length) return false;
    // Scrambling the needle once lets the search run on the text as it lies, without a plain copy
    // of it.
    std::string scrambled = needle;
    for (char& c : scrambled) c = static_cast<char>(static_cast<unsigned char>(c) ^ key);
    const char* base = reinterpret_cast<const char*>(text);
    std::size_t from = 0, boundary = 0;  // `boundary`: a character start at or before `from`
    while (from + needle.size() <= length) {
        const char* hit = findBytes(base + from, length - from, scrambled.data(), scrambled.size());
        if (hit == nullptr) return false;
        const auto at = static_cast<std::size_t>(hit - base);
        // Steps by whole characters up to the hit; a lead byte that is the last byte counts as
        // one. `boundary` never moves back, so the text is stepped through once however many hits
        // are turned down.
        while (boundary < at)
            boundary += isLeadByte(text[boundary] ^ key) && boundary + 1 < length ? 2 : 1;
        // Overshooting means the hit began on a trail byte. In B0 A1 B0 A1 the needle A1 B0 is hit
        // at 1, but `boundary` goes from 0 to 2, so the search resumes at 2.
        if (boundary == at) return true;
        from = at + 1;
    }
    return false;
}

CommandResult noteSearchCommand(DatabaseState& db, CustomerStore& store,
                                SearchProgress& searchProgress, const std::string& textGbk,
                                platform::MessageSink& ui, platform::WindowFields& fields) {
    CommandResult shown;
    auto refuse = [&shown](const char* utf8, int code) {
        shown.addMessage(platform::toGbk(utf8));
        shown.code = code;
        return shown;
    };
    if (textGbk.empty()) return refuse("请输入要查找的文字！", -2);
    const platform::SystemTime start = platform::utcNow();
    const platform::WaitCursor cursor(ui);
    bool ok = true;
    const std::vector<std::uint32_t> found = store.findNewestNotesContaining(textGbk, ok);
    std::vector<RecordLocator> chosen;
    if (ok && !found.empty()) {
        // Record numbers to places of the whole database, in its order: a bit per number
        // between the smallest and the largest found, when that is no larger than the
        // database's own list; otherwise a search of the numbers, ordered.
        const RecordLocator* all = db.wholeDatabaseLocators();
        const int n = db.wholeDatabaseCount();
        const auto [low, high] = std::minmax_element(found.begin(), found.end());
        const std::uint64_t span = static_cast<std::uint64_t>(*high) - *low + 1;
        // The bit table takes span / 8 bytes: numbers 11000001 and 11000009 alone have a span of
        // 9. A few numbers lying far apart could otherwise ask for a huge table.
        if (span / 8 <= static_cast<std::uint64_t>(n) * sizeof(RecordLocator)) {
            std::vector<bool> wanted(static_cast<std::size_t>(span));
            for (std::uint32_t no : found) wanted[no - *low] = true;
            for (int i = 0; i < n; ++i) {
                const std::uint32_t no = all[i].recordNo;
                // The range test must come first, since the unsigned difference would wrap for a
                // number below the smallest.
                if (no >= *low && no <= *high && wanted[no - *low]) chosen.push_back(all[i]);
            }
        } else {
            std::vector<std::uint32_t> sorted = found;
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < n; ++i)
                if (std::binary_search(sorted.begin(), sorted.end(), all[i].recordNo))
                    chosen.push_back(all[i]);
        }
    }
    // Tested before the empty case, so that a failed search is not reported as one without
    // results.
    if (!ok) return refuse("搜索失败！", -1);
    if (chosen.empty()) return refuse("无相关搜索结果！", 0);
    RecordLocator* list = allocateLocatorList(chosen.size());
    if (list == nullptr) return refuse("搜索失败！", -1);
    std::copy(chosen.begin(), chosen.end(), list);
    const auto count = static_cast<std::int32_t>(chosen.size());
    db.setViewMode(kViewSearchResult);
    db.installRecordSet(makeResultSet(list, count));
    searchProgress.report(0, -1, fields);
    writeResultFields(count, start, "'" + platform::toGbk("备注:") + textGbk + "'", fields);
    shown.code = count;
    return shown;
}

}  // namespace zorvik
