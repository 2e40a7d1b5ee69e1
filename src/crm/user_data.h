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
// system's reason in lastUserDataSaveError().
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

// The process-wide instance.
UserData& userData();

// Loads user.dat (or user.dat.bak, or the defaults) of the database folder `databaseFolder`
// (whose user folder later saves write to) and saves at once, so both files exist
// and hold the same bytes. Creates the user folder when it is missing. A copy that could not
// be used is kept aside first and named in one message (on `ui`); when it
// cannot be moved, the start-up save is skipped so nothing is written over it. When the
// start-up save fails (the backup cannot be written, so user.dat is not written either and
// keeps what it held), that message, or one of its own, says which file and why. 0, or -1
// with code 114 (no memory for the defaults, first wins) or 109 (no memory for a
// category's entries).
int loadUserData(const std::string& databaseFolder, platform::MessageSink& ui);

// Encodes userData() and replaces user.dat.bak, then user.dat, in the user folder of the
// folder loadUserData was given. 0 on success, -1 when a file
// could not be replaced (the files then hold the old or the new image, never a torn one).
// Memory is unchanged either way.
int saveUserData();

// Why the last saveUserData or commitUserData failed: the file that could not be replaced
// and errno. Cleared by every save that starts; empty after a success.
const platform::FileError& lastUserDataSaveError();
// "无法保存 <file>：<reason>" (GBK) for lastUserDataSaveError(), or empty when the last save
// did not fail. What the user is told when a change, or the start-up save, could not be
// saved.
std::string userDataSaveFailureText();
// Clears it (a command does so before it acts, so a refusal that saved nothing is not taken
// for a failed save).
void forgetUserDataSaveError();

// Writes `candidate` as saveUserData does and, only when both files were replaced, makes it
// the process-wide instance (moved in). 0 on success; -1 with userData() untouched.
// This is how every operation changes the categories.
int commitUserData(UserData&& candidate);

int categoryCount();
// The category at position i (0-based), null out of range. Valid until the next change.
const CustomerCategory* categoryAt(int i);
// The first category whose name equals `name` byte for byte, or null.
CustomerCategory* findCategory(const std::string& name);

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

// Empties the process-wide instance (resetProcessStateForTest; tests that load several
// times in one process).
void resetUserDataForTest();

}  // namespace zorvik
