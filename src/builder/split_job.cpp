/*
 * Repacks raw records from any number of input files into output files of equal record count.
 * Records are copied one at a time into a single buffer, and flush writes that buffer out whenever
 * it is full and once more at the end for the remainder. The buffer carries over from file to
 * file, so chunk borders do not follow file borders.
 */
#include "builder/split_job.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "builder/job_progress.h"
#include "db/scrambled_file_io.h"
#include "platform/ui_port.h"

namespace zorvik {

// Pads to four digits but does not cut: 12 gives chunk_0012.raw and 10000 gives chunk_10000.raw.
std::string splitChunkPath(const std::string& outputFolder, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "chunk_%04d.raw", n);
    std::string folder = outputFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + name;
}

int runSplitJob(const std::vector<std::string>& files, const std::string& outputFolder,
                platform::MessageSink& ui, JobProgress& progress, int recordsPerChunk) {
    if (recordsPerChunk <= 0) recordsPerChunk = kSplitChunkRecords;
    // 87,200,000 bytes at the default size, hence the non-throwing allocation that lets the job
    // report the failure as a message.
    const std::size_t chunkBytes = static_cast<std::size_t>(recordsPerChunk) * kRawRecordSize;
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[chunkBytes]);
    if (!chunk) {
        ui.showMessage("malloc fail.");
        return -1;
    }
    std::memset(chunk.get(), 0, chunkBytes);
    int held = 0;
    int written = 0;
    // Writes the held records as the next chunk; false when the file could not be written.
    auto flush = [&]() {
        const std::string path = splitChunkPath(outputFolder, written);
        if (!writeWholeScrambled(path, chunk.get(),
                                 static_cast<std::int64_t>(held) * kRawRecordSize))
            return false;
        std::memset(chunk.get(), 0, chunkBytes);
        held = 0;
        progress.keywords = ++written;
        return true;
    };
    for (std::size_t k = 0; k < files.size(); ++k) {
        std::int64_t size = 0;
        // The whole input file stays in memory until the end of this pass, in addition to the
        // chunk buffer.
        HeapBytes data = readWholeScrambled(files[k], size);
        if (!data) {
            ui.showMessage("GetFileData fail.");
            return -1;
        }
        progress.files = static_cast<std::int32_t>(k);
        const std::int64_t count = size / kRawRecordSize;
        // With 4 records per chunk and two files of 3 records each, the first chunk takes 3 from
        // the first file and 1 from the second, and the last chunk holds 2.
        for (std::int64_t j = 0; j < count; ++j) {
            std::memcpy(chunk.get() + static_cast<std::size_t>(held) * kRawRecordSize,
                        data.get() + j * kRawRecordSize, kRawRecordSize);
            progress.records = static_cast<std::int32_t>(j);
            // flush sets held back to 0, so the copy above never runs past the buffer's end.
            if (++held == recordsPerChunk && !flush()) {
                ui.showMessage("WriteFile fail.");
                return -1;
            }
        }
    }
    // Skipped when the records filled the last chunk exactly, so no empty file is written; without
    // any records the job still ends with "done".
    if (held > 0 && !flush()) {
        ui.showMessage("WriteFile fail.");
        return -1;
    }
    ui.showMessage("done");
    return 0;
}

}  // namespace zorvik
