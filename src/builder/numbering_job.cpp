/*
 * Stamps a flag, a byte offset and a running number into each record and writes every chunk back
 * to the place it was read from. Reading goes through forEachFileChunk while writing uses a second
 * descriptor on the same file, opened when the first chunk arrives. The number runs on across
 * files, whereas the offset restarts with each file.
 */
#include "builder/numbering_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "builder/file_chunks.h"
#include "db/company_record.h"
#include "platform/file_env.h"
#include "platform/ui_port.h"

namespace zorvik {

// Uses memcpy because a byte pointer into a chunk carries no alignment promise for 32-bit stores.
void numberRecord(unsigned char* record, std::uint32_t fileOffset, std::uint32_t recordNo) {
    const std::int32_t flag = 1;
    std::memcpy(record + offsetof(CompanyRecord, recordFlag), &flag, 4);
    std::memcpy(record + offsetof(CompanyRecord, fileOffset), &fileOffset, 4);
    std::memcpy(record + offsetof(CompanyRecord, recordNo), &recordNo, 4);
}

int runNumberingJob(const std::vector<std::string>& files, platform::MessageSink& ui,
                    JobProgress& progress, std::uint32_t base) {
    std::uint32_t next = base;
    // Each file is rewritten in place, chunk by chunk, so no file is held whole and a
    // failed write never truncates one.
    constexpr std::int64_t kChunkBytes = std::int64_t{4096} * kRecordSize;
    for (std::size_t k = 0; k < files.size(); ++k) {
        progress.files = static_cast<std::int32_t>(k);
        int out = -1;
        bool writeOk = true;
        const int read = forEachFileChunk(
            files[k], kRecordSize, kChunkBytes,
            [&](unsigned char* bytes, std::int64_t n, std::int64_t offset) {
                // Opened without truncation, since the rest of the file is still to be read. If
                // opening fails, out stays negative, the write test below turns false and the walk
                // stops.
                if (out < 0) out = platform::openRegularFile(files[k], O_WRONLY);
                // The second record of a file gets offset 6176, the third 12352, while next simply
                // goes on counting from the file before.
                for (std::int64_t at = 0; at < n; at += kRecordSize)
                    numberRecord(bytes + at, static_cast<std::uint32_t>(offset + at), next++);
                // The write descriptor has its own position, so it is set to the chunk's offset
                // before each write.
                writeOk = out >= 0 && ::lseek(out, offset, SEEK_SET) == offset &&
                          platform::envWriteAll(out, bytes, static_cast<std::size_t>(n));
                progress.records = static_cast<std::int32_t>((offset + n) / kRecordSize - 1);
                return writeOk;
            });
        // A failed close counts as a failed write. The write result is tested before read, so a
        // write failure is reported as such whatever read holds.
        if (out >= 0 && !platform::envClose(out)) writeOk = false;
        if (!writeOk) {
            ui.showMessage("WriteFile fail.");
            return -1;
        }
        if (read != 0) {
            ui.showMessage("GetFileData fail.");
            return -1;
        }
    }
    ui.showMessage("done");
    return 0;
}

}  // namespace zorvik
