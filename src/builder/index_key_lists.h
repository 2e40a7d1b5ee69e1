#pragma once
// The companies filed under each key of one search index while it is being built: keys
// in the order they were first added, and for each key the ordinals (positions in the
// whole-database locator table) of its records. Ordinals take 4 bytes, so the lists of a
// database of millions stay small until they are written. One thread at a time.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/company_record.h"

namespace zorvik {

using IndexBlocks = std::vector<std::pair<std::string, std::vector<RecordLocator>>>;

class IndexKeyLists {
  public:
    // The id of `key` (GBK), adding it with an empty list when it is new.
    int addKey(const std::string& key);
    std::size_t keyCount() const { return keys_.size(); }
    const std::string& key(int id) const { return keys_[static_cast<std::size_t>(id)]; }
    // Files record `ordinal` under key `id`. Ordinals arrive in ascending order; filing
    // the same record twice under one key keeps one entry.
    void add(int id, std::uint32_t ordinal);
    // Every key with the locators table[ordinal] of its records (liveFlag 1), in key
    // order; the lists are released as they are handed over.
    IndexBlocks takeBlocks(const std::vector<RecordLocator>& table);

  private:
    std::vector<std::string> keys_;
    std::vector<std::vector<std::uint32_t>> lists_;
    std::unordered_map<std::string, int> ids_;
};

}  // namespace zorvik
