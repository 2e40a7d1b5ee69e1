#include "search/column_files.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "db/data_files.h"
#include "db/database_files.h"
#include "db/database_state.h"
#include "db/scrambled_file_io.h"
#include "platform/crc32c.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/settings.h"
#include "platform/ui_port.h"
#include "platform/xor_copy.h"
#include "search/index_format.h"
#include "search/keyword_matcher.h"
#include "search/pair_signature.h"
#include "search/phone_number.h"
#include "search/region_catalogue.h"
#include "search/search_index.h"
#include "search/search_progress.h"

namespace zorvik {
namespace {

constexpr char kMagic[4] = {'z', 'k', 'c', 0};
constexpr std::uint32_t kVersion = 3;           // the layout of the files
constexpr std::size_t kSegmentRecords = 32768;  // records read per round of the writers
static_assert(kSegmentRecords % kColumnBlockRecords == 0);
constexpr std::size_t kStampSize = 24;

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
    std::uint64_t locatorChecksum;
    std::uint64_t textSize;
    std::uint64_t offsetsAt;  // columns: the start table; the signature file: the signatures
    std::uint32_t fieldCount;
    std::uint32_t contentVersion;
    std::uint32_t blockRecords;
    std::uint32_t blockCount;
    std::uint64_t checksumsAt;  // the blocks' CRC32Cs, then the stamps, then the file's end
    std::uint32_t checksumCount;
    std::uint32_t stampCount;
    std::uint32_t headerChecksum;  // CRC32C of this header (this field 0), checksums, stamps
    unsigned char reserved[kColumnHeaderSize - 76];
};
static_assert(sizeof(Header) == kColumnHeaderSize && offsetof(Header, headerChecksum) == 72);

std::size_t blockCountOf(std::size_t n) {
    return (n + kColumnBlockRecords - 1) / kColumnBlockRecords;
}

void putU32(unsigned char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
std::uint32_t getU32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The stamps' image: for each file, its size, modification time and inode, little-endian u64s.
std::vector<unsigned char> stampImage(const std::vector<FileStamp>& stamps) {
    std::vector<unsigned char> out(stamps.size() * kStampSize);
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const std::uint64_t v[3] = {
            stamps[i].size, static_cast<std::uint64_t>(stamps[i].modifiedNs), stamps[i].inode};
        std::memcpy(out.data() + i * kStampSize, v, kStampSize);
    }
    return out;
}

// The header's own checksum over its bytes (checksum field 0) and the tables after it.
std::uint32_t headerChecksumOf(Header h, const unsigned char* tables, std::size_t tableBytes) {
    h.headerChecksum = 0;
    return platform::crc32c(platform::crc32c(0, &h, sizeof h), tables, tableBytes);
}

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

// The region file's directory: per group, its member count and where its places lie, then
// per range where its signatures, starts and text lie and the text's size (u64s).
constexpr std::size_t kRegionEntryWords = 2 + 4 * kSearchRangeCount;
constexpr std::size_t kRegionEntrySize = 8 * kRegionEntryWords;
constexpr std::uint64_t kRegionDirectoryAt = kColumnHeaderSize;
static_assert(kRegionGroups == kProvinceSlotCount);

std::uint64_t alignUp(std::uint64_t v, std::uint64_t to) { return (v + to - 1) / to * to; }

}  // namespace

std::string columnFileName(int column) {
    if (column == kRegionFile) return "10200.kcr";
    return column == kSignatureFile ? "10200.kcs" : "10200.kc" + std::to_string(column);
}

std::vector<std::uint8_t> regionGroupsOf(const std::string& databaseDir,
                                         const RecordLocator* locators, std::size_t n) {
    std::vector<std::uint8_t> groups(n, 0);
    std::int64_t size = 0;
    KeyTable keys;
    HeapBytes image = readWholeScrambled(databaseDir + kRegionKeyTableTail, size);
    if (!keys.parse(std::move(image), size)) return groups;
    platform::ReadOnlyMapping blocks;
    if (!blocks.open(databaseDir + kRegionBlockFileTail)) return groups;
    // Each place by its data file and slot, as the column set finds it.
    std::vector<std::vector<std::uint32_t>> placeOf;
    for (std::size_t i = 0; i < n; ++i) {
        const RecordLocator& loc = locators[i];
        if (loc.fileNo < 0 || loc.fileOffset % kRecordSize != 0) continue;
        const auto file = static_cast<std::size_t>(loc.fileNo);
        const std::size_t k = loc.fileOffset / kRecordSize;
        if (placeOf.size() <= file) placeOf.resize(file + 1);
        std::vector<std::uint32_t>& slots = placeOf[file];
        if (slots.size() <= k) slots.resize(std::max(k + 1, slots.size() * 3 / 2), 0xFFFFFFFFu);
        slots[k] = static_cast<std::uint32_t>(i);
    }
    const unsigned char key = platform::settings().fileKey;
    std::vector<bool> placed(n, false);
    for (int p = 1; p < kProvinceSlotCount; ++p) {
        const std::string name = provinceName(p);
        if (name.empty()) continue;
        const IndexKeyEntry* entry = findIndexKey(keys, name);
        if (entry == nullptr) continue;
        const std::int64_t count = locatorCountOfBlock(entry->blockSize);
        if (count <= 0 ||
            static_cast<std::uint64_t>(entry->blockOffset) + entry->blockSize > blocks.size())
            continue;
        const unsigned char* at = blocks.data() + entry->blockOffset + kLocatorListHeaderSize;
        for (std::int64_t i = 0; i < count; ++i) {
            RecordLocator loc;
            platform::xorCopy(&loc, at + 12 * i, sizeof loc, key);
            if (loc.fileNo < 0 || loc.fileOffset % kRecordSize != 0) continue;
            const auto file = static_cast<std::size_t>(loc.fileNo);
            const std::size_t k = loc.fileOffset / kRecordSize;
            if (file >= placeOf.size() || k >= placeOf[file].size()) continue;
            const std::uint32_t place = placeOf[file][k];
            if (place == 0xFFFFFFFFu || placed[place]) continue;
            placed[place] = true;
            groups[place] = static_cast<std::uint8_t>(p);
        }
    }
    return groups;
}

namespace {

// What the database is made from, its locators' checksum `sum` taken already.
ColumnSource sourceWithChecksum(const std::string& databaseDir,
                                const DatabaseDescription& description, std::size_t n,
                                std::uint64_t sum) {
    ColumnSource source;
    source.recordCount = static_cast<std::uint32_t>(n);
    source.locatorChecksum = sum;
    source.files.push_back(stampOf(databaseDir + kLocatorFileTail));
    for (int k = 0; k < description.fileCount; ++k)
        source.files.push_back(
            description.isPlainFileName(k)
                ? stampOf(databaseDir + kDataFolderTail + description.fileName(k))
                : FileStamp{});
    return source;
}

}  // namespace

