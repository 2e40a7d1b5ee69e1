#include "search/column_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "db/data_files.h"
#include "db/database_files.h"
#include "db/database_state.h"
#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/ui_port.h"
#include "search/keyword_matcher.h"
#include "search/pair_signature.h"
#include "search/phone_number.h"
#include "search/search_progress.h"

namespace zorvik {
namespace {

constexpr char kMagic[4] = {'z', 'k', 'c', 0};
// 2: the digits column holds each number field's normal form (1 held its ASCII digits).
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kSegmentRecords = 32768;  // records read per round of the writers

// The nine number fields, in the order the digits column holds them.
constexpr SearchRangeField kNumberFields[9] = {
    {356, 24}, {380, 24}, {404, 24},  // phone1..3
    {428, 12}, {440, 12}, {452, 12},  // mobile1..3
    {464, 24}, {488, 24}, {512, 24},  // fax1..3
};
static_assert(offsetof(CompanyRecord, phone1) == 356 && offsetof(CompanyRecord, mobile1) == 428 &&
              offsetof(CompanyRecord, fax1) == 464 && offsetof(CompanyRecord, fax3) == 512);

// The header, unscrambled (the file holds it scrambled like every other byte).
struct Header {
    char magic[4];
    std::uint32_t version;
    std::uint32_t column;
    std::uint32_t recordCount;
    std::uint64_t locatorFileSize;
    std::uint64_t locatorChecksum;
    std::uint64_t dataBytes;
    std::uint64_t textSize;
    std::uint64_t offsetsAt;
    std::uint32_t fieldCount;
    std::uint32_t reserved;
};
static_assert(sizeof(Header) == kColumnHeaderSize);

std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

void xorInPlace(void* p, std::size_t n, unsigned char key) {
    auto* b = static_cast<unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) b[i] ^= key;
}

// Appends record `rec`'s part of column `c` (scrambled bytes in, scrambled bytes out).
void appendColumnPart(int c, const unsigned char* rec, unsigned char key,
                      std::vector<unsigned char>& out) {
    if (c == kNumberColumn) {
        char plain[24];
        for (const SearchRangeField& f : kNumberFields) {
            int len = 0;
            while (len < f.width && (rec[f.offset + len] ^ key) != 0) {
                plain[len] = static_cast<char>(rec[f.offset + len] ^ key);
                ++len;
            }
            for (char d : phoneNumberNormalForm(std::string_view(plain, len)))
                out.push_back(static_cast<unsigned char>(d) ^ key);
            out.push_back(key);  // a scrambled NUL ends each field
        }
        return;
    }
    const SearchRange* r = searchRange(c);
    for (int k = 0; k < r->fieldCount; ++k) {
        const unsigned char* field = rec + r->fields[k].offset;
        const void* end = std::memchr(field, key, static_cast<std::size_t>(r->fields[k].width));
        const std::size_t len =
            end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - field)
                : static_cast<std::size_t>(r->fields[k].width);
        out.insert(out.end(), field, field + len);
        out.push_back(key);
    }
}

int fieldCountOf(int c) { return c == kNumberColumn ? 9 : searchRange(c)->fieldCount; }

// One part of a segment, made by one thread.
struct Part {
    std::vector<unsigned char> bytes[kColumnCount];
    std::vector<std::uint32_t> lengths[kColumnCount];
    std::vector<std::uint64_t> signatures[kSearchRangeCount];
    bool failed = false;
};

// Where record i's signature for range r lies in the signature file.
std::uint64_t signatureOffset(std::size_t n, int r, std::size_t i) {
    return kColumnHeaderSize + 8 * (static_cast<std::uint64_t>(r) * n + i);
}

}  // namespace

std::string columnFileName(int column) {
    return column == kSignatureFile ? "10200.kcs" : "10200.kc" + std::to_string(column);
}

std::uint64_t locatorChecksum(const RecordLocator* locators, std::size_t n) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(locators);
    const std::size_t size = n * sizeof(RecordLocator);
    std::uint64_t h = 0x6a09e667f3bcc908ULL ^ size;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        h = rotl(h ^ w, 29) * 0x9E3779B97F4A7C15ULL;
    }
    std::uint64_t w = 0;
    std::memcpy(&w, bytes + i, size - i);
    h = rotl(h ^ w, 29) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 32);
}

