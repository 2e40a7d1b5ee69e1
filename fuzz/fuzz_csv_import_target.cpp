// The CSV import (zorvik-build import): any bytes either become a complete database folder
// or are refused with nothing left behind, never a crash or a half-written folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "builder/csv_import.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorvik::fuzz::enterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    zorvik::fuzz::writePlain("in.csv", data, size);
    zorvik::CsvImportOptions options;
    options.threads = 1;
    options.recordsPerFile = 7;  // several data files from small inputs
    // The first byte picks the encoding, as --encoding would.
    if (size > 0) options.encoding = static_cast<zorvik::CsvEncoding>(data[0] % 3);
    zorvik::CsvImportSummary summary;
    std::string error;
    zorvik::CsvImportFailure failure;
    const int rc = zorvik::importCsvDatabase("in.csv", "db", options, summary, error, failure);
    std::error_code ec;
    if (fs::exists("db.part", ec)) std::abort();  // never left behind
    if (rc == 0) {
        if (!fs::exists("db/config/10200.cmn", ec) || !fs::is_directory("db/user", ec))
            std::abort();
        if (fs::file_size("db/config/10200.cmn", ec) !=
            20 + 12 * static_cast<std::uintmax_t>(summary.imported))
            std::abort();
    } else if (fs::exists("db", ec) || error.empty()) {
        std::abort();
    }
    fs::remove_all("db", ec);
    return 0;
}
