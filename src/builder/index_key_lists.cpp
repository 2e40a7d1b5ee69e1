/*
 * Keeps keys and ordinal lists in two parallel vectors, with a key's id as its position in both
 * and a map from key to id. Ordinals become full locators only in takeBlocks().
 */
#include "builder/index_key_lists.h"

namespace zorvik {

int IndexKeyLists::addKey(const std::string& key) {
    // emplace leaves a known key's entry alone, so the next free id is used only for a new key.
    auto [it, added] = ids_.emplace(key, static_cast<int>(keys_.size()));
    if (added) {
        keys_.push_back(key);
        lists_.emplace_back();
    }
    return it->second;
}

void IndexKeyLists::add(int id, std::uint32_t ordinal) {
    std::vector<std::uint32_t>& list = lists_[static_cast<std::size_t>(id)];
    // Comparing with the last entry is enough because ordinals ascend: 5, 5, 9 is kept as 5, 9.
    if (!list.empty() && list.back() == ordinal) return;
    list.push_back(ordinal);
}

IndexBlocks IndexKeyLists::takeBlocks(const std::vector<RecordLocator>& table) {
    IndexBlocks blocks;
    blocks.reserve(keys_.size());
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        std::vector<RecordLocator> locators;
        locators.reserve(lists_[k].size());
        for (std::uint32_t ordinal : lists_[k]) {
            RecordLocator loc = table[ordinal];
            loc.liveFlag = 1;
            locators.push_back(loc);
        }
        // Swapping with a temporary frees the list's memory at once; clear() would keep its
        // capacity.
        std::vector<std::uint32_t>().swap(lists_[k]);
        blocks.emplace_back(keys_[k], std::move(locators));
    }
    return blocks;
}

}  // namespace zorvik