ColumnSource sourceOf(const std::string& databaseDir, const DatabaseDescription& description,
                      const RecordLocator* locators, std::size_t n) {
    return sourceWithChecksum(databaseDir, description, n, locatorChecksum(locators, n));
}

namespace {

// A block's running checksum while a writer passes over its records in order: record i's
// bytes go to block i / kColumnBlockRecords.
class BlockSums {
  public:
    explicit BlockSums(std::size_t n) : sums_(blockCountOf(n), 0) {}
    void add(std::size_t record, const void* bytes, std::size_t length) {
        std::uint32_t& s = sums_[record / kColumnBlockRecords];
        s = platform::crc32c(s, bytes, length);
    }
    std::vector<std::uint32_t>& sums() { return sums_; }

  private:
    std::vector<std::uint32_t> sums_;
};

// A column block's checksum: its records' text, then its entries of the start table as
// stored (first to last record's end, both ends included).
std::uint32_t finishColumnSum(std::uint32_t textSum, const std::uint32_t* storedStarts,
                              std::size_t block, std::size_t n) {
    const std::size_t first = block * kColumnBlockRecords;
    const std::size_t end = std::min(n, first + kColumnBlockRecords);
    return platform::crc32c(textSum, storedStarts + first, 4 * (end - first + 1));
}

// Writes a file's tail: its block checksums and the stamps, then the header at offset 0.
bool writeTablesAndHeader(FILE* f, Header h, std::uint64_t tablesAt,
                          const std::vector<std::uint32_t>& sums,
                          const std::vector<unsigned char>& stamps, unsigned char key) {
    std::vector<unsigned char> tables(4 * sums.size() + stamps.size());
    for (std::size_t i = 0; i < sums.size(); ++i) putU32(tables.data() + 4 * i, sums[i]);
    std::copy(stamps.begin(), stamps.end(), tables.begin() + 4 * sums.size());
    h.checksumsAt = tablesAt;
    h.checksumCount = static_cast<std::uint32_t>(sums.size());
    h.stampCount = static_cast<std::uint32_t>(stamps.size() / kStampSize);
    h.headerChecksum = headerChecksumOf(h, tables.data(), tables.size());
    xorInPlace(&h, sizeof h, key);
    return std::fseek(f, static_cast<long>(tablesAt), SEEK_SET) == 0 &&
           std::fwrite(tables.data(), 1, tables.size(), f) == tables.size() &&
           std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(&h, sizeof h, 1, f) == 1 &&
           std::fflush(f) == 0;
}

Header headerFor(int file, const ColumnSource& source) {
    Header h{};
    std::memcpy(h.magic, kMagic, 4);
    h.version = kVersion;
    h.column = static_cast<std::uint32_t>(file);
    h.recordCount = source.recordCount;
    h.locatorChecksum = source.locatorChecksum;
    h.contentVersion = kColumnContentVersion;
    h.blockRecords = static_cast<std::uint32_t>(kColumnBlockRecords);
    h.blockCount = static_cast<std::uint32_t>(blockCountOf(source.recordCount));
    return h;
}

// The region file `f` of the column parts just written (`parts`: the seven columns and the
// signature file, complete, under their temporary names) for the places' `groups`.
bool writeRegionFile(FILE* f, const std::string* parts, std::size_t n,
                     const std::vector<std::uint8_t>& groups, const ColumnSource& source,
                     const std::vector<unsigned char>& stamps, unsigned char key) {
    platform::ReadOnlyMapping columns[kSearchRangeCount], signatures;
    for (int r = 0; r < kSearchRangeCount; ++r)
        if (!columns[r].open(parts[r])) return false;
    if (!signatures.open(parts[kSignatureFile]) ||
        signatures.size() < signatureOffset(n, kSearchRangeCount, 0))
        return false;
    const std::uint32_t key32 = 0x01010101u * key;
    // Each column's start table lies after its text, its padding rounding to 4.
    std::uint64_t startsAt[kSearchRangeCount];
    for (int r = 0; r < kSearchRangeCount; ++r) {
        startsAt[r] = columns[r].size() - 4 * (n + 1) - 4 * blockCountOf(n) - stamps.size();
        if (columns[r].size() < 4 * (n + 1) + 4 * blockCountOf(n) + stamps.size()) return false;
    }
    auto startOf = [&](int r, std::size_t i) {
        return getU32(columns[r].data() + startsAt[r] + 4 * i) ^ key32;
    };
    std::vector<std::vector<std::uint32_t>> members(kRegionGroups);
    for (std::size_t i = 0; i < n; ++i)
        if (groups[i] < kRegionGroups) members[groups[i]].push_back(static_cast<std::uint32_t>(i));

    std::vector<std::uint64_t> directory(kRegionGroups * kRegionEntryWords, 0);
    std::vector<std::uint32_t> sums(1, 0);  // the directory's, then every block's
    std::uint64_t at = kRegionDirectoryAt + kRegionEntrySize * kRegionGroups;
    const unsigned char zeros[8] = {};
    auto padTo = [&](std::uint64_t to) {
        const std::uint64_t next = alignUp(at, to);
        if (std::fwrite(zeros, 1, next - at, f) != next - at) return false;
        at = next;
        return true;
    };
    if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0) return false;
    std::vector<std::uint64_t> sig;
    std::vector<std::uint32_t> starts;
    std::vector<unsigned char> text;
    for (int g = 0; g < kRegionGroups; ++g) {
        const std::vector<std::uint32_t>& places = members[static_cast<std::size_t>(g)];
        const std::size_t m = places.size();
        std::uint64_t* entry = directory.data() + kRegionEntryWords * g;
        if (!padTo(8)) return false;
        entry[0] = m;
        entry[1] = at;
        if (m > 0 && std::fwrite(places.data(), 4, m, f) != m) return false;
        at += 4 * m;
        for (int r = 0; r < kSearchRangeCount; ++r) {
            sig.resize(m);
            starts.assign(1, 0);
            text.clear();
            const unsigned char* colText = columns[r].data() + kColumnHeaderSize;
            const unsigned char* sigs = signatures.data() + signatureOffset(n, r, 0);
            for (std::size_t j = 0; j < m; ++j) {
                std::memcpy(&sig[j], sigs + 8 * static_cast<std::size_t>(places[j]), 8);
                const std::uint32_t a = startOf(r, places[j]), b = startOf(r, places[j] + 1);
                if (b < a || b > startsAt[r] - kColumnHeaderSize) return false;
                text.insert(text.end(), colText + a, colText + b);
                if (text.size() > 0xFFFFFFFFull) return false;
                starts.push_back(static_cast<std::uint32_t>(text.size()));
            }
            for (std::size_t first = 0; first < m; first += kColumnBlockRecords) {
                const std::size_t end = std::min(m, first + kColumnBlockRecords);
                std::uint32_t sum = platform::crc32c(0, places.data() + first, 4 * (end - first));
                sum = platform::crc32c(sum, sig.data() + first, 8 * (end - first));
                sum = platform::crc32c(sum, starts.data() + first, 4 * (end - first + 1));
                if (starts[end] > starts[first])
                    sum = platform::crc32c(sum, text.data() + starts[first],
                                           starts[end] - starts[first]);
                sums.push_back(sum);
            }
            if (!padTo(8)) return false;
            std::uint64_t* part = entry + 2 + 4 * r;
            part[0] = at;
            if (m > 0 && std::fwrite(sig.data(), 8, m, f) != m) return false;
            at += 8 * m;
            part[1] = at;
            if (std::fwrite(starts.data(), 4, m + 1, f) != m + 1) return false;
            at += 4 * (m + 1);
            part[2] = at;
            part[3] = text.size();
            if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size())
                return false;
            at += text.size();
        }
    }
    if (!padTo(8)) return false;
    sums[0] = platform::crc32c(0, directory.data(), 8 * directory.size());
    Header h = headerFor(kRegionFile, source);
    h.textSize = at - kColumnHeaderSize;
    h.offsetsAt = kRegionDirectoryAt;
    h.fieldCount = kRegionGroups;
    h.blockCount = static_cast<std::uint32_t>(sums.size() - 1);
    return std::fseek(f, static_cast<long>(kRegionDirectoryAt), SEEK_SET) == 0 &&
           std::fwrite(directory.data(), 8, directory.size(), f) == directory.size() &&
           writeTablesAndHeader(f, h, at, sums, stamps, key);
}

}  // namespace

