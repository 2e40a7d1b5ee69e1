/*
 * Works out an identity for a database from its file sizes, a hash of its locators and a hash of
 * blocks sampled from its data files. readDatabaseIdentity does the whole job from disk: it parses
 * both config files, calls identityOf and then adds the sample. identityOf works on parsed data
 * and does not set contentSample, so a caller that wants it must call sampleDataFiles too. The
 * sample is one chained hash, each step starting from the last result, so the order of files and
 * blocks is part of it.
 */
#include "db/database_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "db/database_files.h"
#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/fnv1a.h"

namespace zorvik {
namespace {

// Every piece of the sample goes into one FNV-1a hash: the file's size, then each block's
// position and bytes.
std::uint64_t mixWord(std::uint64_t h, std::uint64_t w) {
    char bytes[8];
    std::memcpy(bytes, &w, 8);
    return platform::fnv1a64(std::string_view(bytes, 8), h);
}

// Mixes the sampled blocks of one data file into `h`.
std::uint64_t sampleFile(std::uint64_t h, const std::string& path) {
    const std::int64_t size = getFileSize(path);
    // A negative size is mixed in as 0, and the file then adds nothing more, just like an empty
    // one.
    h = mixWord(h, static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)));
    if (size <= 0) return h;
    const int fd = platform::openRegularFile(path, O_RDONLY);
    if (fd < 0) return mixWord(h, 1);  // unreadable: differs from any readable file
    std::vector<char> block(kSampleBlockSize);
    const std::int64_t last = std::max<std::int64_t>(size - kSampleBlockSize, 0);
    for (int b = 0; b < kSampleBlocksPerFile; ++b) {
        // Spreads the blocks evenly from the start of the file to its last full block. With five
        // blocks and last = 1000 they would start at 0, 250, 500, 750 and 1000. Multiplying before
        // dividing makes the final one land exactly on last; the divisor needs at least two blocks
        // per file.
        const std::int64_t at = last * b / (kSampleBlocksPerFile - 1);
        ssize_t got;
        do {
            got = ::pread(fd, block.data(), block.size(), at);
        } while (got < 0 && errno == EINTR);
        // A failed read counts as an empty block, but its position is still mixed in.
        if (got < 0) got = 0;
        h = platform::fnv1a64(std::string_view(block.data(), static_cast<std::size_t>(got)),
                              mixWord(h, static_cast<std::uint64_t>(at)));
        if (last == 0) break;  // one block holds the whole file
    }
    ::close(fd);
    return h;
}

}  // namespace

DatabaseIdentity identityOf(const std::string& databaseDir, const DatabaseDescription& description,
                            const RecordLocator* locators, std::size_t n) {
    DatabaseIdentity id;
    id.recordCount = static_cast<std::uint32_t>(n);
    id.name = description.name;
    const std::int64_t locatorSize = getFileSize(databaseDir + kLocatorFileTail);
    id.locatorFileSize = locatorSize > 0 ? static_cast<std::uint64_t>(locatorSize) : 0;
    // The hash covers all 12 bytes of each locator, liveFlag included, so an array changed in
    // memory gives another checksum than the one stored on disk.
    id.locatorChecksum = platform::fnv1a64(
        std::string_view(reinterpret_cast<const char*>(locators), n * sizeof(RecordLocator)));
    // The loop may run to the stored count because isPlainFileName turns down numbers past the
    // slots in the image; a negative count runs it not at all.
    for (int k = 0; k < description.fileCount; ++k) {
        if (!description.isPlainFileName(k)) continue;
        const std::int64_t s = getFileSize(databaseDir + kDataFolderTail + description.fileName(k));
        if (s > 0) id.dataBytes += static_cast<std::uint64_t>(s);
    }
    return id;
}

std::uint64_t sampleDataFiles(const std::string& databaseDir,
                              const DatabaseDescription& description) {
    std::uint64_t h = platform::kFnv1a64Offset;
    for (int k = 0; k < description.slotCount(); ++k) {
        if (!description.isPlainFileName(k)) {
            // A skipped slot still mixes in a word, so the hash depends on which slot each file
            // stands in.
            h = mixWord(h, 0);
            continue;
        }
        h = sampleFile(h, databaseDir + kDataFolderTail + description.fileName(k));
    }
    return h == 0 ? 1 : h;  // 0 means "not taken"
}

std::optional<DatabaseIdentity> readDatabaseIdentity(const std::string& databaseDir) {
    // The tails begin with a slash, so an empty folder name would otherwise lead to /config at the
    // root of the file system.
    const std::string base = databaseDir.empty() ? std::string(".") : databaseDir;
    DatabaseDescription description;
    LocatorFile locatorFile;
    std::int64_t size = 0;
    HeapBytes d = readWholeScrambled(base + kDescriptionTail, size);
    // parse takes the buffer over, so description must live as long as its names are used. size is
    // free again for the second file afterwards.
    if (!d || !description.parse(std::move(d), size)) return std::nullopt;
    HeapBytes l = readWholeScrambled(base + kLocatorFileTail, size);
    if (!l || !locatorFile.parse(std::move(l), size)) return std::nullopt;
    // A successful parse has already ruled out a negative count and one that reaches past the
    // image, so n locators can be read.
    const auto n = static_cast<std::size_t>(std::max(0, locatorFile.count));
    DatabaseIdentity id = identityOf(base, description, locatorFile.locators(), n);
    id.contentSample = sampleDataFiles(base, description);
    return id;
}

std::string contentIdentityText(const DatabaseIdentity& id) {
    // The longest text is 115 characters, with 10 digits for the record count, 20 for each size
    // and 16 for each hash, so it fits with its NUL. The database's name is not part of it.
    char text[160];
    std::snprintf(text, sizeof text,
                  "records=%" PRIu32 " locators=%" PRIu64 ":%016" PRIx64 " data=%" PRIu64
                  " sample=%016" PRIx64,
                  id.recordCount, id.locatorFileSize, id.locatorChecksum, id.dataBytes,
                  id.contentSample);
    return text;
}

}  // namespace zorvik
