#include "search/number_lookup.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "db/database_state.h"
#include "db/locator_list.h"
#include "platform/settings.h"
#include "search/column_files.h"
#include "search/phone_number.h"
#include "search/search_progress.h"
#include "search/substring_scan.h"

namespace zorvik {
namespace {

constexpr std::size_t kParallelFromBytes = 1 << 20;
constexpr int kMaxThreads = 8;
constexpr int kNumberFieldsStart = 356;  // phone1; fax3 ends at 536
constexpr int kNumberFieldsLength = 180;

// The records of [first, last) whose part of the digits column holds `needle` (scrambled).
void scanPart(const Column& col, std::size_t first, std::size_t last, const std::string& needle,
              std::vector<std::uint32_t>& out) {
    const char* text = reinterpret_cast<const char*>(col.text);
    std::size_t at = col.start(first);
    const std::size_t end = col.start(last);
    while (at < end) {
        const char* hit = findBytes(text + at, end - at, needle.data(), needle.size());
        if (hit == nullptr) return;
        const auto pos = static_cast<std::uint32_t>(hit - text);
        // The record whose part holds pos: the last i in [first, last) with start(i) <= pos.
        std::size_t lo = first, hi = last;
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (col.start(mid) <= pos)
                lo = mid;
            else
                hi = mid;
        }
        out.push_back(static_cast<std::uint32_t>(lo));
        at = col.start(lo + 1);
    }
}

// The normal forms of the nine fields of `fields` (plain bytes 356..536 of a record), each
// ended by a NUL, as the digits column holds them.
std::string normalFormsOfFields(const unsigned char* fields) {
    static constexpr int kWidths[9] = {24, 24, 24, 12, 12, 12, 24, 24, 24};
    std::string out;
    int offset = 0;
    for (int w : kWidths) {
        const char* f = reinterpret_cast<const char*>(fields + offset);
        out += phoneNumberNormalForm(std::string_view(f, strnlen(f, static_cast<std::size_t>(w))));
        out.push_back('\0');
        offset += w;
    }
    return out;
}

// Whether record `loc`'s nine number fields, read from its data file, hold `normalForm`
// within their normal forms: 1 or 0, -1 when it cannot be read.
int recordHoldsNumber(DatabaseState& db, const RecordLocator& loc, const std::string& normalForm) {
    unsigned char fields[kNumberFieldsLength];
    std::memset(fields, 0, sizeof fields);
    if (db.readRecordBytes(loc, kNumberFieldsStart, kNumberFieldsLength, fields, true) < 1) {
        CompanyRecord whole;
        if (db.readRecord(&whole, loc) != 0) return -1;
    }
    const std::string d = normalFormsOfFields(fields);
    return findBytes(d.data(), d.size(), normalForm.data(), normalForm.size()) != nullptr ? 1 : 0;
}

}  // namespace

int findNumber(DatabaseState& db, const ColumnFiles& columnFiles, const std::string& normalForm,
               std::vector<std::uint32_t>& ordinals) {
    ordinals.clear();
    if (normalForm.empty()) return 0;
    const std::size_t n = static_cast<std::size_t>(std::max(0, db.wholeDatabaseCount()));
    const RecordLocator* all = db.wholeDatabaseLocators();
    const std::shared_ptr<const ColumnSet> set = columnFiles.current();
    if (set && set->count() == n) {
        const Column& col = set->column(kNumberColumn);
        const unsigned char key = platform::settings().fileKey;
        std::string needle = normalForm;
        for (char& c : needle) c = static_cast<char>(static_cast<unsigned char>(c) ^ key);
        const int hardware = static_cast<int>(std::thread::hardware_concurrency());
        const int parts =
            col.textSize < kParallelFromBytes ? 1 : std::max(1, std::min(hardware, kMaxThreads));
        std::vector<std::vector<std::uint32_t>> found(static_cast<std::size_t>(parts));
        std::vector<char> unreadable(static_cast<std::size_t>(parts), 0);
        std::vector<std::thread> helpers;
        // Each part a run of whole blocks: a block that fails its checksum is read from the
        // records instead.
        const std::size_t blocks = (n + kColumnBlockRecords - 1) / kColumnBlockRecords;
        auto part = [&](int p) {
            const std::size_t from = blocks * static_cast<std::size_t>(p) / parts;
            const std::size_t to = blocks * static_cast<std::size_t>(p + 1) / parts;
            std::vector<std::uint32_t>& out = found[static_cast<std::size_t>(p)];
            for (std::size_t b = from; b < to; ++b) {
                const std::size_t first = b * kColumnBlockRecords;
                const std::size_t end = std::min(n, first + kColumnBlockRecords);
                std::size_t sound = b;
                while (sound < to &&
                       set->columnBlockSound(kNumberColumn, sound * kColumnBlockRecords))
                    ++sound;
                if (sound > b) {  // a run of sound blocks at once
                    scanPart(col, first, std::min(n, sound * kColumnBlockRecords), needle, out);
                    b = sound - 1;
                    continue;
                }
                for (std::size_t i = first; i < end; ++i) {
                    const int held = recordHoldsNumber(db, all[i], normalForm);
                    if (held < 0) {
                        unreadable[static_cast<std::size_t>(p)] = 1;
                        return;
                    }
                    if (held == 1) out.push_back(static_cast<std::uint32_t>(i));
                }
            }
        };
        for (int p = 1; p < parts; ++p) {
            try {
                helpers.emplace_back(part, p);
            } catch (...) {
                part(p);  // no thread: the calling thread does this part
            }
        }
        part(0);
        for (std::thread& t : helpers) t.join();
        for (char u : unreadable)
            if (u) return -1;
        for (const auto& f : found) ordinals.insert(ordinals.end(), f.begin(), f.end());
        return 0;
    }
    // No column files: the nine fields of every record, read from the data files.
    for (std::size_t i = 0; i < n; ++i) {
        const int held = recordHoldsNumber(db, all[i], normalForm);
        if (held < 0) return -1;
        if (held == 1) ordinals.push_back(static_cast<std::uint32_t>(i));
    }
    return 0;
}

int numberLookup(DatabaseState& db, const ColumnFiles& columnFiles, SearchProgress& searchProgress,
                 const std::string& text, platform::WindowFields& progress) {
    const std::string normalForm = phoneNumberNormalForm(text);
    if (normalForm.empty()) return -2;
    std::vector<std::uint32_t> ordinals;
    if (findNumber(db, columnFiles, normalForm, ordinals) != 0) return -1;
    if (ordinals.empty()) return 0;
    RecordLocator* list = allocateLocatorList(ordinals.size());
    if (list == nullptr) return -1;
    const RecordLocator* all = db.wholeDatabaseLocators();
    for (std::size_t j = 0; j < ordinals.size(); ++j) list[j] = all[ordinals[j]];
    const auto count = static_cast<std::int32_t>(ordinals.size());
    db.setViewMode(kViewSearchResult);
    db.installRecordSet(makeResultSet(list, count));
    searchProgress.report(0, -1, progress);
    return count;
}

}  // namespace zorvik