int writeColumnFiles(const std::string& outDir, const RecordLocator* locators, std::size_t n,
                     const ColumnSource& source, const ScrambledRecordReader& reader, int threads,
                     const std::function<void(int)>& progress, const std::atomic<bool>* stop,
                     std::string& error, const std::vector<std::uint8_t>* groups) {
    const unsigned char key = platform::settings().fileKey;
    if (groups != nullptr && groups->size() != n) groups = nullptr;
    // The seven columns, then the signature file and (with groups) the region file.
    constexpr int kMostFiles = kRegionFile + 1;
    const int kFiles = groups != nullptr ? kMostFiles : kColumnCount + 1;
    FILE* files[kMostFiles] = {};
    std::string parts[kMostFiles];
    auto closeAll = [&](bool remove) {
        for (int c = 0; c < kMostFiles; ++c) {
            if (files[c]) std::fclose(files[c]);
            files[c] = nullptr;
            if (remove && !parts[c].empty()) ::unlink(parts[c].c_str());
        }
    };
    auto fail = [&](const std::string& why) {
        error = why;
        closeAll(true);
        return -1;
    };
    for (int c = 0; c < kFiles; ++c) {
        parts[c] = outDir + "/" + columnFileName(c) + ".part";
        files[c] = platform::openStreamForWrite(parts[c]);
        unsigned char blank[kColumnHeaderSize] = {};
        if (files[c] == nullptr || std::fwrite(blank, 1, sizeof blank, files[c]) != sizeof blank)
            return fail("cannot write " + parts[c]);
    }
    std::vector<std::uint32_t> starts[kColumnCount];
    std::uint64_t written[kColumnCount] = {};
    for (auto& s : starts) s.reserve(n + 1);
    std::vector<BlockSums> textSums(kColumnCount, BlockSums(n));
    std::vector<BlockSums> signatureSums(kSearchRangeCount, BlockSums(n));
    const int workers = std::max(1, threads);
    std::vector<Part> segment(static_cast<std::size_t>(workers));
    int lastPercent = -1;
    for (std::size_t first = 0; first < n; first += kSegmentRecords) {
        if (stop && stop->load()) return fail("stopped");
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
            if (part.failed) return fail("a record of the locator file cannot be read");
            for (int c = 0; c < kColumnCount; ++c) {
                std::size_t at = 0, record = placed;
                for (std::uint32_t len : part.lengths[c]) {
                    if (written[c] > 0xFFFFFFFFull - len) return fail("a column passes 4 GiB");
                    starts[c].push_back(static_cast<std::uint32_t>(written[c]));
                    written[c] += len;
                    textSums[c].add(record++, part.bytes[c].data() + at, len);
                    at += len;
                }
                if (!part.bytes[c].empty() &&
                    std::fwrite(part.bytes[c].data(), 1, part.bytes[c].size(), files[c]) !=
                        part.bytes[c].size())
                    return fail("cannot write " + parts[c]);
            }
            FILE* sig = files[kSignatureFile];
            for (int r = 0; r < kSearchRangeCount; ++r) {
                const std::vector<std::uint64_t>& v = part.signatures[r];
                if (v.empty()) continue;
                for (std::size_t k = 0; k < v.size(); ++k)
                    signatureSums[r].add(placed + k, &v[k], 8);
                if (std::fseek(sig, static_cast<long>(signatureOffset(n, r, placed)), SEEK_SET) !=
                        0 ||
                    std::fwrite(v.data(), 8, v.size(), sig) != v.size())
                    return fail("cannot write " + parts[kSignatureFile]);
            }
            placed += part.lengths[0].size();
        }
        const int percent = static_cast<int>(static_cast<std::uint64_t>(end) * 100 / n);
        if (progress && percent != lastPercent) progress(lastPercent = percent);
    }
    const std::vector<unsigned char> stamps = stampImage(source.files);
    for (int c = 0; c < kColumnCount; ++c) {
        starts[c].push_back(static_cast<std::uint32_t>(written[c]));
        const std::uint64_t offsetsAt = (kColumnHeaderSize + written[c] + 3) / 4 * 4;
        const unsigned char pad[4] = {key, key, key, key};
        const std::size_t padLength =
            static_cast<std::size_t>(offsetsAt - kColumnHeaderSize - written[c]);
        const std::uint32_t key32 = 0x01010101u * key;
        for (std::uint32_t& s : starts[c]) s ^= key32;
        std::vector<std::uint32_t>& sums = textSums[static_cast<std::size_t>(c)].sums();
        for (std::size_t b = 0; b < sums.size(); ++b)
            sums[b] = finishColumnSum(sums[b], starts[c].data(), b, n);
        Header h = headerFor(c, source);
        h.textSize = written[c];
        h.offsetsAt = offsetsAt;
        h.fieldCount = static_cast<std::uint32_t>(fieldCountOf(c));
        const bool ok =
            std::fwrite(pad, 1, padLength, files[c]) == padLength &&
            std::fwrite(starts[c].data(), 4, starts[c].size(), files[c]) == starts[c].size() &&
            writeTablesAndHeader(files[c], h, offsetsAt + 4 * starts[c].size(), sums, stamps, key);
        std::vector<std::uint32_t>().swap(starts[c]);
        const bool closed = std::fclose(files[c]) == 0;
        files[c] = nullptr;
        if (!ok || !closed) return fail("cannot write " + parts[c]);
    }
    {
        // The signature file: the header names the source like the columns' do, and its
        // checksums are range 0's blocks, then range 1's, and so on.
        std::vector<std::uint32_t> sums;
        for (BlockSums& r : signatureSums)
            sums.insert(sums.end(), r.sums().begin(), r.sums().end());
        Header h = headerFor(kSignatureFile, source);
        h.textSize = 8 * static_cast<std::uint64_t>(kSearchRangeCount) * n;
        h.offsetsAt = kColumnHeaderSize;
        h.fieldCount = kSearchRangeCount;
        FILE*& f = files[kSignatureFile];
        const bool ok =
            writeTablesAndHeader(f, h, kColumnHeaderSize + h.textSize, sums, stamps, key);
        const bool closed = std::fclose(f) == 0;
        f = nullptr;
        if (!ok || !closed) return fail("cannot write " + parts[kSignatureFile]);
    }
    if (groups != nullptr) {
        FILE*& f = files[kRegionFile];
        const bool ok = writeRegionFile(f, parts, n, *groups, source, stamps, key);
        const bool closed = std::fclose(f) == 0;
        f = nullptr;
        if (!ok || !closed) return fail("cannot write " + parts[kRegionFile]);
    }
    for (int c = 0; c < kFiles; ++c)
        if (std::rename(parts[c].c_str(), (outDir + "/" + columnFileName(c)).c_str()) != 0)
            return fail("cannot rename " + parts[c]);
    return 0;
}

