#include "crm/user_data.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "db/error_slot.h"
#include "db/little_endian.h"
#include "db/startup_errors.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/paths.h"

namespace zorvik {
namespace {

constexpr unsigned char kTag[4] = {'1', '2', '3', 0};

UserData& instance() {
    static UserData* data = new UserData;  // lives until the process ends
    return *data;
}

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

void ensureUserFolder() {
    const std::string folder = platform::pathUnderCurrent("/user");
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        // Nothing more to do: the saves will fail and the data stays in memory.
    }
}

// Reads and checks one copy; 0 sound (filled), -1 missing or damaged, -2 no memory.
int readCopy(const std::string& path, UserData& out) {
    std::int64_t size = -1;
    HeapBytes image = readWholeScrambled(path, size);
    if (!image || size <= 0) return -1;
    return decodeUserData(image.get(), size, out);
}

// Replaces the backup, then the main file, each atomically. False when either failed.
bool writeBothCopies(const std::vector<unsigned char>& image) {
    if (image.empty()) return false;
    ensureUserFolder();
    const auto length = static_cast<std::int64_t>(image.size());
    if (!replaceWholeScrambled(platform::pathUnderCurrent(kUserDataBackupTail), image.data(), length))
        return false;
    return replaceWholeScrambled(platform::pathUnderCurrent(kUserDataTail), image.data(), length);
}

}  // namespace

std::int64_t UserData::fileSize() const {
    std::int64_t size = kUserDataHeaderSize + kCategorySlotSize * static_cast<std::int64_t>(categories.size());
    for (const CustomerCategory& c : categories)
        size += static_cast<std::int64_t>(sizeof(RecordLocator)) * static_cast<std::int64_t>(c.entries.size());
    return size;
}

UserData& userData() { return instance(); }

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

    std::int64_t arrayAt = kUserDataHeaderSize + kCategorySlotSize * static_cast<std::int64_t>(data.categories.size());
    unsigned char* slot = p + kUserDataHeaderSize;
    for (const CustomerCategory& c : data.categories) {
        std::memcpy(slot, c.name.data(), storedNameLength(c.name));
        const auto count = static_cast<std::int64_t>(c.entries.size());
        putInt(slot + 32, count > 0 ? arrayAt : 0);
        putInt(slot + 36, count);
        if (count > 0) {
            std::memcpy(p + arrayAt, c.entries.data(), static_cast<std::size_t>(count) * sizeof(RecordLocator));
            arrayAt += count * static_cast<std::int64_t>(sizeof(RecordLocator));
        }
        slot += kCategorySlotSize;
    }
    return image;
}

int decodeUserData(const unsigned char* image, std::int64_t length, UserData& out) {
    if (image == nullptr || length < kUserDataHeaderSize) return -1;
    if (std::memcmp(image, kTag, 4) != 0) return -1;
    if (getInt(image + 8) != length) return -1;
    const std::int64_t count = getInt(image + 12);
    if (count < 0) return -1;
    const std::int64_t tableEnd = kUserDataHeaderSize + kCategorySlotSize * count;
    if (tableEnd > length) return -1;

    try {
        UserData parsed;
        parsed.categories.reserve(static_cast<std::size_t>(count));
        std::int64_t expectedOffset = tableEnd;  // the arrays lie packed in table order
        for (std::int64_t i = 0; i < count; ++i) {
            const unsigned char* slot = image + kUserDataHeaderSize + kCategorySlotSize * i;
            const std::int64_t offset = getInt(slot + 32);
            const std::int64_t entries = getInt(slot + 36);
            if (entries < 0) return -1;
            CustomerCategory c;
            c.name = fieldText(reinterpret_cast<const char*>(slot), kMaxCategoryNameBytes);
            if (entries == 0) {
                if (offset != 0) return -1;
            } else {
                const std::int64_t bytes = entries * static_cast<std::int64_t>(sizeof(RecordLocator));
                if (offset != expectedOffset || bytes > length - offset) return -1;
                c.entries.resize(static_cast<std::size_t>(entries));
                std::memcpy(c.entries.data(), image + offset, static_cast<std::size_t>(bytes));
                expectedOffset += bytes;
            }
            parsed.categories.push_back(std::move(c));
        }
        if (expectedOffset != length) return -1;
        out = std::move(parsed);
        return 0;
    } catch (const std::bad_alloc&) {
        return -2;
    }
}

int loadUserData() {
    ensureUserFolder();
    UserData loaded;
    int r = readCopy(platform::pathUnderCurrent(kUserDataTail), loaded);
    if (r == -1) r = readCopy(platform::pathUnderCurrent(kUserDataBackupTail), loaded);
    if (r == -2) {
        recordError(kErrorRegionKeyTable);
        return -1;
    }
    if (r != 0) {
        try {
            loaded = defaultUserData();
        } catch (const std::bad_alloc&) {
            recordErrorIfNone(kErrorDefaultUserData);
            return -1;
        }
    }
    instance() = std::move(loaded);
    saveUserData();  // both copies exist and agree after every start, when the folder allows
    return 0;
}

int saveUserData() {
    try {
        return writeBothCopies(encodeUserData(instance())) ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int commitUserData(UserData&& candidate) {
    try {
        const std::vector<unsigned char> image = encodeUserData(candidate);
        if (!writeBothCopies(image)) {
            // The backup may already hold the new image while the main file holds the old
            // one; put the backup back to what memory (and user.dat) still say.
            const std::vector<unsigned char> current = encodeUserData(instance());
            if (!current.empty())
                replaceWholeScrambled(platform::pathUnderCurrent(kUserDataBackupTail), current.data(),
                                      static_cast<std::int64_t>(current.size()));
            return -1;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    instance() = std::move(candidate);
    return 0;
}

int categoryCount() { return static_cast<int>(instance().categories.size()); }

const CustomerCategory* categoryAt(int i) {
    if (i < 0 || i >= categoryCount()) return nullptr;
    return &instance().categories[static_cast<std::size_t>(i)];
}

CustomerCategory* findCategory(const std::string& name) {
    for (CustomerCategory& c : instance().categories)
        if (c.name == name) return &c;
    return nullptr;
}

void resetUserDataForTest() { instance() = UserData{}; }

}  // namespace zorvik
