#pragma once
// The one reader of the marketing journal's entries (user/10200.mmf): a single entry by its
// place and length, as the index slots and the chains of previous versions name them, and a
// walk of every entry front to back, as the statistics count them.
//
// An entry is what lies at an offset when its header names that offset as its own
// (entryOffset) and a length of at least 44 bytes that fits in the file. A walk passes over
// bytes that are no such entry (a torn append, which the next save writes after): when the
// bytes after an entry are no entry, but a complete entry starts inside it, that entry was
// cut off and the walk goes on at the one inside.
//
// Threads: one reader per thread; it borrows the descriptor it is given.
#include <cstdint>
#include <functional>
#include <vector>

#include "crm/marketing_store.h"

namespace zorvik {

class MarketingJournalReader {
  public:
    // Reads the open journal `fd` (not owned; -1 reads as an empty journal) of `size` bytes.
    MarketingJournalReader(int fd, std::int64_t size);

    std::int64_t size() const { return size_; }
    // True once a read of the file failed (not a short file: an I/O error).
    bool failed() const { return failed_; }

    // The whole entry (offset, length), unscrambled, when it lies entirely inside the first
    // `limit` bytes of the journal and its header names this offset and length; false
    // otherwise. `out` is written only on success.
    bool readEntry(std::int64_t offset, std::int64_t length, std::int64_t limit,
                   MarketingRecord& out);

    // Totals of one walk.
    struct WalkTotals {
        std::int64_t entries = 0;          // entries visited
        std::int64_t bytesPassedOver = 0;  // bytes that were no entry
    };
    // Calls `visit` with the unscrambled header of every entry, in journal order, reading
    // the file in large blocks (notes are skipped). False when a read failed.
    bool walk(const std::function<void(const MarketingEntryHeader&)>& visit, WalkTotals& totals);

  private:
    bool header(std::int64_t offset, MarketingEntryHeader& h);
    bool entryAt(std::int64_t offset, MarketingEntryHeader& h);
    std::int64_t nextEntry(std::int64_t from, std::int64_t limit);
    bool fill(std::int64_t offset);

    int fd_;
    std::int64_t size_;
    std::vector<unsigned char> block_;
    std::int64_t blockStart_ = 0;
    std::int64_t blockLength_ = 0;
    bool failed_ = false;
};

}  // namespace zorvik