namespace {

// The description and locator files of the database folder `databaseDir`; false with `error`.
bool readFolder(const std::string& databaseDir, DatabaseDescription& description,
                LocatorFile& locatorFile, std::string& error) {
    std::int64_t size = 0;
    HeapBytes d = readWholeScrambled(databaseDir + kDescriptionTail, size);
    if (!d || !description.parse(std::move(d), size)) {
        error = "cannot read " + databaseDir + kDescriptionTail;
        return false;
    }
    HeapBytes l = readWholeScrambled(databaseDir + kLocatorFileTail, size);
    if (!l || !locatorFile.parse(std::move(l), size)) {
        error = "cannot read " + databaseDir + kLocatorFileTail;
        return false;
    }
    return true;
}

}  // namespace

int writeColumnFilesForFolder(const std::string& databaseDir,
                              const std::function<void(int)>& progress, std::string& error) {
    DatabaseDescription description;
    LocatorFile locatorFile;
    if (!readFolder(databaseDir, description, locatorFile, error)) return -1;
    DataFiles files;
    files.reset(databaseDir + kDataFolderTail, &description);
    const auto n = static_cast<std::size_t>(std::max(0, locatorFile.count));
    const ColumnSource source = sourceOf(databaseDir, description, locatorFile.locators(), n);
    const int threads =
        static_cast<int>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    const std::vector<std::uint8_t> groups = regionGroupsOf(databaseDir, locatorFile.locators(), n);
    if (writeColumnFiles(
            databaseDir + "/config", locatorFile.locators(), n, source,
            [&files](const RecordLocator& loc, unsigned char* rec) {
                return files.read(loc.fileNo, loc.fileOffset, kRecordSize, rec, false) > 0;
            },
            threads, progress, nullptr, error, &groups) != 0)
        return -1;
    if (sourceOf(databaseDir, description, locatorFile.locators(), n) != source) {
        error = "a data file changed while the column files were written";
        return -1;
    }
    return 0;
}

bool columnFilesFitFolder(const std::string& databaseDir) {
    DatabaseDescription description;
    LocatorFile locatorFile;
    std::string error;
    if (!readFolder(databaseDir, description, locatorFile, error)) return false;
    const auto n = static_cast<std::size_t>(std::max(0, locatorFile.count));
    ColumnSet set;
    return set.open(databaseDir + "/config",
                    sourceOf(databaseDir, description, locatorFile.locators(), n),
                    locatorFile.locators()) &&
           set.signatures(0) != nullptr;
}

// ---------------------------------------------------------------- ColumnSet

ColumnSet::~ColumnSet() = default;

namespace {

// Maps the file at `path` into `map` and checks its header against `source` and `file`'s
// number; the header (unscrambled) in `h`. Null (and `map` closed) when the file cannot be
// used.
const unsigned char* mapChecked(const std::string& path, int file, const ColumnSource& source,
                                Header& h, platform::ReadOnlyMapping& map) {
    const unsigned char key = platform::settings().fileKey;
    if (!map.open(path)) return nullptr;  // a FIFO is not waited for
    const std::size_t size = map.size();
    if (size < kColumnHeaderSize) {
        map.close();
        return nullptr;
    }
    const unsigned char* bytes = map.data();
    std::memcpy(&h, bytes, sizeof h);
    xorInPlace(&h, sizeof h, key);
    const std::uint64_t blocks = blockCountOf(source.recordCount);
    // The region file's blocks are its groups' (its directory tells how many): one checksum
    // more, the directory's.
    const bool region = file == kRegionFile;
    const std::uint64_t sums = file == kSignatureFile ? kSearchRangeCount * blocks
                               : region               ? std::uint64_t{h.blockCount} + 1
                                                      : blocks;
    const std::uint64_t tableBytes = 4 * sums + kStampSize * source.files.size();
    const bool fits =
        std::memcmp(h.magic, kMagic, 4) == 0 && h.version == kVersion &&
        h.contentVersion == kColumnContentVersion && h.column == static_cast<std::uint32_t>(file) &&
        h.recordCount == source.recordCount && h.locatorChecksum == source.locatorChecksum &&
        h.blockRecords == kColumnBlockRecords && (region || h.blockCount == blocks) &&
        h.checksumCount == sums && h.stampCount == source.files.size() && h.checksumsAt <= size &&
        size - h.checksumsAt == tableBytes &&
        h.headerChecksum == headerChecksumOf(h, bytes + h.checksumsAt, tableBytes) &&
        (source.files.empty() ||
         std::memcmp(bytes + h.checksumsAt + 4 * sums, stampImage(source.files).data(),
                     kStampSize * source.files.size()) == 0);
    if (!fits) {
        map.close();
        return nullptr;
    }
    return bytes;
}

}  // namespace

