#include "builder/numbering_job.h"

#include <cstring>

#include "db/company_record.h"
#include "db/scrambled_file_io.h"
#include "platform/ui_port.h"

namespace zorvik {

void numberRecord(unsigned char* record, std::uint32_t fileOffset, std::uint32_t recordNo) {
    const std::int32_t flag = 1;
    std::memcpy(record + offsetof(CompanyRecord, recordFlag), &flag, 4);
    std::memcpy(record + offsetof(CompanyRecord, fileOffset), &fileOffset, 4);
    std::memcpy(record + offsetof(CompanyRecord, recordNo), &recordNo, 4);
}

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
            numberRecord(image.get() + j * kRecordSize, static_cast<std::uint32_t>(j * kRecordSize), next);
            ++next;
            progress.records = static_cast<std::int32_t>(j);
        }
        writeWholeFile(files[k], image.get(), size, false);
    }
    platform::messages().showMessage("done");
    return 0;
}

}  // namespace zorvik
