#pragma once
// Builds the industry index (config/10200.cki + 10200.cib) from a catalogue: one key for
// every major name, every minor name, every piece of a minor joined with "、", and every
// major + "其他未分类"; each lists the records that IndustryRule files there (a record of
// a minor is under the major, the minor and each of its pieces; an unclassified one under
// the major and major + "其他未分类"). A name used twice in the catalogue is one key
// listing all its records. Keys with no records get an empty block. Used by the industry
// index job and the demo generator.
#include <cstdint>
#include <string>
#include <vector>

#include "builder/catalogue_file_writer.h"
#include "builder/index_key_lists.h"
#include "builder/industry_rule.h"

namespace zorvik {

class IndustryIndexBuilder {
  public:
    explicit IndustryIndexBuilder(const std::vector<MajorCategory>& catalogue);
    const IndustryRule& rule() const { return rule_; }
    // Files record `ordinal` (ascending from call to call) under its industry keys.
    void add(std::uint32_t ordinal, const RecordIndustry& industry);
    void addRecord(std::uint32_t ordinal, const unsigned char* record) {
        add(ordinal, rule_.classifyRecord(record));
    }
    std::size_t keyCount() const { return lists_.keyCount(); }
    // Writes `configDir`/10200.cki and 10200.cib, scrambled; 0 or -1. The lists are used up.
    int write(const std::string& configDir, const std::vector<RecordLocator>& table);

  private:
    IndustryRule rule_;
    IndexKeyLists lists_;
    std::vector<int> majorKey_;
    std::vector<int> unclassifiedKey_;
    std::vector<std::vector<std::vector<int>>> minorKeys_;  // by major, minor: the minor's keys
};

}  // namespace zorvik