bool ColumnSet::open(const std::string& dir, const ColumnSource& source,
                     const RecordLocator* locators) {
    // The places are worked out only once the files fit.
    if (!openFiles(dir, source)) return false;
    places_ = placesOf(locators, count_);
    return true;
}

bool ColumnSet::open(const std::string& dir, const ColumnSource& source, const Places& places) {
    if (!openFiles(dir, source)) return false;
    places_ = places;
    return true;
}

bool ColumnSet::openFiles(const std::string& dir, const ColumnSource& source) {
    const unsigned char key = platform::settings().fileKey;
    dir_ = dir;
    count_ = source.recordCount;
    blocks_ = blockCountOf(count_);
    for (int c = 0; c < kColumnCount; ++c) {
        Header h;
        const unsigned char* bytes =
            mapChecked(dir + "/" + columnFileName(c), c, source, h, maps_[c]);
        if (bytes == nullptr) return false;
        const std::size_t size = maps_[c].size();
        // The text and the start table lie before the checksums: a damaged start never
        // reads past them (each block's starts are checked before its text is read).
        if (h.textSize > size || h.offsetsAt < kColumnHeaderSize + h.textSize ||
            h.offsetsAt % 4 != 0 || h.offsetsAt > h.checksumsAt ||
            h.checksumsAt - h.offsetsAt != 4 * (static_cast<std::uint64_t>(count_) + 1) ||
            h.textSize > 0xFFFFFFFFull)
            return false;
        Column& col = columns_[c];
        col.text = bytes + kColumnHeaderSize;
        col.offsets = bytes + h.offsetsAt;
        col.textSize = h.textSize;
        col.count = count_;
        col.offsetKey = 0x01010101u * key;
        checksums_[c] = bytes + h.checksumsAt;
        state_[c] = std::make_unique<std::atomic<unsigned char>[]>(blocks_);
    }
    openSignatures(dir, source);
    openRegions(dir, source);
    return true;
}

// The bytes a check reads: where they lie in the mapping (a search's check), or copied out
// of the file into buffers (the sweep's, so its pages are not mapped into the process).
struct ColumnSet::Copies {
    std::vector<unsigned char> buffers[4];
};

namespace {

// `n` bytes at `at` inside `map`: `at` itself, or with `copies` a copy in its buffer `slot`
// (null when the file cannot be read there).
const unsigned char* bytesOf(const platform::ReadOnlyMapping& map, const unsigned char* at,
                             std::size_t n, std::vector<unsigned char>* copy) {
    if (copy == nullptr) return at;
    copy->resize(std::max<std::size_t>(n, 1));
    if (!map.readAt(static_cast<std::size_t>(at - map.data()), copy->data(), n)) return nullptr;
    return copy->data();
}

}  // namespace

bool ColumnSet::checkBlock(int table, std::size_t block, Copies* copies) const {
    if (table == kRegionTable) return checkRegionBlock(block, copies);
    const std::size_t first = block * kColumnBlockRecords;
    const std::size_t end = std::min(count_, first + kColumnBlockRecords);
    auto slot = [&](int k) { return copies != nullptr ? &copies->buffers[k] : nullptr; };
    bool sound;
    if (table < kColumnCount) {
        const Column& col = columns_[table];
        const unsigned char* offsets =
            bytesOf(maps_[table], col.offsets + 4 * first, 4 * (end - first + 1), slot(0));
        if (offsets == nullptr) return false;  // unread: left unchecked
        auto start = [&](std::size_t i) {
            return getU32(offsets + 4 * (i - first)) ^ col.offsetKey;
        };
        // The block's starts never decrease and stay inside the text; the first record's
        // starts at 0 and the last one's part ends at the text's end.
        sound = (first != 0 || start(0) == 0) && (end != count_ || start(count_) == col.textSize);
        for (std::size_t i = first; sound && i < end; ++i) sound = start(i) <= start(i + 1);
        sound = sound && start(end) <= col.textSize;
        if (sound) {
            const std::uint32_t a = start(first), b = start(end);
            const unsigned char* text = bytesOf(maps_[table], col.text + a, b - a, slot(1));
            if (text == nullptr) return false;
            std::uint32_t sum = platform::crc32c(0, text, b - a);
            sum = platform::crc32c(sum, offsets, 4 * (end - first + 1));
            sound = sum == getU32(checksums_[table] + 4 * block);
        }
    } else {
        const int range = table - kColumnCount;
        const unsigned char* sigs =
            bytesOf(maps_[kSignatureFile],
                    reinterpret_cast<const unsigned char*>(signatures(range) + first),
                    8 * (end - first), slot(0));
        if (sigs == nullptr) return false;
        const std::uint32_t sum = platform::crc32c(0, sigs, 8 * (end - first));
        sound = sum == getU32(checksums_[table] + 4 * block);
    }
    state_[table][block].store(sound ? kSound : kBad, std::memory_order_release);
    if (!sound && !damaged_.exchange(true) && onDamage_) onDamage_();
    return sound;
}

bool ColumnSet::checkRegionBlock(std::size_t block, Copies* copies) const {
    const std::uint8_t owner = regionBlockPart_[block];
    const RegionPart& part = regions_[owner / kSearchRangeCount][owner % kSearchRangeCount];
    const std::size_t first = (block - part.firstBlock) * kColumnBlockRecords;
    const std::size_t end = std::min(part.count, first + kColumnBlockRecords);
    const std::size_t k = end - first;
    const platform::ReadOnlyMapping& map = maps_[kRegionFile];
    auto slot = [&](int i) { return copies != nullptr ? &copies->buffers[i] : nullptr; };
    auto at = [](const void* p) { return static_cast<const unsigned char*>(p); };
    const unsigned char* places = bytesOf(map, at(part.places + first), 4 * k, slot(0));
    const unsigned char* sigs = bytesOf(map, at(part.signatures + first), 8 * k, slot(1));
    const unsigned char* starts = bytesOf(map, at(part.starts + first), 4 * (k + 1), slot(2));
    if (places == nullptr || sigs == nullptr || starts == nullptr) return false;
    auto start = [&](std::size_t i) { return getU32(starts + 4 * (i - first)); };
    // The places ascend and name records of the columns; the starts as in a column's block.
    bool sound =
        (first != 0 || start(0) == 0) && (end != part.count || start(end) == part.textSize);
    for (std::size_t i = first; sound && i < end; ++i) {
        sound =
            start(i) <= start(i + 1) && getU32(places + 4 * (i - first)) < count_ &&
            (i == first || getU32(places + 4 * (i - first - 1)) < getU32(places + 4 * (i - first)));
    }
    sound = sound && start(end) <= part.textSize;
    if (sound) {
        const std::uint32_t a = start(first), b = start(end);
        const unsigned char* text = bytesOf(map, part.text + a, b - a, slot(3));
        if (text == nullptr) return false;
        std::uint32_t sum = platform::crc32c(0, places, 4 * k);
        sum = platform::crc32c(sum, sigs, 8 * k);
        sum = platform::crc32c(sum, starts, 4 * (k + 1));
        sum = platform::crc32c(sum, text, b - a);
        sound = sum == getU32(checksums_[kRegionTable] + 4 * block);
    }
    state_[kRegionTable][block].store(sound ? kSound : kBad, std::memory_order_release);
    if (!sound && !damaged_.exchange(true) && onDamage_) onDamage_();
    return sound;
}

