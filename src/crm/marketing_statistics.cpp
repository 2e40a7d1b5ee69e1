#include "crm/marketing_statistics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_set>

#include "crm/china_time.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace zorvik {
namespace {

constexpr std::size_t kBlockSize = 4 << 20;

// Reads the journal through one block buffer; headers come out unscrambled.
class JournalReader {
  public:
    explicit JournalReader(int fd, std::int64_t size) : fd_(fd), size_(size), block_(kBlockSize) {}

    std::int64_t size() const { return size_; }
    bool failed() const { return failed_; }

    // The header at `offset`; false when it does not lie wholly in the file.
    bool header(std::int64_t offset, MarketingEntryHeader& h) {
        if (offset < 0 || offset + kMarketingHeaderSize > size_) return false;
        if (offset < blockStart_ || offset + kMarketingHeaderSize > blockStart_ + blockLength_) {
            if (!fill(offset)) return false;
        }
        std::memcpy(&h, block_.data() + (offset - blockStart_), kMarketingHeaderSize);
        xorBytes(&h, kMarketingHeaderSize, platform::settings().fileKey);
        return true;
    }

    // Whether an entry lies at `offset`: its header names this place and a length that
    // fits in the file.
    bool entryAt(std::int64_t offset, MarketingEntryHeader& h) {
        return header(offset, h) && h.entryOffset == offset &&
               h.entryLength >= kMarketingHeaderSize && h.entryLength <= size_ - offset;
    }

    // The first place from `from` up to (not including) `limit` where an entry lies;
    // `limit` when there is none.
    std::int64_t nextEntry(std::int64_t from, std::int64_t limit) {
        MarketingEntryHeader h;
        for (std::int64_t p = from; p < limit && p + kMarketingHeaderSize <= size_; ++p)
            if (entryAt(p, h)) return p;
        return limit;
    }

  private:
    bool fill(std::int64_t offset) {
        std::size_t done = 0;
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(block_.size()), size_ - offset));
        while (done < want) {
            const ssize_t n =
                ::pread(fd_, block_.data() + done, want - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed_ = true;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        blockStart_ = offset;
        blockLength_ = static_cast<std::int64_t>(done);
        return true;
    }

    int fd_;
    std::int64_t size_;
    std::vector<unsigned char> block_;
    std::int64_t blockStart_ = 0;
    std::int64_t blockLength_ = 0;
    bool failed_ = false;
};

// The status the company's slot names, per slot; -1 for a company without one.
class CurrentStatuses {
  public:
    CurrentStatuses() : statuses_(marketingRecordTotal(), -1) {}

    void note(const MarketingEntryHeader& h) {
        std::int32_t offset, length;
        if (!marketingSlotOf(h.recordNo, offset, length)) return;
        if (offset != h.entryOffset || length != h.entryLength) return;
        const int s = h.status;
        statuses_[h.recordNo - kFirstRecordNo] = static_cast<std::int8_t>(
            s >= 0 && s < kMarketingStatusCount ? s : kMarketingStatusCount);
    }

    // The status shown for the company: 0 without a record, -1 for one outside the list.
    int of(std::uint32_t recordNo) const {
        if (recordNo < kFirstRecordNo || recordNo - kFirstRecordNo >= statuses_.size()) return 0;
        const int s = statuses_[recordNo - kFirstRecordNo];
        if (s < 0) return 0;
        return s < kMarketingStatusCount ? s : -1;
    }

