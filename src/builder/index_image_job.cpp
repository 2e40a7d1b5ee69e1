#include "builder/index_image_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "builder/job_progress.h"
#include "db/company_record.h"
#include "db/database_files.h"
#include "db/scrambled_file_io.h"
#include "platform/ui_port.h"

namespace zorvik {

int runIndexImageJob(const std::vector<std::string>& files, const std::string& configDir) {
    JobProgress& progress = builderProgress();
    platform::MessageSink& ui = platform::messages();
    std::int64_t total = 0;
    for (const std::string& f : files) {
        std::int64_t size = getFileSize(f);
        if (size == -1) {
            ui.showMessage("GetFileSize fail.");
            return -1;
        }
        total += size / kRecordSize;
    }
    std::vector<RecordLocator> locators;
    std::vector<std::string> names;
    try {
        locators.reserve(static_cast<std::size_t>(total));
        names.reserve(files.size());
    } catch (const std::bad_alloc&) {
        ui.showMessage("malloc pIndexBuffer fail.");
        return -1;
    }
    // Reads each file's record headers in bounded chunks, so a large file is never held whole.
    constexpr int kChunkRecords = 4096;
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunkRecords * kRecordSize]);
    if (!chunk) {
        ui.showMessage("malloc pIndexBuffer fail.");
        return -1;
    }
    for (std::size_t k = 0; k < files.size(); ++k) {
        int fd = ::open(files[k].c_str(), O_RDONLY | O_CLOEXEC);
        const std::int64_t size = getFileSize(files[k]);
        if (fd < 0 || size <= 0) {
            if (fd >= 0) ::close(fd);
            ui.showMessage("GetFileData fail.");
            return -1;
        }
        progress.files = static_cast<std::int32_t>(k);
        names.push_back(fileNameOf(files[k]));
        const std::int64_t count = size / kRecordSize;
        for (std::int64_t j = 0; j < count; j += kChunkRecords) {
            const std::int64_t n = std::min<std::int64_t>(kChunkRecords, count - j);
            const std::int64_t want = n * kRecordSize;
            std::int64_t got = 0;
            while (got < want) {
                ssize_t r = ::pread(fd, chunk.get() + got, static_cast<size_t>(want - got), j * kRecordSize + got);
                if (r <= 0) break;
                got += r;
            }
            if (got < want) {
                ::close(fd);
                ui.showMessage("GetFileData fail.");
                return -1;
            }
            for (std::int64_t i = 0; i < n; ++i) {
                const unsigned char* rec = chunk.get() + i * kRecordSize;
                RecordLocator loc{};
                std::int32_t flag;
                std::memcpy(&loc.recordNo, rec + offsetof(CompanyRecord, recordNo), 4);
                std::memcpy(&loc.fileOffset, rec + offsetof(CompanyRecord, fileOffset), 4);
                std::memcpy(&flag, rec + offsetof(CompanyRecord, recordFlag), 4);
                loc.fileNo = static_cast<std::int16_t>(k);
                loc.liveFlag = static_cast<std::int16_t>(flag & 0xFFFF);
                locators.push_back(loc);
            }
            progress.records = static_cast<std::int32_t>(j + n - 1);
        }
        ::close(fd);
    }
    const std::vector<unsigned char> desc =
        buildDescriptionImage(static_cast<std::uint32_t>(total), "88001", names);
    const std::vector<unsigned char> loc = buildLocatorImage(locators);
    std::string dir = configDir;
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    writeWholeScrambled(dir + "/10200.dcp", desc.data(), static_cast<std::int64_t>(desc.size()));
    writeWholeScrambled(dir + "/10200.cmn", loc.data(), static_cast<std::int64_t>(loc.size()));
    ui.showMessage("done");
    return 0;
}

}  // namespace zorvik