void ColumnSet::checkAllBlocks(const std::atomic<bool>& stop,
                               const std::function<void()>& beforeBlock) const {
    Copies copies;
    for (int table = 0; table < kTables; ++table) {
        if (!state_[table]) continue;
        const std::size_t blocks = table == kRegionTable ? regionBlocks_ : blocks_;
        for (std::size_t b = 0; b < blocks && !stop.load(std::memory_order_relaxed); ++b) {
            if (state_[table][b].load(std::memory_order_acquire) != kUnchecked) continue;
            if (beforeBlock) beforeBlock();
            if (state_[table][b].load(std::memory_order_acquire) == kUnchecked)
                checkBlock(table, b, &copies);
        }
    }
}

int ColumnSet::regionGroupOf(std::size_t place) const {
    if (!hasRegions()) return -1;
    for (int g = 0; g < kRegionGroups; ++g) {
        const RegionPart& part = regions_[g][0];
        const std::uint32_t* end = part.places + part.count;
        const std::uint32_t* at = std::lower_bound(part.places, end, place);
        if (at != end && *at == place) return g;
    }
    return -1;
}

namespace {

// The runs of `n` locators when each data file's records lie at one run of places in order
// (see ColumnSet::Places); false otherwise. One pass, no table: every data file's record k
// must lie at its first place + k, and its records must be k = 0 .. count - 1 (each once: two
// at one k would share a place). The records that continue the run of the one before (the
// same data file, the next offset) are passed over with one compare each.
bool runsOfLocators(const RecordLocator* locators, std::size_t n,
                    std::vector<ColumnSet::Run>& runs) {
    std::vector<std::size_t> last;  // per data file, its highest k + 1
    std::size_t i = 0;
    while (i < n) {
        const RecordLocator& loc = locators[i];
        if (loc.fileNo < 0 || loc.fileOffset % kRecordSize != 0) {
            ++i;
            continue;
        }
        const auto file = static_cast<std::size_t>(loc.fileNo);
        const std::size_t k = loc.fileOffset / kRecordSize;
        if (file >= runs.size()) {
            runs.resize(file + 1);
            last.resize(file + 1, 0);
        }
        ColumnSet::Run& run = runs[file];
        if (run.count == 0) {
            if (k > i) return false;
            run.first = i - k;
        } else if (run.first + k != i) {
            return false;
        }
        // Places i + 1, i + 2, ... holding records k + 1, k + 2, ... of the same file follow
        // from the run's first place as record k's does.
        std::size_t j = i + 1;
        std::uint64_t next = std::uint64_t{loc.fileOffset} + kRecordSize;
        while (j < n && locators[j].fileNo == loc.fileNo && locators[j].fileOffset == next) {
            ++j;
            next += kRecordSize;
        }
        run.count += j - i;
        last[file] = std::max(last[file], k + (j - i));
        i = j;
    }
    for (std::size_t f = 0; f < runs.size(); ++f)
        if (last[f] != runs[f].count) return false;
    return true;
}

}  // namespace

ColumnSet::Places ColumnSet::placesOf(const RecordLocator* locators, std::size_t n) {
    Places out;
    if (runsOfLocators(locators, n, out.runs)) return out;
    out.runs.clear();
    std::vector<std::vector<std::uint32_t>>& ordinals = out.ordinals;
    for (std::size_t i = 0; i < n; ++i) {
        const RecordLocator& loc = locators[i];
        if (loc.fileNo < 0 || loc.fileOffset % kRecordSize != 0) continue;
        const auto file = static_cast<std::size_t>(loc.fileNo);
        const std::size_t k = loc.fileOffset / kRecordSize;
        if (ordinals.size() <= file) ordinals.resize(file + 1);
        std::vector<std::uint32_t>& slots = ordinals[file];
        if (slots.size() <= k) slots.resize(std::max(k + 1, slots.size() * 3 / 2), kNoOrdinal);
        slots[k] = static_cast<std::uint32_t>(i);
    }
    // The table may still hold runs (unused slots after each): then the runs stand for it.
    std::vector<Run> runs(ordinals.size());
    for (std::size_t f = 0; f < ordinals.size(); ++f) {
        const std::vector<std::uint32_t>& slots = ordinals[f];
        std::size_t k = 0;
        while (k < slots.size() && slots[k] != kNoOrdinal) ++k;
        // Unused slots may follow the run (the table grows ahead), never a record.
        for (std::size_t j = k; j < slots.size(); ++j)
            if (slots[j] != kNoOrdinal) return out;
        for (std::size_t j = 1; j < k; ++j)
            if (slots[j] != slots[0] + j) return out;
        runs[f] = Run{k > 0 ? slots[0] : 0, k};
    }
    out.runs = std::move(runs);
    std::vector<std::vector<std::uint32_t>>().swap(out.ordinals);
    return out;
}

void ColumnSet::openSignatures(const std::string& dir, const ColumnSource& source) {
    Header h;
    const unsigned char* bytes = mapChecked(dir + "/" + columnFileName(kSignatureFile),
                                            kSignatureFile, source, h, maps_[kSignatureFile]);
    if (bytes == nullptr) return;
    const std::uint64_t want = 8 * static_cast<std::uint64_t>(kSearchRangeCount) * count_;
    if (h.textSize != want || h.offsetsAt != kColumnHeaderSize ||
        h.checksumsAt != kColumnHeaderSize + want ||
        h.fieldCount != static_cast<std::uint32_t>(kSearchRangeCount))
        return;
    signatures_ = reinterpret_cast<const std::uint64_t*>(bytes + kColumnHeaderSize);
    for (int r = 0; r < kSearchRangeCount; ++r) {
        checksums_[kColumnCount + r] = bytes + h.checksumsAt + 4 * blocks_ * r;
        state_[kColumnCount + r] = std::make_unique<std::atomic<unsigned char>[]>(blocks_);
    }
}

