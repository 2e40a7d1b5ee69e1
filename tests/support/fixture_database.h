#pragma once
// Small database folders for tests, written with the builder's own jobs: plain data files
// are numbered, indexed into config/10200.dcp and config/10200.cmn, then scrambled.
#include <string>
#include <vector>

#include "db/company_record.h"

namespace zorvik::testing {

// A zeroed record with a company name and, optionally, an address (UTF-8, stored as GBK).
CompanyRecord makeRecord(const std::string& companyNameUtf8, const std::string& addressUtf8 = {});

// Writes `files` (file k holds the given records) into `root`/data/ as "part<k>.dat",
// numbers them from `base`, builds config/10200.dcp and config/10200.cmn, scrambles the
// data files and creates `root`/user/. `root` defaults to the working directory.
// Returns the records as numbered, file after file.
std::vector<CompanyRecord> writeFixtureDatabase(
    const std::vector<std::vector<CompanyRecord>>& files, const std::string& root = ".",
    unsigned base = 11000001);

// The same with `total` generated records spread over `fileCount` files.
std::vector<CompanyRecord> writeNumberedDatabase(int total, int fileCount = 1,
                                                 const std::string& root = ".");

}  // namespace zorvik::testing
