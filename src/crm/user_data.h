#pragma once
// The user's customer categories and the companies filed into them, held in memory from
// start-up to exit and kept in user/user.dat with an identical copy, user/user.dat.bak.
//
// File image (unscrambled; on disk every byte is XORed with the file key), little-endian:
//   header 20 bytes: tag "123\0", formatVersion 1, fileSize, categoryCount, tableOffset 20
//   table: categoryCount slots of 40 bytes: name[32] (GBK, NUL-terminated, zero-padded),
//          entriesOffset (0 for an empty category), entryCount
//   entry arrays: packed right after the table, in table order, 12-byte RecordLocators.
//
// Safety: a save replaces each file whole and atomically (a new temporary file of its own,
// sync, rename), the backup first, so a crash or a full disk leaves every file either old or
// new, never torn. A save that fails changes nothing in memory and leaves the file and the
// system's reason in UserDataFile::lastSaveError().
//
// Load: tag, formatVersion, fileSize and tableOffset are not consulted, and the entry arrays
// may lie anywhere in the file; only a category count or an entry array that reaches outside
// the file makes it damaged. A missing, empty, unreadable or damaged user.dat falls back to
// user.dat.bak, and to the defaults only when neither is sound. A copy that exists but could
// not be used (unreadable or damaged) is renamed to "<name>.unreadable-YYYYMMDD-HHMMSS" or
// "<name>.damaged-YYYYMMDD-HHMMSS" (UTC, platform clock) before the start-up save writes
// over it, and one message names every copy so kept. A folder in a file's place is left
// alone.
//
// Threads: user-interface thread only (the load runs in the start-up loader).
#include <cstdint>
#include <string>
#include <vector>

#include "db/company_record.h"
#include "db/error_slot.h"
#include "platform/file_env.h"
#include "platform/ui_port.h"

namespace zorvik {

inline constexpr const char* kUserDataTail = "/user/user.dat";
inline constexpr const char* kUserDataBackupTail = "/user/user.dat.bak";
inline constexpr int kUserDataHeaderSize = 20;
inline constexpr int kCategorySlotSize = 40;
inline constexpr int kCategoryNameWidth = 32;  // names hold at most 31 bytes
inline constexpr int kMaxCategoryNameBytes = kCategoryNameWidth - 1;

struct CustomerCategory {
    std::string name;                    // GBK, at most 31 bytes, no NUL inside
    std::vector<RecordLocator> entries;  // oldest first; no two with the same recordNo
};

struct UserData {
    std::vector<CustomerCategory> categories;  // order of creation
    // The size of the encoded image: 20 + 40 * categories + 12 * entries of all categories.
    std::int64_t fileSize() const;
};

// The user data of one database folder: the categories in memory, the folder they were
// loaded from (where every save goes) and why the last save failed. The workspace holds
// the program's; a test makes its own.
class UserDataFile {
  public:
    // The categories in memory (empty before load).
    UserData& data() { return data_; }
    const UserData& data() const { return data_; }

    // Loads user.dat (or user.dat.bak, or the defaults) of the database folder
    // `databaseFolder` (whose user folder later saves write to) and saves at once, so both
    // files exist and hold the same bytes. Creates the user folder when it is missing. A copy
    // that could not be used is kept aside first and named in one message (on `ui`); when it
    // cannot be moved, the start-up save is skipped so nothing is written over it. When the
    // start-up save fails (the backup cannot be written, so user.dat is not written either
    // and keeps what it held), that message, or one of its own, says which file and why. 0,
    // or -1 with code 114 (no memory for the defaults, first wins) or 109 (no memory for a
    // category's entries) recorded in `errors`.
    int load(const std::string& databaseFolder, platform::MessageSink& ui, ErrorSlot& errors);

    // Encodes data() and replaces user.dat.bak, then user.dat, in the user folder of the
    // folder load was given. 0 on success, -1 when a file could not be replaced (the files
    // then hold the old or the new image, never a torn one). Memory is unchanged either way.
    int save();

    // Writes `candidate` as save does and, only when both files were replaced, makes it
    // data() (moved in). 0 on success; -1 with data() untouched. This is how every
    // operation changes the categories.
    int commit(UserData&& candidate);

    // Why the last save or commit failed: the file that could not be replaced and errno.
    // Cleared by every save that starts; empty after a success.
    const platform::FileError& lastSaveError() const { return lastError_; }
    // "无法保存 <file>：<reason>" (GBK) for lastSaveError(), or empty when the last save did
    // not fail. What the user is told when a change, or the start-up save, could not be
    // saved.
    std::string saveFailureText() const;
    // Clears it (a command does so before it acts, so a refusal that saved nothing is not
    // taken for a failed save).
    void forgetSaveError() { lastError_ = {}; }

    int categoryCount() const { return static_cast<int>(data_.categories.size()); }
    // The category at position i (0-based), null out of range. Valid until the next change.
    const CustomerCategory* categoryAt(int i) const;
    // The first category whose name equals `name` byte for byte, or null.
    CustomerCategory* findCategory(const std::string& name);
    const CustomerCategory* findCategory(const std::string& name) const;

  private:
    std::string pathOf(const char* tail) const;
    void ensureUserFolder() const;
    void removeStaleTemporaries() const;
    // Replaces the backup, then the main file, each atomically. False when either failed,
    // with the file and the reason in lastError_.
    bool writeBothCopies(const std::vector<unsigned char>& image);

    UserData data_;
    std::string folder_;  // the database folder load was given
    platform::FileError lastError_;
};

// The five default categories without entries ("重要客户", "普通客户", "潜在客户",
// "竞争对手", "黑名单", GBK); encoded it is 220 bytes.
UserData defaultUserData();

// The unscrambled file image of `data`; entriesOffset recomputed, names cut to 31 bytes.
std::vector<unsigned char> encodeUserData(const UserData& data);

// Parses an unscrambled image as the load reads it: the category count at offset 12 and, for
// each slot, its name and, when its entry count is above 0, that many locators at its entries
// offset. Refused (-1, `out` untouched) only when the image is shorter than its header, the
// category count is negative or its table reaches past the image, or an entry array lies
// partly outside it. Returns 0 and fills `out`; -2 when memory ran out.
int decodeUserData(const unsigned char* image, std::int64_t length, UserData& out);

}  // namespace zorvik