void ColumnSet::openRegions(const std::string& dir, const ColumnSource& source) {
    Header h;
    const unsigned char* bytes = mapChecked(dir + "/" + columnFileName(kRegionFile), kRegionFile,
                                            source, h, maps_[kRegionFile]);
    if (bytes == nullptr) return;
    const std::uint64_t dirBytes = kRegionEntrySize * kRegionGroups;
    const std::uint64_t end = h.checksumsAt;  // every part lies before the checksums
    if (h.fieldCount != static_cast<std::uint32_t>(kRegionGroups) ||
        h.offsetsAt != kRegionDirectoryAt || end < kRegionDirectoryAt + dirBytes ||
        h.textSize != end - kColumnHeaderSize ||
        platform::crc32c(0, bytes + kRegionDirectoryAt, dirBytes) != getU32(bytes + end)) {
        maps_[kRegionFile].close();
        return;
    }
    auto word = [&](std::size_t i) {
        std::uint64_t v;
        std::memcpy(&v, bytes + kRegionDirectoryAt + 8 * i, 8);
        return v;
    };
    auto within = [&](std::uint64_t at, std::uint64_t size, std::uint64_t align) {
        return at % align == 0 && at >= kRegionDirectoryAt + dirBytes && at <= end &&
               size <= end - at;
    };
    RegionPart parts[kRegionGroups][kSearchRangeCount] = {};
    std::vector<std::uint8_t> owners;
    std::size_t blocks = 0;
    for (int g = 0; g < kRegionGroups; ++g) {
        const std::size_t e = kRegionEntryWords * static_cast<std::size_t>(g);
        const std::uint64_t m = word(e), placesAt = word(e + 1);
        if (m > count_ || !within(placesAt, 4 * m, 4)) {
            maps_[kRegionFile].close();
            return;
        }
        for (int r = 0; r < kSearchRangeCount; ++r) {
            const std::size_t w = e + 2 + 4 * static_cast<std::size_t>(r);
            const std::uint64_t sigsAt = word(w), startsAt = word(w + 1), textAt = word(w + 2),
                                textSize = word(w + 3);
            if (!within(sigsAt, 8 * m, 8) || !within(startsAt, 4 * (m + 1), 4) ||
                !within(textAt, textSize, 1) || textSize > 0xFFFFFFFFull) {
                maps_[kRegionFile].close();
                return;
            }
            RegionPart& part = parts[g][r];
            part.count = static_cast<std::size_t>(m);
            part.places = reinterpret_cast<const std::uint32_t*>(bytes + placesAt);
            part.signatures = reinterpret_cast<const std::uint64_t*>(bytes + sigsAt);
            part.starts = reinterpret_cast<const std::uint32_t*>(bytes + startsAt);
            part.text = bytes + textAt;
            part.textSize = textSize;
            part.firstBlock = blocks;
            const std::size_t partBlocks = blockCountOf(part.count);
            blocks += partBlocks;
            owners.insert(owners.end(), partBlocks,
                          static_cast<std::uint8_t>(g * kSearchRangeCount + r));
        }
    }
    if (blocks != h.blockCount || blocks == 0) {
        maps_[kRegionFile].close();
        return;
    }
    std::memcpy(regions_, parts, sizeof parts);
    regionBlockPart_ = std::move(owners);
    regionBlocks_ = blocks;
    regionEnd_ = reinterpret_cast<const char*>(bytes + end);
    checksums_[kRegionTable] = bytes + end + 4;  // after the directory's
    state_[kRegionTable] = std::make_unique<std::atomic<unsigned char>[]>(blocks);
}

// ---------------------------------------------------------------- the program's set

// The background work of one ColumnFiles object: its thread and the set it installed. Held
// by a shared pointer so that a set's damage handler, which may outlive the object, finds
// out that it is gone (a weak pointer) instead of reaching into freed memory.
struct ColumnFiles::Background {
    std::mutex mutex;  // the thread, its start and join
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> busy{false};  // the thread has work left (looking at files or making a set)
    // The installed set, and whether the thread is still looking for one to install.
    std::mutex setMutex;
    std::condition_variable looked;
    bool looking = false;
    std::shared_ptr<const ColumnSet> installed;
    // When a search last asked for the columns (steady clock, ms), and whether a waiter wants
    // the check of the blocks done now; `wake` is told of both and of `stop`.
    std::atomic<std::int64_t> lastAskedMs{0};
    std::mutex idleMutex;
    std::condition_variable wake;
    bool hurry = false;
};

