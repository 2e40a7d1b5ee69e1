/*
 * Registers the keys of the whole catalogue in the constructor and remembers their ids by major
 * and minor position. Filing a record is then a matter of indexing, and keys without records still
 * reach the files. The rule is built from the same catalogue, so the positions it returns fit
 * these tables.
 */
#include "builder/industry_index_builder.h"

#include "builder/index_file_writer.h"

namespace zorvik {

IndustryIndexBuilder::IndustryIndexBuilder(const std::vector<MajorCategory>& catalogue)
    : rule_(catalogue), minorKeys_(catalogue.size()) {
    for (std::size_t m = 0; m < catalogue.size(); ++m) {
        majorKey_.push_back(lists_.addKey(catalogue[m].name));
        for (const std::string& minor : catalogue[m].minors) {
            std::vector<int> keys;
            // The unclassified minor gets an empty id list, which is still pushed below so that
            // positions in minorKeys_[m] match those in the catalogue.
            if (minor != unclassifiedMinorName()) {
                keys.push_back(lists_.addKey(minor));
                // A minor "A、B" is filed under "A、B", "A" and "B"; a name without the joiner is
                // its own single piece and is not added again.
                for (const std::string& piece : minorNamePieces(minor))
                    if (piece != minor) keys.push_back(lists_.addKey(piece));
            }
            minorKeys_[m].push_back(std::move(keys));
        }
        unclassifiedKey_.push_back(lists_.addKey(catalogue[m].name + unclassifiedMinorName()));
    }
}

void IndustryIndexBuilder::add(std::uint32_t ordinal, const RecordIndustry& industry) {
    // A record whose major was not found is filed under no key at all.
    if (industry.major < 0 || industry.major >= static_cast<int>(majorKey_.size())) return;
    const auto m = static_cast<std::size_t>(industry.major);
    lists_.add(majorKey_[m], ordinal);
    if (industry.minor < 0 || industry.minor >= static_cast<int>(minorKeys_[m].size())) {
        lists_.add(unclassifiedKey_[m], ordinal);
        return;
    }
    // Ids can repeat when names coincide, such as a minor named like its major;
    // IndexKeyLists::add() then keeps one entry.
    for (int id : minorKeys_[m][static_cast<std::size_t>(industry.minor)]) lists_.add(id, ordinal);
}

int IndustryIndexBuilder::write(const std::string& configDir,
                                const std::vector<RecordLocator>& table) {
    std::string dir = configDir;
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    const IndexBlocks blocks = lists_.takeBlocks(table);
    return writeIndexFiles(dir + "/10200.cki", dir + "/10200.cib", blocks) == 0 ? 0 : -1;
}

}  // namespace zorvik
