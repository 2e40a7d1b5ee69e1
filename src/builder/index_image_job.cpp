/*
 * Goes over the list twice: first to add up the record counts and reserve memory, then to feed the
 * records to an IndexImageBuilder. Saving comes last, so a failure in sizing, reserving or reading
 * leaves the image files as they were.
 */
#include "builder/index_image_job.h"

#include "builder/file_chunks.h"
#include "builder/index_image_builder.h"
#include "builder/job_progress.h"
#include "db/company_record.h"
#include "db/scrambled_file_io.h"
#include "platform/ui_port.h"

namespace zorvik {

int runIndexImageJob(const std::vector<std::string>& files, const std::string& configDir,
                     platform::MessageSink& ui, JobProgress& progress) {
    std::int64_t total = 0;
    for (const std::string& f : files) {
        std::int64_t size = getFileSize(f);
        if (size == -1) {
            ui.showMessage("GetFileSize fail.");
            return -1;
        }
        // Divides per file because the chunk reader drops each file's incomplete tail: two files
        // of one and a half records count as 2, not 3.
        total += size / kRecordSize;
    }
    IndexImageBuilder images;
    if (!images.reserve(total, files.size())) {
        ui.showMessage("malloc pIndexBuffer fail.");
        return -1;
    }
    // Reads each file's records in bounded chunks, so a large file is never held whole.
    constexpr std::int64_t kChunkBytes = std::int64_t{4096} * kRecordSize;
    for (std::size_t k = 0; k < files.size(); ++k) {
        progress.files = static_cast<std::int32_t>(k);
        // Must run even for a file too short to hold a record, or later files would get the wrong
        // fileNo.
        images.beginFile(files[k]);
        const int read = forEachFileChunk(
            files[k], kRecordSize, kChunkBytes,
            [&](unsigned char* bytes, std::int64_t n, std::int64_t offset) {
                // The unit passed is kRecordSize, so n is a whole number of records and the last
                // step ends exactly at n.
                for (std::int64_t at = 0; at < n; at += kRecordSize) images.addRecord(bytes + at);
                // For a file of 5000 records the chunks hold 4096 and 904, and the counter shows
                // 4095, then 4999.
                progress.records = static_cast<std::int32_t>((offset + n) / kRecordSize - 1);
                return true;
            });
        // forEachFileChunk also returns -1 for an empty file, so one such file in the list fails
        // the job.
        if (read != 0) {
            ui.showMessage("GetFileData fail.");
            return -1;
        }
    }
    if (!images.save(configDir)) {
        ui.showMessage("WriteFile fail.");
        return -1;
    }
    ui.showMessage("done");
    return 0;
}

}  // namespace zorvik
