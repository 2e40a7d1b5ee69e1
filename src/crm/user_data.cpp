#include "crm/user_data.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "db/error_slot.h"
#include "db/little_endian.h"
#include "db/scrambled_file_io.h"
#include "db/startup_errors.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

constexpr unsigned char kTag[4] = {'1', '2', '3', 0};

// The stored numbers are 32 bits: a larger value keeps its low 32 bits, as before.
void putInt(unsigned char* at, std::int64_t value) {
    putI32At(at, static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

std::int32_t getInt(const unsigned char* at) { return i32At(at); }

// The name as it is stored: up to its first NUL, at most 31 bytes.
std::size_t storedNameLength(const std::string& name) {
    const std::size_t nul = name.find('\0');
    const std::size_t len = nul == std::string::npos ? name.size() : nul;
    return len < static_cast<std::size_t>(kMaxCategoryNameBytes) ? len : kMaxCategoryNameBytes;
}

}  // namespace

std::string UserDataFile::pathOf(const char* tail) const {
    return platform::pathUnder(folder_, tail);
}

void UserDataFile::ensureUserFolder() const {
    const std::string folder = pathOf("/user");
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        // Nothing more to do: the saves will fail and the data stays in memory.
    }
}

namespace {

// What the load found in one copy.
enum class CopyState {
    sound,       // read and decoded into `out`
    missing,     // no such file, or an empty one: nothing to lose
    folder,      // a folder in its place: left alone (saves fail and say so)
    unreadable,  // there, but it cannot be read
    damaged,     // read, but its counts or offsets reach outside it
    noMemory,
};

CopyState readCopy(const std::string& path, UserData& out) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return CopyState::missing;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return CopyState::folder;
        if (S_ISREG(st.st_mode) && st.st_size == 0) return CopyState::missing;
    }
    std::int64_t size = -1;
    HeapBytes image = readWholeScrambled(path, size);
    if (!image || size <= 0) return CopyState::unreadable;
    switch (decodeUserData(image.get(), size, out)) {
        case 0:
            return CopyState::sound;
        case -2:
            return CopyState::noMemory;
        default:
            return CopyState::damaged;
    }
}

// Moves a copy the load could not use out of the way of the start-up save, and adds a line
// about it to `report`. False when it could not be moved (it must then not be written over).
bool keepCopyAside(const std::string& path, CopyState state, std::string& report) {
    const char* how = state == CopyState::damaged ? "damaged" : "unreadable";
    const std::string problem =
        platform::toGbk(state == CopyState::damaged ? " 已损坏" : " 无法读取");
    const std::string kept = platform::keepFileAside(path, how);
    const int error = errno;
    if (!report.empty()) report += '\n';
    if (kept.empty()) {
        report += platform::toGbk("用户数据文件 " + path) + problem +
                  platform::toGbk("，且无法另存：") + platform::systemReason(error) +
                  platform::toGbk("。");
        return false;
    }
    report += platform::toGbk("用户数据文件 " + path) + problem +
              platform::toGbk("，原文件已保留为 " + kept + "。");
    return true;
}

bool needsKeeping(CopyState state) {
    return state == CopyState::unreadable || state == CopyState::damaged;
}

}  // namespace

bool UserDataFile::writeBothCopies(const std::vector<unsigned char>& image) {
    lastError_ = {};
    if (image.empty()) {
        lastError_ = platform::FileError{pathOf(kUserDataBackupTail), EFBIG};
        return false;
    }
    ensureUserFolder();
    const auto length = static_cast<std::int64_t>(image.size());
    if (!replaceWholeScrambled(pathOf(kUserDataBackupTail), image.data(), length, &lastError_))
        return false;
    return replaceWholeScrambled(pathOf(kUserDataTail), image.data(), length, &lastError_);
}

