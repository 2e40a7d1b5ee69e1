/*
 * Parses the description and locator images, builds images of the same layouts, and checks a data
 * folder against the name table. Both layouts are a fixed header followed by entries of equal
 * size: 128-byte name slots or 12-byte locators. A parse checks the length before it takes the
 * image over, and the lookups then read from the image they hold. slotCount is the bound that
 * keeps name lookups inside the image, whatever count the file states.
 */
#include "db/database_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "db/little_endian.h"
#include "db/startup_errors.h"
#include "platform/paths.h"

namespace zorvik {
namespace {

// The caller must have sized b to at least at + 4 bytes; memcpy lets the offset be unaligned.
void putU32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}

}  // namespace

bool DatabaseDescription::parse(HeapBytes bytes, std::int64_t length) {
    if (!bytes || length < kDescriptionHeaderSize) return false;
    // Read before the move below, which empties bytes. A refused image leaves the object's fields
    // as they were.
    const std::int32_t count = i32At(bytes.get() + 912);
    image = std::move(bytes);
    size = length;
    recordTotal = u32At(image.get() + 12);
    name = fieldText(reinterpret_cast<const char*>(image.get()) + kDescriptionNameOffset,
                     kDescriptionNameWidth);
    fileCount = count;
    return true;
}

int DatabaseDescription::slotCount() const {
    if (!image || fileCount <= 0) return 0;
    // The division drops a slot that is cut off at the end. An image of 1304 bytes holds (1304 -
    // 920) / 128 = 3 slots, so a stored count of 5 gives 3 and a count of 2 gives 2.
    const std::int64_t inImage = (size - kDescriptionHeaderSize) / kNameSlotSize;
    return static_cast<int>(std::min<std::int64_t>(fileCount, inImage));
}

bool DatabaseDescription::countFitsTable() const {
    // A count of 0 fits. A count of 5 over three slots does not, since slotCount gives 3.
    return fileCount >= 0 && slotCount() == fileCount;
}

std::string DatabaseDescription::fileName(int fileNo) const {
    if (!image || fileNo < 0 || fileNo >= slotCount()) return {};
    // The width is one less than the slot, so a name without a NUL ends after 127 bytes and does
    // not run into the next slot.
    return fieldText(reinterpret_cast<const char*>(image.get()) + kDescriptionHeaderSize +
                         static_cast<std::size_t>(fileNo) * kNameSlotSize,
                     kNameSlotSize - 1);
}

bool DatabaseDescription::isPlainFileName(int fileNo) const {
    if (fileNo < 0 || fileNo >= slotCount()) return false;
    const std::string n = fileName(fileNo);
    // Callers append the name to the data folder, so a separator or ".." could lead out of it.
    return !n.empty() && n != "." && n != ".." && n.find(platform::kSeparator) == std::string::npos;
}

bool LocatorFile::parse(HeapBytes bytes, std::int64_t length) {
    if (!bytes || length < kLocatorFileHeaderSize) return false;
    const std::int32_t n = i32At(bytes.get() + 12);
    // Dividing the length, not multiplying the count, keeps a huge count from overflowing. An
    // image of 44 bytes has room for (44 - 20) / 12 = 2 locators, so a count of 3 is refused;
    // bytes left over at the end are accepted.
    if (n < 0 || n > (length - kLocatorFileHeaderSize) / 12) return false;
    image = std::move(bytes);
    size = length;
    count = n;
    return true;
}

std::vector<unsigned char> buildDescriptionImage(std::uint32_t recordTotal, const std::string& name,
                                                 const std::vector<std::string>& fileNames) {
    const std::size_t size = kDescriptionHeaderSize + kNameSlotSize * fileNames.size();
    // The zero fill supplies the NUL after each text, which is why the copies below stop one byte
    // short of their width.
    std::vector<unsigned char> b(size, 0);
    std::memcpy(&b[0], "dcp", 3);
    putU32(b, 4, 1);
    putU32(b, 8, static_cast<std::uint32_t>(size));
    putU32(b, 12, recordTotal);
    std::memcpy(&b[kDescriptionNameOffset], name.data(),
                std::min<std::size_t>(name.size(), kDescriptionNameWidth - 1));
    putU32(b, 912, static_cast<std::uint32_t>(fileNames.size()));
    putU32(b, 916, kDescriptionHeaderSize);
    // The position in fileNames becomes the slot number, so the order must agree with the fileNo
    // values in the locators.
    for (std::size_t k = 0; k < fileNames.size(); ++k) {
        std::memcpy(&b[kDescriptionHeaderSize + k * kNameSlotSize], fileNames[k].data(),
                    std::min<std::size_t>(fileNames[k].size(), kNameSlotSize - 1));
    }
    return b;
}

std::vector<unsigned char> buildLocatorImage(const std::vector<RecordLocator>& locators) {
    const std::size_t size = kLocatorFileHeaderSize + 12 * locators.size();
    std::vector<unsigned char> b(size, 0);
    std::memcpy(&b[0], "cmn", 3);
    putU32(b, 4, 1);
    putU32(b, 8, static_cast<std::uint32_t>(size));
    putU32(b, 12, static_cast<std::uint32_t>(locators.size()));
    putU32(b, 16, kLocatorFileHeaderSize);
    // Without locators the image is exactly the header, and b[kLocatorFileHeaderSize] would lie
    // past its end.
    if (!locators.empty())
        std::memcpy(&b[kLocatorFileHeaderSize], locators.data(), 12 * locators.size());
    return b;
}

int checkDataFolder(const std::string& dataFolder, const DatabaseDescription& description) {
    std::vector<std::string> files;
    std::string pattern = dataFolder;
    if (pattern.empty() || pattern.back() != platform::kSeparator) pattern += platform::kSeparator;
    listFilesRecursive(pattern + "*.*", files);
    // The second test matters even when the counts agree: the name search below sees only the
    // slots inside the image.
    if (static_cast<std::int64_t>(files.size()) != description.fileCount ||
        !description.countFitsTable())
        return kErrorDataFileCount;
    // A FIFO in the data folder (or a link to one) would block the open of the data files
    // for ever; like any entry that is no regular file it can hold no records, so the data
    // files found are fewer than the count.
    for (const std::string& f : files) {
        struct stat st {};
        // stat follows links, so a link to a regular file passes.
        if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kErrorDataFileCount;
    }
    for (const std::string& f : files) {
        const std::string name = fileNameOf(f);
        bool found = false;
        // Each file is looked for in all slots until one equals its name byte for byte, so the
        // order of the listing does not matter.
        for (int k = 0; k < description.slotCount() && !found; ++k)
            found = description.fileName(k) == name;
        if (!found) return kErrorDataFileUnnamed;
    }
    return 0;
}

}  // namespace zorvik