DatabaseIdentity identityOf(const std::string& databaseDir, const DatabaseDescription& description,
                            const RecordLocator* locators, std::size_t n) {
    DatabaseIdentity id;
    id.recordCount = static_cast<std::uint32_t>(n);
    const std::int64_t locatorSize = getFileSize(databaseDir + kLocatorFileTail);
    id.locatorFileSize = locatorSize > 0 ? static_cast<std::uint64_t>(locatorSize) : 0;
    id.locatorChecksum = locatorChecksum(locators, n);
    for (int k = 0; k < description.fileCount; ++k) {
        if (!description.isPlainFileName(k)) continue;
        const std::int64_t s = getFileSize(databaseDir + kDataFolderTail + description.fileName(k));
        if (s > 0) id.dataBytes += static_cast<std::uint64_t>(s);
    }
    return id;
}

int writeColumnFiles(const std::string& outDir, const RecordLocator* locators, std::size_t n,
                     const DatabaseIdentity& identity, const ScrambledRecordReader& reader,
                     int threads, const std::function<void(int)>& progress,
                     const std::atomic<bool>* stop, std::string& error) {
    const unsigned char key = platform::settings().fileKey;
    // The seven columns, then the signature file.
    constexpr int kFiles = kColumnCount + 1;
    FILE* files[kFiles] = {};
    std::string parts[kFiles];
    auto closeAll = [&](bool remove) {
        for (int c = 0; c < kFiles; ++c) {
            if (files[c]) std::fclose(files[c]);
            files[c] = nullptr;
            if (remove && !parts[c].empty()) ::unlink(parts[c].c_str());
        }
    };
    for (int c = 0; c < kFiles; ++c) {
        parts[c] = outDir + "/" + columnFileName(c) + ".part";
        files[c] = platform::openStreamForWrite(parts[c]);
        unsigned char blank[kColumnHeaderSize] = {};
        if (files[c] == nullptr || std::fwrite(blank, 1, sizeof blank, files[c]) != sizeof blank) {
            error = "cannot write " + parts[c];
            closeAll(true);
            return -1;
        }
    }
    std::vector<std::uint32_t> starts[kColumnCount];
    std::uint64_t written[kColumnCount] = {};
    for (auto& s : starts) s.reserve(n + 1);
    const int workers = std::max(1, threads);
    std::vector<Part> segment(static_cast<std::size_t>(workers));
    int lastPercent = -1;
    for (std::size_t first = 0; first < n; first += kSegmentRecords) {
        if (stop && stop->load()) {
            error = "stopped";
            closeAll(true);
            return -1;
        }
        const std::size_t end = std::min(n, first + kSegmentRecords);
        const std::size_t per = (end - first + workers - 1) / workers;
        auto work = [&](int w) {
            Part& part = segment[static_cast<std::size_t>(w)];
            for (int c = 0; c < kColumnCount; ++c) {
                part.bytes[c].clear();
                part.lengths[c].clear();
            }
            for (auto& sig : part.signatures) sig.clear();
            part.failed = false;
            unsigned char rec[kRecordSize];
            const std::size_t a = first + per * static_cast<std::size_t>(w),
                              b = std::min(end, a + per);
            for (std::size_t i = a; i < b; ++i) {
                std::memset(rec, key, sizeof rec);  // bytes past a short file count as NUL
                if (!reader(locators[i], rec)) {
                    part.failed = true;
                    return;
                }
                for (int c = 0; c < kColumnCount; ++c) {
                    const std::size_t before = part.bytes[c].size();
                    appendColumnPart(c, rec, key, part.bytes[c]);
                    const std::size_t length = part.bytes[c].size() - before;
                    part.lengths[c].push_back(static_cast<std::uint32_t>(length));
                    if (c < kSearchRangeCount)
                        part.signatures[c].push_back(
                            pairSignature(part.bytes[c].data() + before, length, key));
                }
            }
        };
        std::vector<std::thread> helpers;
        for (int w = 1; w < workers; ++w) helpers.emplace_back(work, w);
        work(0);
        for (std::thread& t : helpers) t.join();
        std::size_t placed = first;  // records of this segment written so far
        for (const Part& part : segment) {
            if (part.failed) {
                error = "a record of the locator file cannot be read";
                closeAll(true);
                return -1;
            }
            for (int c = 0; c < kColumnCount; ++c) {
                for (std::uint32_t len : part.lengths[c]) {
                    if (written[c] > 0xFFFFFFFFull - len) {
                        error = "a column passes 4 GiB";
                        closeAll(true);
                        return -1;
                    }
                    starts[c].push_back(static_cast<std::uint32_t>(written[c]));
                    written[c] += len;
                }
                if (!part.bytes[c].empty() &&
                    std::fwrite(part.bytes[c].data(), 1, part.bytes[c].size(), files[c]) !=
                        part.bytes[c].size()) {
                    error = "cannot write " + parts[c];
                    closeAll(true);
                    return -1;
                }
            }
            FILE* sig = files[kSignatureFile];
            for (int r = 0; r < kSearchRangeCount; ++r) {
                const std::vector<std::uint64_t>& v = part.signatures[r];
                if (v.empty()) continue;
                if (std::fseek(sig, static_cast<long>(signatureOffset(n, r, placed)), SEEK_SET) !=
                        0 ||
                    std::fwrite(v.data(), 8, v.size(), sig) != v.size()) {
                    error = "cannot write " + parts[kSignatureFile];
                    closeAll(true);
                    return -1;
                }
            }
            placed += part.lengths[0].size();
        }
        const int percent = static_cast<int>(static_cast<std::uint64_t>(end) * 100 / n);
        if (progress && percent != lastPercent) progress(lastPercent = percent);
    }
    for (int c = 0; c < kColumnCount; ++c) {
        starts[c].push_back(static_cast<std::uint32_t>(written[c]));
        const std::uint64_t offsetsAt = (kColumnHeaderSize + written[c] + 3) / 4 * 4;
        const unsigned char pad[4] = {key, key, key, key};
        const std::size_t padLength =
            static_cast<std::size_t>(offsetsAt - kColumnHeaderSize - written[c]);
        const std::uint32_t key32 = 0x01010101u * key;
        for (std::uint32_t& s : starts[c]) s ^= key32;
        Header h{};
        std::memcpy(h.magic, kMagic, 4);
        h.version = kVersion;
        h.column = static_cast<std::uint32_t>(c);
        h.recordCount = identity.recordCount;
        h.locatorFileSize = identity.locatorFileSize;
        h.locatorChecksum = identity.locatorChecksum;
        h.dataBytes = identity.dataBytes;
        h.textSize = written[c];
        h.offsetsAt = offsetsAt;
        h.fieldCount = static_cast<std::uint32_t>(fieldCountOf(c));
        xorInPlace(&h, sizeof h, key);
        const bool ok =
            std::fwrite(pad, 1, padLength, files[c]) == padLength &&
            std::fwrite(starts[c].data(), 4, starts[c].size(), files[c]) == starts[c].size() &&
            std::fseek(files[c], 0, SEEK_SET) == 0 && std::fwrite(&h, sizeof h, 1, files[c]) == 1 &&
            std::fflush(files[c]) == 0;
        std::vector<std::uint32_t>().swap(starts[c]);
        if (!ok || std::fclose(files[c]) != 0) {
            files[c] = nullptr;
            error = "cannot write " + parts[c];
            closeAll(true);
            return -1;
        }
        files[c] = nullptr;
    }
    {
        // The signature file: the header names the database like the columns' do.
        Header h{};
        std::memcpy(h.magic, kMagic, 4);
        h.version = kVersion;
        h.column = kSignatureFile;
        h.recordCount = identity.recordCount;
        h.locatorFileSize = identity.locatorFileSize;
        h.locatorChecksum = identity.locatorChecksum;
        h.dataBytes = identity.dataBytes;
        h.textSize = 8 * static_cast<std::uint64_t>(kSearchRangeCount) * n;
        h.offsetsAt = kColumnHeaderSize;
        h.fieldCount = kSearchRangeCount;
        xorInPlace(&h, sizeof h, key);
        FILE*& f = files[kSignatureFile];
        const bool ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(&h, sizeof h, 1, f) == 1 &&
                        std::fflush(f) == 0;
        const bool closed = std::fclose(f) == 0;
        f = nullptr;
        if (!ok || !closed) {
            error = "cannot write " + parts[kSignatureFile];
            closeAll(true);
            return -1;
        }
    }
    for (int c = 0; c < kFiles; ++c) {
        if (std::rename(parts[c].c_str(), (outDir + "/" + columnFileName(c)).c_str()) != 0) {
            error = "cannot rename " + parts[c];
            closeAll(true);
            return -1;
        }
    }
    return 0;
}

