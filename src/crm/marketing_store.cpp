#include "crm/marketing_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "crm/marketing_journal.h"
#include "crm/note_search.h"
#include "db/scrambled_file_io.h"
#include "platform/clock.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/mapped_file.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace zorvik {
namespace {

constexpr int kSlotSize = 8;

std::int64_t journalLength(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    return days[(month - 1) % 12];
}

// The time of change: universal time plus eight hours, carried into day, month and year.
platform::SystemTime timeOfChange() {
    platform::SystemTime t = platform::utcNow();
    t.hour += 8;
    if (t.hour >= 24) {
        t.hour -= 24;
        if (++t.day > daysInMonth(t.year, t.month)) {
            t.day = 1;
            if (++t.month > 12) {
                t.month = 1;
                ++t.year;
            }
        }
    }
    return t;
}

}  // namespace

int marketingStatusCount() { return 9; }

std::string marketingStatusName(int i) {
    static const char* const names[] = {"未联系", "成功联系", "空号",     "错号",      "关机",
                                        "停机",   "无人接",   "语音信箱", "不在服务区"};
    if (i < 0 || i >= marketingStatusCount()) return {};
    return platform::toGbk(names[i]);
}

MarketingStore::MarketingStore() = default;

MarketingStore::~MarketingStore() { close(); }

bool MarketingStore::slotIndexOf(std::uint32_t recordNo, std::size_t& slot) const {
    if (!open_ || recordNo < kFirstRecordNo) return false;
    const std::uint64_t i = static_cast<std::uint64_t>(recordNo) - kFirstRecordNo;
    if (i >= recordTotal_) return false;
    slot = static_cast<std::size_t>(i);
    return true;
}

MarketingStore::Slot MarketingStore::readSlot(std::size_t i) const {
    Slot v;
    std::memcpy(&v, index_.data() + i * kSlotSize, sizeof v);
    return v;
}

void MarketingStore::writeSlot(std::size_t i, Slot v) {
    unsigned char* at = index_.data() + i * kSlotSize;
    std::memcpy(at, &v, sizeof v);
    // Push the page holding the slot to the file now, so a power loss does not leave the
    // slot pointing at an older version than the journal holds.
    const long page = ::sysconf(_SC_PAGESIZE);
    const auto addr = reinterpret_cast<std::uintptr_t>(at);
    void* pageStart = reinterpret_cast<void*>(addr - addr % static_cast<std::uintptr_t>(page));
    ::msync(pageStart, static_cast<std::size_t>(page), MS_SYNC);
}

int MarketingStore::journalFd() {
    if (journalFd_ < 0) journalFd_ = platform::openRegularFile(journalPath_, O_RDONLY);
    return journalFd_;
}

// A reader of the journal as it is now (an empty one when the journal cannot be opened).
MarketingJournalReader MarketingStore::journalReader() {
    const int fd = journalFd();
    return MarketingJournalReader(fd, fd < 0 ? 0 : journalLength(fd));
}

int MarketingStore::open(const std::string& databaseFolder, std::uint32_t recordTotal) {
    close();
    // The user folder may not exist yet: the user data load creates it on the other thread.
    const std::string folder = platform::pathUnder(databaseFolder, "/user");
    ::mkdir(folder.c_str(), 0755);
    const std::string indexPath = platform::pathUnder(databaseFolder, kMarketingIndexTail);
    // Whether the index is there at all, readable or not: an existing index is only ever
    // extended, never filled with (-1, 0) over what it holds.
    struct stat st {};
    const bool existed = ::lstat(indexPath.c_str(), &st) == 0;
    const std::size_t size = static_cast<std::size_t>(recordTotal) * kSlotSize;
    if (!index_.open(indexPath, size)) {
        // A full disk at the first start: leave no index behind, so the next start makes it
        // afresh with (-1, 0) slots.
        if (!existed) ::unlink(indexPath.c_str());
        return -1;
    }
    if (!existed) {
        const Slot none{-1, 0};
        for (std::size_t i = 0; i < recordTotal; ++i)
            std::memcpy(index_.data() + i * kSlotSize, &none, sizeof none);
        index_.flush();
    }
    recordTotal_ = recordTotal;
    journalPath_ = platform::pathUnder(databaseFolder, kMarketingJournalTail);
    open_ = true;
    return 0;
}

void MarketingStore::close() {
    index_.close();  // flushes the mapping first
    if (journalFd_ >= 0) {
        ::close(journalFd_);
        journalFd_ = -1;
    }
    open_ = false;
    recordTotal_ = 0;
}

bool MarketingStore::load(std::uint32_t recordNo, MarketingRecord& out) {
    std::size_t i;
    if (!slotIndexOf(recordNo, i)) return false;
    const Slot slot = readSlot(i);
    if (slot.entryOffset == -1 || slot.entryLength < kMarketingHeaderSize) return false;
    // A damaged slot may point into another entry, or into bytes that are no entry at all:
    // only an entry that names this company at this place and length is its record.
    MarketingJournalReader journal = journalReader();
    MarketingRecord r;
    if (!journal.readEntry(slot.entryOffset, slot.entryLength, journal.size(), r)) return false;
    if (r.header.recordNo != recordNo) return false;
    out = std::move(r);
    return true;
}