namespace {

using Background = ColumnFiles::Background;

void install(Background& bg, std::shared_ptr<const ColumnSet> set) {
    std::lock_guard lock(bg.setMutex);
    bg.installed = std::move(set);
}

void finishLooking(Background& bg) {
    {
        std::lock_guard lock(bg.setMutex);
        bg.looking = false;
    }
    bg.looked.notify_all();
}

void startBackground(Background& bg, std::function<void()> work);

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns once no search has asked for the columns for kColumnSweepIdleMs, or at once when
// the work is to stop or a waiter wants it done.
void waitUntilIdle(Background& bg) {
    std::unique_lock lock(bg.idleMutex);
    for (;;) {
        if (bg.stop.load() || bg.hurry) return;
        const std::int64_t idle = steadyMs() - bg.lastAskedMs.load();
        if (idle >= kColumnSweepIdleMs) return;
        bg.wake.wait_for(lock, std::chrono::milliseconds(kColumnSweepIdleMs - idle));
    }
}

// Checks the blocks the searches have not checked yet: at idle, on this thread at a lower
// priority (it ends with the work), stepping aside whenever a search asks for the columns.
void sweepAtIdle(Background& bg, const ColumnSet& set) {
    waitUntilIdle(bg);
    bool lowered = false;
    set.checkAllBlocks(bg.stop, [&] {
        {
            std::lock_guard lock(bg.idleMutex);
            if (bg.hurry) return;
        }
        if (!lowered) {
            // Only this thread (a thread's id names it alone to setpriority on Linux).
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
            lowered = true;
        }
        if (steadyMs() - bg.lastAskedMs.load() < kColumnSweepIdleMs) waitUntilIdle(bg);
    });
}

// What the background work reads and writes besides its own state: the open database, the
// searches' progress (to know whether a search wrote the status line) and the status line.
struct WorkInputs {
    DatabaseState& db;
    const SearchProgress& searches;
    platform::WindowFields& status;
};

// Makes a set of the open database into `dir`/user and installs it; the status line shows
// the progress while no search has written it since.
void makeSet(Background& bg, const WorkInputs& in, const std::string& dir,
             const RecordLocator* locators, std::size_t n, const ColumnSource& source) {
    DatabaseState& db = in.db;
    const int searchWrites = in.searches.writes();
    const std::string head = platform::toGbk("正在准备快速检索: ");
    auto ours = [&] { return in.searches.writes() == searchWrites; };
    std::string error;
    const int threads =
        static_cast<int>(std::max(1u, std::min(4u, std::thread::hardware_concurrency() / 2)));
    const std::vector<std::uint8_t> groups = regionGroupsOf(dir, locators, n);
    const int rc = writeColumnFiles(
        dir + "/user", locators, n, source,
        [&db](const RecordLocator& loc, unsigned char* rec) {
            return db.readRecordBytes(loc, 0, kRecordSize, rec, false) > 0;
        },
        threads,
        [&](int percent) {
            if (ours())
                in.status.setText(platform::Field::statusLine,
                                  head + std::to_string(percent) + "%");
        },
        &bg.stop, error, &groups);
    if (ours()) in.status.setText(platform::Field::statusLine, platform::settings().makerSite);
    // A data file that changed while its records were read leaves the set unused: it names
    // the files as they were before.
    if (rc != 0 || bg.stop.load() || sourceOf(dir, db.description(), locators, n) != source) return;
    auto set = std::make_shared<ColumnSet>();
    if (set->open(dir + "/user", source, locators)) install(bg, std::move(set));
}

// The set to install from `dir`'s config/ or user/, or null; `complete` tells whether it has
// its signatures. When a block of it later fails its checksum, a new set is made (unless the
// column files it was found for are gone by then).
std::shared_ptr<ColumnSet> findSet(const std::shared_ptr<Background>& bg, const WorkInputs& in,
                                   const std::string& dir, const ColumnSource& source,
                                   const RecordLocator* locators, const ColumnSet::Places& places,
                                   std::size_t buildFrom, bool& complete) {
    std::shared_ptr<ColumnSet> unsignedSet;
    complete = false;
    const std::weak_ptr<Background> owner = bg;
    // user/ first: a set there was made because the one in config/ did not fit or was damaged.
    for (const char* sub : {"/user", "/config"}) {
        auto set = std::make_shared<ColumnSet>();
        if (!set->open(dir + sub, source, places)) continue;
        if (source.recordCount >= buildFrom)
            set->setDamageHandler([owner, in, dir, locators, source] {
                const std::shared_ptr<Background> alive = owner.lock();
                if (!alive) return;
                Background& b = *alive;
                startBackground(b, [&b, in, dir, locators, source] {
                    makeSet(b, in, dir, locators, source.recordCount, source);
                });
            });
        if (set->signatures(0) != nullptr) {
            complete = true;
            return set;
        }
        if (!unsignedSet) unsignedSet = std::move(set);
    }
    return unsignedSet;
}

// Runs `work` on the background thread unless it is busy (then it makes a set itself when it
// finds its own set damaged).
void startBackground(Background& bg, std::function<void()> work) {
    if (bg.busy.load()) return;  // never waits for the lock the thread's joiner may hold
    std::lock_guard lock(bg.mutex);
    if (bg.busy.load() || bg.stop.load()) return;
    if (bg.thread.joinable()) bg.thread.join();  // finished: busy is false
    bg.busy.store(true);
    try {
        bg.thread = std::thread([work = std::move(work), &bg] {
            work();
            bg.busy.store(false);
        });
    } catch (const std::system_error&) {
        bg.busy.store(false);  // no thread: the damaged set serves on, its bad blocks read
    }
}

void wakeBackground(Background& bg, bool hurry) {
    {
        std::lock_guard lock(bg.idleMutex);
        if (hurry) bg.hurry = true;
    }
    bg.wake.notify_all();
}

}  // namespace

ColumnFiles::ColumnFiles() : bg_(std::make_shared<Background>()) {}

ColumnFiles::~ColumnFiles() { stop(); }

std::shared_ptr<const ColumnSet> ColumnFiles::current() const {
    Background& bg = *bg_;
    bg.lastAskedMs.store(steadyMs());  // the check of the blocks steps aside
    std::unique_lock lock(bg.setMutex);
    bg.looked.wait(lock, [&] { return !bg.looking; });
    return bg.installed;
}

void ColumnFiles::installForTest(std::shared_ptr<const ColumnSet> set) {
    install(*bg_, std::move(set));
}

void ColumnFiles::start(DatabaseState& db, const SearchProgress& searches,
                        const std::string& databaseFolder, platform::WindowFields& status,
                        std::size_t buildFrom, std::function<void()> before) {
    stop();
    Background& bg = *bg_;
    install(bg, nullptr);
    if (db.openStatus() != 1) return;
    {
        std::lock_guard lock(bg.setMutex);
        bg.looking = true;
    }
    const std::string dir = databaseFolder;
    const RecordLocator* locators = db.wholeDatabaseLocators();
    const auto n = static_cast<std::size_t>(std::max(0, db.wholeDatabaseCount()));
    const WorkInputs in{db, searches, status};
    std::lock_guard lock(bg.mutex);
    if (bg.thread.joinable()) bg.thread.join();  // a set made for the set just put away
    {
        std::lock_guard idle(bg.idleMutex);
        bg.hurry = false;
    }
    bg.lastAskedMs.store(steadyMs());  // the start counts as use: idle is counted from here
    bg.stop.store(false);
    bg.busy.store(true);
    auto work = [dir, locators, n, buildFrom, in, owner = bg_, before = std::move(before)] {
        Background& b = *owner;
        if (before) before();
        // The locators' checksum is taken by the database on a thread of its own since its
        // locator file was read; the records' places are worked out meanwhile.
        const ColumnSet::Places places = ColumnSet::placesOf(locators, n);
        const ColumnSource source =
            sourceWithChecksum(dir, in.db.description(), n, in.db.wholeDatabaseChecksum());
        bool complete = false;
        std::shared_ptr<const ColumnSet> set =
            findSet(owner, in, dir, source, locators, places, buildFrom, complete);
        install(b, set);
        finishLooking(b);
        // A set without signatures is replaced at once: its blocks are left to the searches.
        if (set && complete) sweepAtIdle(b, *set);
        // Columns without record signatures (made before there were any), or with a damaged
        // block, serve the searches while a complete set is made in user/.
        if ((!complete || (set && set->damaged())) && n >= buildFrom && !b.stop.load())
            makeSet(b, in, dir, locators, n, source);
        b.busy.store(false);
    };
    try {
        bg.thread = std::thread(work);
    } catch (const std::system_error&) {
        {
            std::lock_guard idle(bg.idleMutex);
            bg.hurry = true;  // nothing to wait for idle on: the blocks are checked now
        }
        work();  // no thread to be had: the set is looked for here, at once
    }
}

void ColumnFiles::wait() {
    Background& bg = *bg_;
    wakeBackground(bg, true);
    std::lock_guard lock(bg.mutex);
    if (bg.thread.joinable()) bg.thread.join();
}

void ColumnFiles::stop() {
    bg_->stop.store(true);
    wakeBackground(*bg_, false);
    wait();
}

}  // namespace zorvik
