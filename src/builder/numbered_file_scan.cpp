/*
 * Walks the listed files in order and, for every whole record, first enters it in the table and
 * then hands the same bytes to the visitor. The ordinal is the table's size just before the
 * insertion, so the number the visitor gets is the index of the locator that addRecord is about to
 * append. An unreadable file ends the scan at once, with the records taken so far still in the
 * table.
 */
#include "builder/numbered_file_scan.h"

#include "builder/file_chunks.h"
#include "builder/job_progress.h"
#include "db/company_record.h"
#include "db/scrambled_file_io.h"

namespace zorvik {

int scanNumberedFiles(const std::vector<std::string>& files, IndexImageBuilder& table,
                      JobProgress& progress,
                      const std::function<void(std::uint32_t, const unsigned char*)>& visit) {
    // Sums whole records per file: the clamp keeps a negative size from lowering the total, and
    // the integer division drops a partial last record.
    std::int64_t total = 0;
    for (const std::string& f : files)
        total += std::max<std::int64_t>(getFileSize(f), 0) / kRecordSize;
    table.reserve(total, files.size());  // a hint only; the table grows as needed
    constexpr std::int64_t kChunkBytes = std::int64_t{4096} * kRecordSize;
    for (std::size_t k = 0; k < files.size(); ++k) {
        progress.files = static_cast<std::int32_t>(k);
        table.beginFile(files[k]);
        const int read = forEachFileChunk(
            files[k], kRecordSize, kChunkBytes,
            [&](unsigned char* bytes, std::int64_t n, std::int64_t offset) {
                for (std::int64_t at = 0; at < n; at += kRecordSize) {
                    const auto ordinal = static_cast<std::uint32_t>(table.locators().size());
                    table.addRecord(bytes + at);
                    visit(ordinal, bytes + at);
                }
                // Index of the last record of the chunk just visited: after a full first chunk of
                // 4096 records it is 4095.
                progress.records = static_cast<std::int32_t>((offset + n) / kRecordSize - 1);
                return true;
            });
        if (read != 0) return -1;
    }
    return 0;
}

}  // namespace zorvik