int MarketingStore::save(std::uint32_t recordNo, const std::string& noteGbk, int status) {
    std::size_t i;
    if (!slotIndexOf(recordNo, i)) return -1;
    const Slot previous = readSlot(i);

    // The entry goes where the journal really ends, which may be past what any slot names
    // when an earlier append was torn.
    const std::int64_t before = getFileSize(journalPath_);
    if (before < 0) return -1;
    const std::int64_t length = kMarketingHeaderSize + static_cast<std::int64_t>(noteGbk.size());
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (length > kMax || before > kMax - length) return -1;

    try {
        std::string entry(static_cast<std::size_t>(length), '\0');
        MarketingEntryHeader h{};
        h.prevOffset = previous.entryOffset;
        h.prevLength = previous.entryLength;
        h.recordNo = recordNo;
        h.entryOffset = static_cast<std::int32_t>(before);
        h.entryLength = static_cast<std::int32_t>(length);
        h.status = status;
        const platform::SystemTime t = timeOfChange();
        h.year = static_cast<std::int16_t>(t.year);
        h.month = static_cast<std::uint8_t>(t.month);
        h.day = static_cast<std::uint8_t>(t.day);
        h.hour = static_cast<std::uint8_t>(t.hour);
        h.minute = static_cast<std::uint8_t>(t.minute);
        h.second = static_cast<std::uint8_t>(t.second);
        std::memcpy(entry.data(), &h, sizeof h);
        std::memcpy(entry.data() + kMarketingHeaderSize, noteGbk.data(), noteGbk.size());

        if (!appendScrambled(journalPath_, entry.data(), length)) return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (getFileSize(journalPath_) != before + length) return -1;
    writeSlot(i, Slot{static_cast<std::int32_t>(before), static_cast<std::int32_t>(length)});
    return 0;
}

std::vector<MarketingRecord> MarketingStore::history(std::uint32_t recordNo) {
    std::vector<MarketingRecord> versions;
    std::size_t i;
    if (!slotIndexOf(recordNo, i)) return versions;
    MarketingJournalReader journal = journalReader();
    if (journal.size() == 0) return versions;
    const Slot slot = readSlot(i);
    std::int64_t offset = slot.entryOffset, length = slot.entryLength;
    // Each link must lie wholly before the entry that names it, so the walk only moves
    // backwards through the journal and ends.
    std::int64_t limit = journal.size();
    try {
        while (offset != -1) {
            MarketingRecord r;
            if (!journal.readEntry(offset, length, limit, r)) break;
            if (r.header.recordNo != recordNo) break;
            limit = offset;
            offset = r.header.prevOffset;
            length = r.header.prevLength;
            versions.push_back(std::move(r));
        }
    } catch (const std::bad_alloc&) {
        // What was read so far is returned.
    }
    return versions;
}

bool MarketingStore::recordsWithNewestNoteContaining(const std::string& needleGbk,
                                                     std::vector<std::uint32_t>& out) {
    out.clear();
    if (!open_) return false;
    const int fd = journalFd();
    if (fd < 0) return errno == ENOENT;  // no journal yet: no notes
    const std::int64_t size = journalLength(fd);
    if (size < 0) return false;
    if (size == 0 || needleGbk.empty()) return true;
    void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return false;
    const auto* journal = static_cast<const unsigned char*>(map);
    const unsigned char key = platform::settings().fileKey;
    const std::uint32_t scrambledKey = 0x01010101u * key;
    for (std::uint32_t i = 0; i < recordTotal_; ++i) {
        const Slot slot = readSlot(i);
        if (slot.entryOffset < 0 || slot.entryLength < kMarketingHeaderSize ||
            slot.entryOffset > size || slot.entryLength > size - slot.entryOffset ||
            static_cast<std::size_t>(slot.entryLength - kMarketingHeaderSize) < needleGbk.size())
            continue;
        const unsigned char* entry = journal + slot.entryOffset;
        std::uint32_t head[3];  // recordNo, entryOffset, entryLength (bytes 8..20)
        std::memcpy(head, entry + 8, sizeof head);
        if ((head[0] ^ scrambledKey) != kFirstRecordNo + i ||
            static_cast<std::int32_t>(head[1] ^ scrambledKey) != slot.entryOffset ||
            static_cast<std::int32_t>(head[2] ^ scrambledKey) != slot.entryLength)
            continue;
        if (gbkTextContains(entry + kMarketingHeaderSize,
                            static_cast<std::size_t>(slot.entryLength - kMarketingHeaderSize),
                            needleGbk, key))
            out.push_back(kFirstRecordNo + i);
    }
    ::munmap(map, static_cast<std::size_t>(size));
    return true;
}

bool MarketingStore::slotOf(std::uint32_t recordNo, std::int32_t& entryOffset,
                            std::int32_t& entryLength) const {
    std::size_t i;
    if (!slotIndexOf(recordNo, i)) return false;
    const Slot slot = readSlot(i);
    entryOffset = slot.entryOffset;
    entryLength = slot.entryLength;
    return true;
}

bool MarketingStore::walkJournal(const std::function<void(const MarketingEntryHeader&)>& visit,
                                 std::int64_t& entries, std::int64_t& bytesPassedOver) {
    if (!open_) return false;
    // A journal that does not exist yet is an empty one; one that cannot be opened is not.
    if (journalFd() < 0 && errno != ENOENT) return false;
    MarketingJournalReader journal = journalReader();
    MarketingJournalReader::WalkTotals totals;
    const bool ok = journal.walk(visit, totals);
    entries = totals.entries;
    bytesPassedOver = totals.bytesPassedOver;
    return ok;
}

}  // namespace zorvik
