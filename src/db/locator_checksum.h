#pragma once
// The checksum of a run of locators (their 12-byte images, unscrambled): what the column
// files record of the locators they were made from (search/column_files.h), so that a set
// made for other locators is never used. Any thread.
#include <cstddef>
#include <cstdint>

#include "db/company_record.h"

namespace zorvik {

std::uint64_t locatorChecksum(const RecordLocator* locators, std::size_t n);

}  // namespace zorvik
