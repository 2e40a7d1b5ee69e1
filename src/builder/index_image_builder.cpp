/*
 * Turns records into locators and file paths into names, holding both lists in memory until save()
 * makes the two images from them. beginFile() must come before the first addRecord(), since a
 * record takes its fileNo from the number of names so far.
 */
#include "builder/index_image_builder.h"

#include <cstring>
#include <new>

#include "db/database_files.h"
#include "db/scrambled_file_io.h"

namespace zorvik {

bool IndexImageBuilder::reserve(std::int64_t records, std::size_t files) {
    // A vector throws bad_alloc when memory runs out and length_error when the count exceeds its
    // max_size(); both become false.
    try {
        locators_.reserve(static_cast<std::size_t>(records));
        names_.reserve(files);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void IndexImageBuilder::beginFile(const std::string& path) { names_.push_back(fileNameOf(path)); }

void IndexImageBuilder::addRecord(const unsigned char* record) {
    RecordLocator loc{};
    std::int32_t flag;
    // The fields are copied bytewise because `record` points into a raw buffer with no promised
    // alignment.
    std::memcpy(&loc.recordNo, record + offsetof(CompanyRecord, recordNo), 4);
    std::memcpy(&loc.fileOffset, record + offsetof(CompanyRecord, fileOffset), 4);
    std::memcpy(&flag, record + offsetof(CompanyRecord, recordFlag), 4);
    // After the third beginFile() there are 3 names, so the record gets fileNo 2.
    loc.fileNo = static_cast<std::int16_t>(names_.size() - 1);
    // A recordFlag of 0x00020001 is stored as 1.
    loc.liveFlag = static_cast<std::int16_t>(flag & 0xFFFF);
    locators_.push_back(loc);
}

bool IndexImageBuilder::save(const std::string& configDir) const {
    std::string dir = configDir;
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    const std::vector<unsigned char> desc =
        buildDescriptionImage(static_cast<std::uint32_t>(locators_.size()), "88001", names_);
    if (!writeWholeScrambled(dir + "/10200.dcp", desc.data(),
                             static_cast<std::int64_t>(desc.size())))
        return false;
    const std::vector<unsigned char> loc = buildLocatorImage(locators_);
    return writeWholeScrambled(dir + "/10200.cmn", loc.data(),
                               static_cast<std::int64_t>(loc.size()));
}

}  // namespace zorvik
