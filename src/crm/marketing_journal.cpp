/*
 * Reads XOR-scrambled journal entries through a borrowed descriptor, in two ways. readEntry
 * fetches one entry whose place the caller already knows, bypassing the block buffer; walk finds
 * the entries itself, through entryAt, header and fill over that buffer. Both accept an offset
 * only when the header there names that same offset. The size is fixed at construction, so entries
 * appended later need a new reader.
 */
#include "crm/marketing_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "db/scrambled_file_io.h"
#include "platform/settings.h"

namespace zorvik {
namespace {

constexpr std::size_t kBlockSize = 4 << 20;

// Reads exactly `length` bytes at `offset`; false on a short or failed read (`ioError` set
// for a failed one).
bool readExactly(int fd, std::int64_t offset, std::size_t length, unsigned char* dest,
                 bool& ioError) {
    std::size_t done = 0;
    while (done < length) {
        // pread may return less than asked, so the loop asks for the rest; the descriptor's own
        // file position stays where it was.
        const ssize_t n = ::pread(fd, dest + done, length - done,
                                  static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ioError = true;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

MarketingJournalReader::MarketingJournalReader(int fd, std::int64_t size)
    : fd_(fd), size_(fd < 0 ? 0 : size) {}

bool MarketingJournalReader::readEntry(std::int64_t offset, std::int64_t length, std::int64_t limit,
                                       MarketingRecord& out) {
    limit = std::min(limit, size_);
    // offset > limit is tested first so that limit - offset cannot go negative. With limit 100 and
    // offset 60, a length of 44 is refused because 40 bytes remain.
    if (fd_ < 0 || offset < 0 || length < kMarketingHeaderSize || offset > limit ||
        length > limit - offset)
        return false;
    try {
        std::string bytes(static_cast<std::size_t>(length), '\0');
        if (!readExactly(fd_, offset, bytes.size(), reinterpret_cast<unsigned char*>(bytes.data()),
                         failed_))
            return false;
        xorBytes(bytes.data(), bytes.size(), platform::settings().fileKey);
        MarketingEntryHeader h;
        std::memcpy(&h, bytes.data(), kMarketingHeaderSize);
        if (h.entryOffset != offset || h.entryLength != length) return false;
        out.header = h;
        out.note.assign(bytes, kMarketingHeaderSize, std::string::npos);
        out.author.clear();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool MarketingJournalReader::header(std::int64_t offset, MarketingEntryHeader& h) {
    if (offset < 0 || offset + kMarketingHeaderSize > size_) return false;
    // The buffer covers blockStart_ up to blockStart_ + blockLength_. A header running past its
    // end causes a refill that starts at the header itself; a blockLength_ of 0 forces the first
    // read.
    if (offset < blockStart_ || offset + kMarketingHeaderSize > blockStart_ + blockLength_) {
        if (!fill(offset)) return false;
    }
    std::memcpy(&h, block_.data() + (offset - blockStart_), kMarketingHeaderSize);
    xorBytes(&h, kMarketingHeaderSize, platform::settings().fileKey);
    return true;
}

bool MarketingJournalReader::entryAt(std::int64_t offset, MarketingEntryHeader& h) {
    return header(offset, h) && h.entryOffset == offset && h.entryLength >= kMarketingHeaderSize &&
           h.entryLength <= size_ - offset;
}

// Goes byte by byte because entries have no alignment. The entry found starts before `limit` but
// may end past it; a result of `limit` means none was found.
std::int64_t MarketingJournalReader::nextEntry(std::int64_t from, std::int64_t limit) {
    MarketingEntryHeader h;
    for (std::int64_t p = from; p < limit && p + kMarketingHeaderSize <= size_; ++p)
        if (entryAt(p, h)) return p;
    return limit;
}

bool MarketingJournalReader::fill(std::int64_t offset) {
    if (block_.empty()) block_.resize(kBlockSize);
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block_.size()), size_ - offset));
    bool ioError = false;
    if (!readExactly(fd_, offset, want, block_.data(), ioError)) {
        failed_ = true;  // the file is shorter than it was, or cannot be read
        // The failed read may have overwritten part of block_, so its old range no longer holds.
        blockLength_ = 0;
        return false;
    }
    blockStart_ = offset;
    blockLength_ = static_cast<std::int64_t>(want);
    return true;
}

bool MarketingJournalReader::walk(const std::function<void(const MarketingEntryHeader&)>& visit,
                                  WalkTotals& totals) {
    if (fd_ < 0) return true;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::int64_t pos = 0;
    // entryAt can overwrite its header even when it returns false, so the look-ahead uses `next`
    // and `h` still describes the entry at pos when it is visited.
    MarketingEntryHeader h, next;
    while (pos + kMarketingHeaderSize <= size_ && !failed_) {
        if (!entryAt(pos, h)) {
            const std::int64_t found = nextEntry(pos + 1, size_);
            totals.bytesPassedOver += found - pos;
            pos = found;
            continue;
        }
        const std::int64_t end = pos + h.entryLength;
        // An entry whose successor is not where its length says may be torn: when a
        // complete entry starts inside it, it was cut off and that one follows.
        if (end < size_ && !entryAt(end, next)) {
            // Say the entry at 100 claims 200 bytes but was torn after 60: no entry starts at 300,
            // the search finds the following one at 160, and 60 bytes are passed over. If nothing
            // is found, the entry counts and the next turn deals with the bytes after it.
            const std::int64_t found = nextEntry(pos + 1, end);
            if (found < end) {
                totals.bytesPassedOver += found - pos;
                pos = found;
                continue;
            }
        }
        ++totals.entries;
        visit(h);
        pos = end;
    }
    // visit may already have run for some entries, so on false the caller must discard what it
    // gathered.
    if (failed_) return false;
    if (pos < size_) totals.bytesPassedOver += size_ - pos;  // a header cut short at the end
    return true;
}

}  // namespace zorvik
