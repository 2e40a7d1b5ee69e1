#pragma once
// What makes two company databases the same: the record count and name of the description
// file (config/10200.dcp), the locator file's size and a checksum of its locators, the data
// files' total size and a checksum of bytes sampled across each data file. Two databases of
// the same size made from different sources share the first parts (their locators can be
// byte for byte the same); the sampled bytes tell them apart.
// A team records the identity and refuses a member whose database differs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "db/company_record.h"

namespace zorvik {

struct DatabaseDescription;

struct DatabaseIdentity {
    std::uint32_t recordCount = 0;
    std::uint64_t locatorFileSize = 0;
    std::uint64_t locatorChecksum = 0;  // FNV-1a of the locators' 12-byte images, unscrambled
    std::uint64_t dataBytes = 0;        // sum of the sizes of the name table's data files
    std::uint64_t contentSample = 0;    // sampleDataFiles(); 0 when not taken
    std::string name;                   // GBK, from the description file
    bool operator==(const DatabaseIdentity&) const = default;
};

// Blocks read from each data file by sampleDataFiles (evenly spaced, the first at the
// file's start and the last at its end), and their size.
inline constexpr int kSampleBlocksPerFile = 16;
inline constexpr int kSampleBlockSize = 4096;

// The identity of an opened database without its content sample: its locators, its name,
// the size of config/10200.cmn below `databaseDir` and the sizes of the data files its name
// table names. Cheap: reads no data file.
DatabaseIdentity identityOf(const std::string& databaseDir, const DatabaseDescription& description,
                            const RecordLocator* locators, std::size_t n);

// The checksum of kSampleBlocksPerFile blocks of each data file the name table names (in
// slot order, the file's size mixed in; a missing or unreadable file counts as empty).
// Reads at most kSampleBlocksPerFile * kSampleBlockSize bytes of each, by position.
std::uint64_t sampleDataFiles(const std::string& databaseDir,
                              const DatabaseDescription& description);

// The whole identity of the database folder `databaseDir`, read from its files (the content
// sample included); nullopt when the description or locator file cannot be read or parsed.
// Any thread (it touches no shared state).
std::optional<DatabaseIdentity> readDatabaseIdentity(const std::string& databaseDir);

// The identity as one line of text, for storing beside the database's name:
// "records=N locators=SIZE:HEX data=BYTES sample=HEX" (hexadecimal, 16 digits).
std::string contentIdentityText(const DatabaseIdentity& id);

}  // namespace zorvik