int writeColumnFilesForFolder(const std::string& databaseDir,
                              const std::function<void(int)>& progress, std::string& error) {
    DatabaseDescription description;
    LocatorFile locatorFile;
    std::int64_t size = 0;
    HeapBytes d = readWholeScrambled(databaseDir + kDescriptionTail, size);
    if (!d || !description.parse(std::move(d), size)) {
        error = "cannot read " + databaseDir + kDescriptionTail;
        return -1;
    }
    HeapBytes l = readWholeScrambled(databaseDir + kLocatorFileTail, size);
    if (!l || !locatorFile.parse(std::move(l), size)) {
        error = "cannot read " + databaseDir + kLocatorFileTail;
        return -1;
    }
    DataFiles files;
    files.reset(databaseDir + kDataFolderTail, &description);
    const auto n = static_cast<std::size_t>(std::max(0, locatorFile.count));
    const DatabaseIdentity id = identityOf(databaseDir, description, locatorFile.locators(), n);
    const int threads =
        static_cast<int>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    return writeColumnFiles(
        databaseDir + "/config", locatorFile.locators(), n, id,
        [&files](const RecordLocator& loc, unsigned char* rec) {
            return files.read(loc.fileNo, loc.fileOffset, kRecordSize, rec, false) > 0;
        },
        threads, progress, nullptr, error);
}

