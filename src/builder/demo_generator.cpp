/*
 * Produces a demo database by handing generated companies to the folder writer. The catalogue is
 * settled first, because the record maker and the writer must work from the same one; the writer
 * then calls the source from its maker threads, once per ordinal.
 */
#include "builder/demo_generator.h"

#include <cstdint>

#include "builder/catalogue_text.h"
#include "builder/database_folder_writer.h"
#include "builder/demo_record_maker.h"
#include "builder/region_rule.h"

namespace zorvik {
namespace {

// The demo's records: synthetic companies of the seed, filed by their own fields.
class DemoRecordSource : public RecordSource {
  public:
    DemoRecordSource(const std::vector<MajorCategory>& catalogue, std::uint64_t seed)
        : maker_(catalogue, seed) {}
    // The record is made first, as region and industry are both read back from its finished bytes.
    // This runs on several threads with one shared `maker_`.
    void make(std::int64_t ordinal, CompanyRecord& record, RecordRegion& region,
              RecordIndustry& industry, const IndustryRule& rule) const override {
        maker_.make(static_cast<std::uint64_t>(ordinal), record);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
        region = regionOfRecord(bytes);
        industry = rule.classifyRecord(bytes);
    }

  private:
    DemoRecordMaker maker_;
};

}  // namespace

std::string demoDataFileName(int fileNo) { return databaseDataFileName(fileNo); }

int buildDemoDatabase(const std::string& dir, const DemoOptions& options, std::string& error) {
    FolderWriteOptions folder;
    folder.records = options.records;
    folder.threads = options.threads;
    folder.recordsPerFile = options.recordsPerFile;
    folder.base = options.base;
    folder.catalogue = options.catalogue;
    folder.recordsDone = options.recordsDone;
    // Filling the catalogue here also means the writer finds it non-empty and does not parse the
    // built-in text again.
    if (folder.catalogue.empty() &&
        parseCatalogueText(builtinCatalogueText(), folder.catalogue, error) != 0)
        return -1;
    const DemoRecordSource source(folder.catalogue, options.seed);
    return writeDatabaseFolder(dir, source, folder, error);
}

}  // namespace zorvik