  private:
    std::vector<std::int8_t> statuses_;
};

// Closes a descriptor when it goes out of scope.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

int openJournal(std::int64_t& size) {
    const std::string path = platform::pathUnderCurrent(kMarketingJournalTail);
    const int fd = platform::openRegularFile(path, O_RDONLY);  // a FIFO is not waited for
    if (fd < 0) {
        size = errno == ENOENT ? 0 : -1;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        size = -1;
        return -1;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    size = st.st_size;
    return fd;
}

bool validDate(const MarketingEntryHeader& h, std::int64_t& day) {
    if (h.month < 1 || h.month > 12 || h.day < 1 || h.day > 31) return false;
    day = dayNumberOf(h.year, h.month, h.day);
    int y, m, d;
    civilDateOf(day, y, m, d);
    return y == h.year && m == h.month && d == h.day;
}

}  // namespace

std::vector<std::uint32_t> MarketingStatistics::companiesOfBar(int dayIndex, int status) const {
    std::vector<std::uint32_t> out;
    if (dayIndex < 0 || dayIndex >= dayCount || status < 0 || status >= kMarketingStatusCount)
        return out;
    const std::vector<std::uint32_t>& calls =
        callsOfBar[static_cast<std::size_t>(dayIndex) * kMarketingStatusCount +
                   static_cast<std::size_t>(status)];
    std::unordered_set<std::uint32_t> seen;
    for (const std::uint32_t no : calls)
        if (seen.insert(no).second) out.push_back(no);
    return out;
}

int MarketingStatistics::callsOfDay(int dayIndex) const {
    if (dayIndex < 0 || dayIndex >= dayCount) return 0;
    int n = 0;
    for (const int c : callsPerDay[static_cast<std::size_t>(dayIndex)]) n += c;
    return n;
}

int computeMarketingStatistics(std::int64_t firstDay, std::int64_t lastDay,
                               MarketingStatistics& out) {
    if (lastDay < firstDay || lastDay - firstDay >= kMaxStatisticsDays) return -1;
    std::int64_t size = 0;
    const int fd = openJournal(size);
    if (fd < 0 && size < 0) return -1;
    const FileCloser closer{fd};
    try {
        MarketingStatistics stats;
        stats.firstDay = firstDay;
        stats.dayCount = static_cast<int>(lastDay - firstDay + 1);
        stats.callsPerDay.assign(static_cast<std::size_t>(stats.dayCount), StatusCounts{});
        stats.callsOfBar.resize(static_cast<std::size_t>(stats.dayCount) * kMarketingStatusCount);
        CurrentStatuses current;

        if (fd >= 0) {
            JournalReader journal(fd, size);
            std::int64_t pos = 0;
            MarketingEntryHeader h, next;
            while (pos + kMarketingHeaderSize <= size) {
                if (!journal.entryAt(pos, h)) {
                    const std::int64_t found = journal.nextEntry(pos + 1, size);
                    stats.bytesPassedOver += found - pos;
                    pos = found;
                    continue;
                }
                const std::int64_t end = pos + h.entryLength;
                // An entry whose successor is not where its length says may be torn: when
                // a complete entry starts inside it, it was cut off and that one follows.
                if (end < size && !journal.entryAt(end, next)) {
                    const std::int64_t found = journal.nextEntry(pos + 1, end);
                    if (found < end) {
                        stats.bytesPassedOver += found - pos;
                        pos = found;
                        continue;
                    }
                }
                ++stats.entriesRead;
                current.note(h);
                std::int64_t day;
                if (h.status >= 0 && h.status < kMarketingStatusCount && validDate(h, day) &&
                    day >= firstDay && day <= lastDay) {
                    const auto d = static_cast<std::size_t>(day - firstDay);
                    ++stats.callsPerDay[d][static_cast<std::size_t>(h.status)];
                    stats.callsOfBar[d * kMarketingStatusCount + static_cast<std::size_t>(h.status)]
                        .push_back(h.recordNo);
                }
                pos = end;
            }
            if (pos < size) stats.bytesPassedOver += size - pos;  // a header cut short at the end
            if (journal.failed()) return -1;
        }

        for (const CustomerCategory& c : userData().categories) {
            CategoryStatuses cs;
            cs.name = c.name;
            for (const RecordLocator& e : c.entries) {
                const int s = current.of(e.recordNo);
                if (s < 0) continue;
                ++cs.companies[static_cast<std::size_t>(s)];
                cs.locators[static_cast<std::size_t>(s)].push_back(e);
            }
            stats.categories.push_back(std::move(cs));
        }
        out = std::move(stats);
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

}  // namespace zorvik
