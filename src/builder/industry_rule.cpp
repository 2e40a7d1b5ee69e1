/*
 * Resolves industry names to catalogue positions through hash maps filled in the constructor. Each
 * major has its own map of minors, so the same minor name under two majors stays distinct.
 */
#include "builder/industry_rule.h"

#include "db/company_record.h"
#include "platform/gbk.h"

namespace zorvik {

const std::string& unclassifiedMinorName() {
    // Converted once, on the first call; the reference stays valid for later callers.
    static const std::string name = platform::toGbk("其他未分类");
    return name;
}

std::vector<std::string> minorNamePieces(const std::string& minor) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // For "A、B", 4 bytes long, the joiner is found at 1, giving "A" and start 3; the next search
    // finds none, gives "B" and sets start to 6, which ends the loop.
    while (start <= minor.size()) {
        std::size_t at = minor.find("\xA1\xA2", start);
        if (at == std::string::npos) at = minor.size();
        if (at > start) pieces.push_back(minor.substr(start, at - start));
        start = at + 2;
    }
    return pieces;
}

IndustryRule::IndustryRule(const std::vector<MajorCategory>& catalogue) {
    minors_.resize(catalogue.size());
    for (std::size_t m = 0; m < catalogue.size(); ++m) {
        // emplace does not replace an existing entry, so a repeated major name keeps its first
        // position.
        majors_.emplace(catalogue[m].name, static_cast<int>(m));  // the first of equal names wins
        for (std::size_t n = 0; n < catalogue[m].minors.size(); ++n) {
            // Left out of the map so that a lookup misses and minor stays -1; n still counts it,
            // keeping the other positions equal to the catalogue's.
            if (catalogue[m].minors[n] == unclassifiedMinorName()) continue;
            minors_[m].emplace(catalogue[m].minors[n], static_cast<int>(n));
        }
    }
}

RecordIndustry IndustryRule::classify(std::string_view text) const {
    const std::size_t slash = text.find('/');
    // Without a slash, `slash` is npos and substr takes the whole text.
    const std::string major(text.substr(0, slash));
    auto m = majors_.find(major);
    if (m == majors_.end()) return {};
    RecordIndustry r{m->second, -1};
    // Only the first slash splits: "A/B/C" looks for a minor named "B/C" under "A".
    if (slash != std::string_view::npos) {
        auto n =
            minors_[static_cast<std::size_t>(m->second)].find(std::string(text.substr(slash + 1)));
        if (n != minors_[static_cast<std::size_t>(m->second)].end()) r.minor = n->second;
    }
    return r;
}

RecordIndustry IndustryRule::classifyRecord(const unsigned char* record) const {
    const char* field =
        reinterpret_cast<const char*>(record) + offsetof(CompanyRecord, mainIndustry);
    return classify(fieldText(field, sizeof(CompanyRecord::mainIndustry)));
}

}  // namespace zorvik
