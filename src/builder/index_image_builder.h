#pragma once
// Collects the description and locator images of a database, file by file and record by
// record, and saves them scrambled as config/10200.dcp and config/10200.cmn. Used by the
// index image job (records read from numbered data files) and by the demo generator
// (records as they are made), so both write the same bytes. One thread at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "db/company_record.h"

namespace zorvik {

class IndexImageBuilder {
  public:
    // Makes room for `records` locators and `files` names; false when there is no memory.
    bool reserve(std::int64_t records, std::size_t files);
    // Starts the next data file (its fileNo is the number of files begun before it);
    // `path` may carry folders, only its name is kept (at most 127 bytes).
    void beginFile(const std::string& path);
    // Appends the locator of a numbered plain record: recordNo and fileOffset from the
    // record, fileNo the current file, liveFlag the low 16 bits of recordFlag.
    void addRecord(const unsigned char* record);
    // The locators so far, in database order (the whole-database record set).
    const std::vector<RecordLocator>& locators() const { return locators_; }
    std::size_t fileCount() const { return names_.size(); }
    // Writes `configDir`/10200.dcp (database name "88001") and `configDir`/10200.cmn,
    // scrambled; false when either cannot be written.
    bool save(const std::string& configDir) const;

  private:
    std::vector<RecordLocator> locators_;
    std::vector<std::string> names_;
};

}  // namespace zorvik
