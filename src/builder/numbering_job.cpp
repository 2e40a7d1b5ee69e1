#include "builder/numbering_job.h"

#include <cstring>

#include "db/company_record.h"
#include "db/scrambled_file_io.h"
#include "platform/ui_port.h"

namespace zorvik {

int runNumberingJob(const std::vector<std::string>& files, std::uint32_t base) {
    JobProgress& progress = builderProgress();
    std::uint32_t next = base;
    for (std::size_t k = 0; k < files.size(); ++k) {
        std::int64_t size = 0;
        HeapBytes image = readWholeFile(files[k], size, false);
        if (!image) {
            platform::messages().showMessage("GetFileData fail.");
            return -1;
        }
        progress.files = static_cast<std::int32_t>(k);
        const std::int64_t count = size / kRecordSize;
        for (std::int64_t j = 0; j < count; ++j) {
            unsigned char* rec = image.get() + j * kRecordSize;
            const std::int32_t flag = 1;
            const auto offset = static_cast<std::uint32_t>(j * kRecordSize);
            std::memcpy(rec + offsetof(CompanyRecord, recordFlag), &flag, 4);
            std::memcpy(rec + offsetof(CompanyRecord, fileOffset), &offset, 4);
            std::memcpy(rec + offsetof(CompanyRecord, recordNo), &next, 4);
            ++next;
            progress.records = static_cast<std::int32_t>(j);
        }
        writeWholeFile(files[k], image.get(), size, false);
    }
    platform::messages().showMessage("done");
    return 0;
}

}  // namespace zorvik
