#pragma once
// Marketing records: for each company a contact status, a note and the time of the last
// change. user/10200.mif is an index of one 8-byte slot per database record (entryOffset,
// entryLength of the company's newest entry; (-1, 0) or (0, 0) for none), mapped into
// memory, not scrambled. user/10200.mmf is a journal of entries, only ever appended to and
// scrambled byte by byte; each entry chains to the company's previous one.
//
// A save appends the entry, checks that the journal grew by exactly its length, and only
// then points the slot at it; otherwise it returns -1 and the slot is untouched. A journal
// longer than the slots say (a torn append) does not matter: each entry is placed at the
// journal's real length.
//
// Threads: MarketingStore::open runs on the database-open thread; afterwards only the
// user-interface thread uses the store. No lock is taken.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/mapped_file.h"

namespace zorvik {

class MarketingJournalReader;

inline constexpr const char* kMarketingIndexTail = "/user/10200.mif";
inline constexpr const char* kMarketingJournalTail = "/user/10200.mmf";
inline constexpr std::uint32_t kFirstRecordNo = 11000001;

// The nine contact statuses ("未联系" ... "不在服务区"), GBK; empty for an index out of range.
int marketingStatusCount();
std::string marketingStatusName(int i);

#pragma pack(push, 1)
struct MarketingEntryHeader {
    std::int32_t prevOffset;  // the slot's entryOffset before this save (-1 for none)
    std::int32_t prevLength;  // the slot's entryLength before this save
    std::uint32_t recordNo;
    std::int32_t entryOffset;  // this entry's offset in the journal
    std::int32_t entryLength;  // 44 + note length
    std::int32_t status;       // index of the status
    std::int16_t year;         // time of change, UTC+8
    std::uint8_t month, day, hour, minute, second;
    unsigned char reserved[13];
};
#pragma pack(pop)
static_assert(sizeof(MarketingEntryHeader) == 44);

inline constexpr int kMarketingHeaderSize = 44;

struct MarketingRecord {
    MarketingEntryHeader header;
    std::string note;    // GBK, CR LF line breaks
    std::string author;  // who saved it, where the store knows (a team's database role)
};

// The marketing store of one database folder: the mapped index and the journal. Made
// closed; open() opens it on the folder (one of the final steps of opening the database),
// close() or the destructor closes it. The workspace owns the program's one and hands it by
// reference to the customer stores and commands that read or save records; a test makes its
// own on a scratch folder. Not copyable or movable (the customer stores keep a reference).
// One open store per folder: the index is locked while open, so a second store's open of the
// same folder (in this process or another) fails with -1.
class MarketingStore {
  public:
    MarketingStore();
    ~MarketingStore();  // closes
    MarketingStore(const MarketingStore&) = delete;
    MarketingStore& operator=(const MarketingStore&) = delete;

    // Opens (creating with (-1, 0) slots, or extending with (0, 0) slots) and maps the index of
    // the database folder `databaseFolder` for `recordTotal` records, its disk space reserved
    // first (a full disk gives -1, never a fault in the mapping). An index that exists is never
    // written over, only extended; neither file may be a FIFO or device (-1 for the index, a
    // failed save for the journal). Closes what was open first. 0 or -1.
    int open(const std::string& databaseFolder, std::uint32_t recordTotal);
    // Flushes and releases the mapping and closes the journal; idempotent.
    void close();
    bool isOpen() const { return open_; }

    // The company's newest entry; false when it has none (or it cannot be read, or the entry
    // the slot names does not repeat this company, offset and length, or the store is closed,
    // or recordNo is outside 11000001 .. 11000000 + N). `out` is written only on success.
    bool load(std::uint32_t recordNo, MarketingRecord& out);

    // Appends a new version with `noteGbk` and `status`, time of change now (UTC+8), and
    // points the company's slot at it. 0, or -1 with the slot untouched.
    int save(std::uint32_t recordNo, const std::string& noteGbk, int status);

    // Every version of the company's record, newest first, walking prevOffset/prevLength from
    // the slot. Stops, without failing, at the first link that is -1, unreadable, not an entry
    // of this company, or not strictly before the entry that points at it. Empty when none.
    std::vector<MarketingRecord> history(std::uint32_t recordNo);

    // The record numbers, ascending, of the companies whose newest entry's note holds
    // `needleGbk` on a character boundary (crm/note_search.h's gbkTextContains). Reads the
    // journal through a read-only mapping made for the scan; a slot whose entry does not
    // repeat its company, offset and length is passed over, as load() does. False (with
    // `out` empty) when the store is closed or the journal cannot be mapped; an empty
    // journal finds nothing.
    bool recordsWithNewestNoteContaining(const std::string& needleGbk,
                                         std::vector<std::uint32_t>& out);
    // Calls `visit` with the header of every entry of the journal, front to back, passing
    // over bytes that are no entry (crm/marketing_journal.h); `entries` and `bytesPassedOver`
    // count them. A journal not written yet is empty. False when the store is closed or the
    // journal cannot be opened or read.
    bool walkJournal(const std::function<void(const MarketingEntryHeader&)>& visit,
                     std::int64_t& entries, std::int64_t& bytesPassedOver);

    // The company's slot as the index holds it (offset and length of its newest entry, not
    // checked against the journal); false when the store is closed or recordNo out of range.
    bool slotOf(std::uint32_t recordNo, std::int32_t& entryOffset, std::int32_t& entryLength) const;
    // N, the number of slots of the open store (0 when closed).
    std::uint32_t recordTotal() const { return open_ ? recordTotal_ : 0; }

  private:
    struct Slot {
        std::int32_t entryOffset;
        std::int32_t entryLength;
    };
    bool slotIndexOf(std::uint32_t recordNo, std::size_t& slot) const;
    Slot readSlot(std::size_t i) const;
    void writeSlot(std::size_t i, Slot v);
    int journalFd();
    MarketingJournalReader journalReader();

    platform::MappedFile index_;
    std::uint32_t recordTotal_ = 0;
    bool open_ = false;
    std::string journalPath_;
    int journalFd_ = -1;  // read-only, opened when first needed, kept until closed
};

}  // namespace zorvik