// ---------------------------------------------------------------- ColumnSet

ColumnSet::~ColumnSet() {
    for (Mapping& m : maps_)
        if (m.base != nullptr) ::munmap(m.base, m.size);
}

bool ColumnSet::open(const std::string& dir, const DatabaseIdentity& identity,
                     const RecordLocator* locators) {
    const unsigned char key = platform::settings().fileKey;
    dir_ = dir;
    count_ = identity.recordCount;
    for (int c = 0; c < kColumnCount; ++c) {
        const std::string path = dir + "/" + columnFileName(c);
        const int fd = platform::openRegularFile(path, O_RDONLY);  // a FIFO is not waited for
        if (fd < 0) return false;
        struct stat st {};
        const bool sized = ::fstat(fd, &st) == 0 && st.st_size >= kColumnHeaderSize;
        void* p = sized ? ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                                 MAP_SHARED, fd, 0)
                        : MAP_FAILED;
        ::close(fd);
        if (p == MAP_FAILED) return false;
        maps_[c] = Mapping{p, static_cast<std::size_t>(st.st_size)};
        const auto* bytes = static_cast<const unsigned char*>(p);
        Header h;
        std::memcpy(&h, bytes, sizeof h);
        xorInPlace(&h, sizeof h, key);
        const std::uint64_t size = maps_[c].size;
        if (std::memcmp(h.magic, kMagic, 4) != 0 || h.version != kVersion ||
            h.column != static_cast<std::uint32_t>(c) || h.recordCount != identity.recordCount ||
            h.locatorFileSize != identity.locatorFileSize ||
            h.locatorChecksum != identity.locatorChecksum || h.dataBytes != identity.dataBytes ||
            h.textSize > size || h.offsetsAt < kColumnHeaderSize + h.textSize ||
            h.offsetsAt % 4 != 0 || h.offsetsAt > size ||
            (size - h.offsetsAt) / 4 < static_cast<std::uint64_t>(count_) + 1)
            return false;
        Column& col = columns_[c];
        col.text = bytes + kColumnHeaderSize;
        col.offsets = bytes + h.offsetsAt;
        col.textSize = h.textSize;
        col.count = count_;
        col.offsetKey = 0x01010101u * key;
        // Every record's part lies inside the text: a damaged file is refused, never read past.
        std::uint32_t previous = 0;
        for (std::size_t i = 0; i <= count_; ++i) {
            const std::uint32_t s = col.start(i);
            if (s < previous || (i == 0 && s != 0)) return false;
            previous = s;
        }
        if (previous != h.textSize) return false;
    }
    openSignatures(dir, identity);
    for (std::size_t i = 0; i < count_; ++i) {
        const RecordLocator& loc = locators[i];
        if (loc.fileNo < 0 || loc.fileOffset % kRecordSize != 0) continue;
        const auto file = static_cast<std::size_t>(loc.fileNo);
        const std::size_t k = loc.fileOffset / kRecordSize;
        if (ordinals_.size() <= file) ordinals_.resize(file + 1);
        std::vector<std::uint32_t>& slots = ordinals_[file];
        if (slots.size() <= k) slots.resize(std::max(k + 1, slots.size() * 3 / 2), kNoOrdinal);
        slots[k] = static_cast<std::uint32_t>(i);
    }
    findRuns();
    return true;
}

