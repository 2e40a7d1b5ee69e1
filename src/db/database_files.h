#pragma once
// The description file (config/10200.dcp), the locator file (config/10200.cmn) and the
// data folder: their layouts, their checked parsing and the consistency check.
#include <cstdint>
#include <string>
#include <vector>

#include "db/company_record.h"
#include "db/scrambled_file_io.h"

namespace zorvik {

inline constexpr const char* kDescriptionTail = "/config/10200.dcp";
inline constexpr const char* kLocatorFileTail = "/config/10200.cmn";
inline constexpr const char* kDataFolderTail = "/data/";

inline constexpr int kDescriptionHeaderSize = 920;
inline constexpr int kNameSlotSize = 128;
inline constexpr int kDescriptionNameOffset = 16;
inline constexpr int kDescriptionNameWidth = 896;
inline constexpr int kLocatorFileHeaderSize = 20;

// The unscrambled description file. parse() refuses only an image too short for its fixed
// part (920 bytes); a data-file count that is negative or reaches past the name table is
// kept as it is (the consistency check turns it into 101), and only the slots the image
// holds are ever read.
struct DatabaseDescription {
    HeapBytes image;
    std::int64_t size = 0;
    std::uint32_t recordTotal = 0;  // offset 12
    std::string name;               // offset 16, up to its NUL
    std::int32_t fileCount = 0;     // offset 912, as stored

    // Takes ownership of an unscrambled image; false when it is shorter than 920 bytes.
    bool parse(HeapBytes bytes, std::int64_t length);
    // The slots of the name table that are both counted and inside the image.
    int slotCount() const;
    // True when the image holds a slot for every counted data file (the count is not negative).
    bool countFitsTable() const;
    // Slot `fileNo` of the name table, up to its NUL (at most 127 bytes); empty out of range.
    std::string fileName(int fileNo) const;
    // True when slot `fileNo` exists and holds a plain file name: not empty, no
    // separator, not "." or "..". Only such names are ever opened.
    bool isPlainFileName(int fileNo) const;
};

// The unscrambled locator file; parse() refuses an image whose count reaches past its end.
struct LocatorFile {
    HeapBytes image;
    std::int64_t size = 0;
    std::int32_t count = 0;  // offset 12
    RecordLocator* locators() {
        return reinterpret_cast<RecordLocator*>(image.get() + kLocatorFileHeaderSize);
    }

    bool parse(HeapBytes bytes, std::int64_t length);
};

// Builds the images that the builder writes (both unscrambled); used by the builder and tests.
std::vector<unsigned char> buildDescriptionImage(std::uint32_t recordTotal, const std::string& name,
                                                 const std::vector<std::string>& fileNames);
std::vector<unsigned char> buildLocatorImage(const std::vector<RecordLocator>& locators);

// Checks the data folder against the name table: 0 when consistent, 101 when the number
// of files below `dataFolder` (subfolders included) differs from the count, when the count
// is negative or reaches past the name table, or when an entry is no regular file (a FIFO,
// a device, a link to nothing or to such a thing: it can hold no records and is never
// opened); 102 when a file's name is in no slot.
int checkDataFolder(const std::string& dataFolder, const DatabaseDescription& description);

}  // namespace zorvik