// Removes the temporary files of saves that a crash cut short ("user.dat.tmp-XXXXXX",
// "user.dat.bak.tmp-XXXXXX"): at start-up no save of this folder is under way.
void UserDataFile::removeStaleTemporaries() const {
    const std::string folder = pathOf("/user");
    for (const std::string& name : platform::folderEntryNames(folder)) {
        bool ours = false;
        for (const char* prefix : {"user.dat.tmp-", "user.dat.bak.tmp-"})
            ours = ours || (name.rfind(prefix, 0) == 0 && name.size() == std::strlen(prefix) + 6);
        if (!ours) continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
}

std::int64_t UserData::fileSize() const {
    std::int64_t size =
        kUserDataHeaderSize + kCategorySlotSize * static_cast<std::int64_t>(categories.size());
    for (const CustomerCategory& c : categories)
        size += static_cast<std::int64_t>(sizeof(RecordLocator)) *
                static_cast<std::int64_t>(c.entries.size());
    return size;
}

UserData defaultUserData() {
    UserData d;
    for (const char* name : {"重要客户", "普通客户", "潜在客户", "竞争对手", "黑名单"})
        d.categories.push_back(CustomerCategory{platform::toGbk(name), {}});
    return d;
}

std::vector<unsigned char> encodeUserData(const UserData& data) {
    const std::int64_t size = data.fileSize();
    if (size > std::numeric_limits<std::int32_t>::max()) return {};
    std::vector<unsigned char> image(static_cast<std::size_t>(size), 0);
    unsigned char* p = image.data();
    std::memcpy(p, kTag, 4);
    putInt(p + 4, 1);
    putInt(p + 8, size);
    putInt(p + 12, static_cast<std::int64_t>(data.categories.size()));
    putInt(p + 16, kUserDataHeaderSize);

    std::int64_t arrayAt =
        kUserDataHeaderSize + kCategorySlotSize * static_cast<std::int64_t>(data.categories.size());
    unsigned char* slot = p + kUserDataHeaderSize;
    for (const CustomerCategory& c : data.categories) {
        std::memcpy(slot, c.name.data(), storedNameLength(c.name));
        const auto count = static_cast<std::int64_t>(c.entries.size());
        putInt(slot + 32, count > 0 ? arrayAt : 0);
        putInt(slot + 36, count);
        if (count > 0) {
            std::memcpy(p + arrayAt, c.entries.data(),
                        static_cast<std::size_t>(count) * sizeof(RecordLocator));
            arrayAt += count * static_cast<std::int64_t>(sizeof(RecordLocator));
        }
        slot += kCategorySlotSize;
    }
    return image;
}

int decodeUserData(const unsigned char* image, std::int64_t length, UserData& out) {
    // The header's count is read at offset 12; tag, formatVersion, fileSize and tableOffset
    // are not consulted. Only what would reach outside the image is refused.
    if (image == nullptr || length < kUserDataHeaderSize) return -1;
    const std::int64_t count = getInt(image + 12);
    if (count < 0) return -1;
    const std::int64_t tableEnd = kUserDataHeaderSize + kCategorySlotSize * count;
    if (tableEnd > length) return -1;

    try {
        UserData parsed;
        parsed.categories.reserve(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i) {
            const unsigned char* slot = image + kUserDataHeaderSize + kCategorySlotSize * i;
            const std::int64_t offset = getInt(slot + 32);
            const std::int64_t entries = getInt(slot + 36);
            CustomerCategory c;
            c.name = fieldText(reinterpret_cast<const char*>(slot), kMaxCategoryNameBytes);
            if (entries > 0) {  // a count of 0 or less files nothing; its offset is not read
                const std::int64_t bytes =
                    entries * static_cast<std::int64_t>(sizeof(RecordLocator));
                if (offset < 0 || offset > length || bytes > length - offset) return -1;
                c.entries.resize(static_cast<std::size_t>(entries));
                std::memcpy(c.entries.data(), image + offset, static_cast<std::size_t>(bytes));
            }
            parsed.categories.push_back(std::move(c));
        }
        out = std::move(parsed);
        return 0;
    } catch (const std::bad_alloc&) {
        return -2;
    }
}

int UserDataFile::load(const std::string& databaseFolder, platform::MessageSink& ui,
                       ErrorSlot& errors) {
    folder_ = databaseFolder;
    ensureUserFolder();
    removeStaleTemporaries();
    const std::string mainPath = pathOf(kUserDataTail);
    const std::string backupPath = pathOf(kUserDataBackupTail);
    UserData loaded;
    const CopyState main = readCopy(mainPath, loaded);
    CopyState backup = CopyState::missing;
    if (main != CopyState::sound && main != CopyState::noMemory)
        backup = readCopy(backupPath, loaded);
    if (main == CopyState::noMemory || backup == CopyState::noMemory) {
        errors.record(kErrorRegionKeyTable);
        return -1;
    }
    const bool fromBackup = backup == CopyState::sound;
    if (main != CopyState::sound && !fromBackup) {
        try {
            loaded = defaultUserData();
        } catch (const std::bad_alloc&) {
            errors.recordIfNone(kErrorDefaultUserData);
            return -1;
        }
    }

    // The start-up save writes over both files: a copy that exists but could not be used
    // is first kept beside them under a name of its own, and the user is told once.
    std::string report;
    bool mayWrite = true;
    if (needsKeeping(main)) mayWrite = keepCopyAside(mainPath, main, report) && mayWrite;
    if (needsKeeping(backup)) mayWrite = keepCopyAside(backupPath, backup, report) && mayWrite;

    data_ = std::move(loaded);
    if (!report.empty()) {
        report += '\n';
        report += platform::toGbk(fromBackup ? "客户类别已从备份文件 " : "已使用默认的客户类别。");
        if (fromBackup) report += platform::toGbk(backupPath + " 恢复。");
    }
    // Both copies exist and agree after every start, when the folder allows. A save that
    // fails writes neither over a sound copy (the backup goes first, each atomically), and
    // is said, so the user knows that changes will not be kept.
    if (mayWrite && save() != 0 && lastError_.failed()) {
        if (!report.empty()) report += '\n';
        report += saveFailureText();
    }
    if (!report.empty()) ui.showMessage(report);
    return 0;
}

int UserDataFile::save() {
    try {
        return writeBothCopies(encodeUserData(data_)) ? 0 : -1;
    } catch (const std::bad_alloc&) {
        lastError_ = platform::FileError{pathOf(kUserDataBackupTail), ENOMEM};
        return -1;
    }
}

int UserDataFile::commit(UserData&& candidate) {
    try {
        const std::vector<unsigned char> image = encodeUserData(candidate);
        if (!writeBothCopies(image)) {
            // The backup may already hold the new image while the main file holds the old
            // one; put the backup back to what memory (and user.dat) still say.
            const platform::FileError failure = lastError_;
            const std::vector<unsigned char> current = encodeUserData(data_);
            if (!current.empty())
                replaceWholeScrambled(pathOf(kUserDataBackupTail), current.data(),
                                      static_cast<std::int64_t>(current.size()));
            lastError_ = failure;
            return -1;
        }
    } catch (const std::bad_alloc&) {
        lastError_ = platform::FileError{pathOf(kUserDataBackupTail), ENOMEM};
        return -1;
    }
    data_ = std::move(candidate);
    return 0;
}

const CustomerCategory* UserDataFile::categoryAt(int i) const {
    if (i < 0 || i >= categoryCount()) return nullptr;
    return &data_.categories[static_cast<std::size_t>(i)];
}

CustomerCategory* UserDataFile::findCategory(const std::string& name) {
    for (CustomerCategory& c : data_.categories)
        if (c.name == name) return &c;
    return nullptr;
}

const CustomerCategory* UserDataFile::findCategory(const std::string& name) const {
    for (const CustomerCategory& c : data_.categories)
        if (c.name == name) return &c;
    return nullptr;
}

std::string UserDataFile::saveFailureText() const {
    if (!lastError_.failed()) return {};
    return platform::toGbk("无法保存 " + lastError_.path + "：") +
           platform::systemReason(lastError_.error);
}

}  // namespace zorvik