void ColumnSet::findRuns() {
    std::vector<Run> runs(ordinals_.size());
    for (std::size_t f = 0; f < ordinals_.size(); ++f) {
        const std::vector<std::uint32_t>& slots = ordinals_[f];
        std::size_t k = 0;
        while (k < slots.size() && slots[k] != kNoOrdinal) ++k;
        // Unused slots may follow the run (the table grows ahead), never a record.
        for (std::size_t j = k; j < slots.size(); ++j)
            if (slots[j] != kNoOrdinal) return;
        for (std::size_t j = 1; j < k; ++j)
            if (slots[j] != slots[0] + j) return;
        runs[f] = Run{k > 0 ? slots[0] : 0, k};
    }
    runs_ = std::move(runs);
    std::vector<std::vector<std::uint32_t>>().swap(ordinals_);
}

void ColumnSet::openSignatures(const std::string& dir, const DatabaseIdentity& identity) {
    const unsigned char key = platform::settings().fileKey;
    const std::string path = dir + "/" + columnFileName(kSignatureFile);
    const int fd = platform::openRegularFile(path, O_RDONLY);  // a FIFO is not waited for
    if (fd < 0) return;
    struct stat st {};
    const std::uint64_t want =
        kColumnHeaderSize + 8 * static_cast<std::uint64_t>(kSearchRangeCount) * count_;
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       static_cast<std::uint64_t>(st.st_size) == want;
    void* p = sized ? ::mmap(nullptr, want, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (p == MAP_FAILED) return;
    Header h;
    std::memcpy(&h, p, sizeof h);
    xorInPlace(&h, sizeof h, key);
    if (std::memcmp(h.magic, kMagic, 4) != 0 || h.version != kVersion ||
        h.column != static_cast<std::uint32_t>(kSignatureFile) ||
        h.recordCount != identity.recordCount || h.locatorFileSize != identity.locatorFileSize ||
        h.locatorChecksum != identity.locatorChecksum || h.dataBytes != identity.dataBytes ||
        h.textSize != want - kColumnHeaderSize || h.offsetsAt != kColumnHeaderSize ||
        h.fieldCount != static_cast<std::uint32_t>(kSearchRangeCount)) {
        ::munmap(p, want);
        return;
    }
    maps_[kSignatureFile] = Mapping{p, want};
    signatures_ = reinterpret_cast<const std::uint64_t*>(static_cast<const unsigned char*>(p) +
                                                         kColumnHeaderSize);
}

void ColumnSet::releaseColumnsExcept(int keep) const {
    for (int c = 0; c < kColumnCount; ++c) {
        if (c == keep) {
            touched_[c].store(true);
            continue;
        }
        if (!touched_[c].exchange(false)) continue;
        if (maps_[c].base != nullptr) ::madvise(maps_[c].base, maps_[c].size, MADV_DONTNEED);
        // The range's signatures: the whole pages inside its part of the signature file.
        if (signatures_ != nullptr && c < kSearchRangeCount) {
            const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
            const auto from = reinterpret_cast<std::uintptr_t>(signatures(c));
            const auto to = from + 8 * count_;
            const std::uintptr_t a = (from + page - 1) / page * page, b = to / page * page;
            if (a < b) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
        }
    }
}

// ---------------------------------------------------------------- the program's set

namespace {

std::mutex setMutex;
std::shared_ptr<const ColumnSet> installedSet;

void install(std::shared_ptr<const ColumnSet> set) {
    std::lock_guard lock(setMutex);
    installedSet = std::move(set);
}

struct Background {
    std::mutex mutex;
    std::thread thread;
    std::atomic<bool> stop{false};
};
Background& background() {
    static Background* b = new Background;  // lives until exit
    return *b;
}

std::shared_ptr<const ColumnSet> openFitting(const std::string& dir, const DatabaseIdentity& id,
                                             const RecordLocator* locators) {
    auto set = std::make_shared<ColumnSet>();
    if (set->open(dir, id, locators)) return set;
    return nullptr;
}

}  // namespace

std::shared_ptr<const ColumnSet> currentColumns() {
    std::lock_guard lock(setMutex);
    return installedSet;
}

void installColumnsForTest(std::shared_ptr<const ColumnSet> set) { install(std::move(set)); }

void startColumnFiles(std::size_t buildFrom) {
    stopColumnFiles();
    install(nullptr);
    DatabaseState& db = database();
    if (db.openStatus() != 1) return;
    const std::string dir = platform::currentDirectory();
    const RecordLocator* locators = db.wholeDatabaseLocators();
    const auto n = static_cast<std::size_t>(std::max(0, db.wholeDatabaseCount()));
    const DatabaseIdentity id = identityOf(dir, db.description(), locators, n);
    // Columns without record signatures (made before there were any) serve the searches
    // while a complete set is made in user/.
    std::shared_ptr<const ColumnSet> unsignedSet;
    for (const char* sub : {"/config", "/user"}) {
        if (auto set = openFitting(dir + sub, id, locators)) {
            if (set->signatures(0) != nullptr) {
                install(std::move(set));
                return;
            }
            if (!unsignedSet) unsignedSet = std::move(set);
        }
    }
    if (unsignedSet) install(std::move(unsignedSet));
    if (n < buildFrom) return;
    Background& bg = background();
    std::lock_guard lock(bg.mutex);
    bg.stop.store(false);
    bg.thread = std::thread([dir, locators, n, id, &bg, &db] {
        // The line shows the build only while no search has written it since.
        const int searchWrites = searchProgressWrites();
        const std::string head = platform::toGbk("正在准备快速检索: ");
        auto ours = [&] { return searchProgressWrites() == searchWrites; };
        std::string error;
        const int threads =
            static_cast<int>(std::max(1u, std::min(4u, std::thread::hardware_concurrency() / 2)));
        const int rc = writeColumnFiles(
            dir + "/user", locators, n, id,
            [&db](const RecordLocator& loc, unsigned char* rec) {
                return db.readRecordBytes(loc, 0, kRecordSize, rec, false) > 0;
            },
            threads,
            [&](int percent) {
                if (ours())
                    platform::fields().setText(platform::Field::statusLine,
                                               head + std::to_string(percent) + "%");
            },
            &bg.stop, error);
        if (ours())
            platform::fields().setText(platform::Field::statusLine, platform::settings().makerSite);
        if (rc == 0 && !bg.stop.load())
            if (auto set = openFitting(dir + "/user", id, locators)) install(std::move(set));
    });
}

void waitForColumnFiles() {
    Background& bg = background();
    std::lock_guard lock(bg.mutex);
    if (bg.thread.joinable()) bg.thread.join();
}

void stopColumnFiles() {
    background().stop.store(true);
    waitForColumnFiles();
}

}  // namespace zorvik
