#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "builder/index_job_runner.h"
#include "db/database_files.h"
#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/settings.h"
#include "search/column_files.h"

namespace zorvik {

int writeColumnFilesFromPlainFiles(const std::vector<std::string>& dataFiles,
                                   const std::string& configDir,
                                   const std::vector<RecordLocator>& locators) {
    std::vector<int> fds;
    // The set names the plain files it was read from: the scrambled data files made from
    // them later are other files, so the program makes its own set from those once.
    ColumnSource id;
    id.recordCount = static_cast<std::uint32_t>(locators.size());
    id.locatorChecksum = locatorChecksum(locators.data(), locators.size());
    id.files.push_back(FileStamp{});
    for (const std::string& f : dataFiles) {
        id.files.push_back(stampOf(f));
        fds.push_back(platform::openRegularFile(f, O_RDONLY));
    }
    const unsigned char key = platform::settings().fileKey;
    std::string error;
    const int rc = writeColumnFiles(
        configDir, locators.data(), locators.size(), id,
        [&](const RecordLocator& loc, unsigned char* rec) {
            if (loc.fileNo < 0 || static_cast<std::size_t>(loc.fileNo) >= fds.size() ||
                fds[loc.fileNo] < 0)
                return false;
            ssize_t got;
            do {
                got = ::pread(fds[loc.fileNo], rec, kRecordSize, loc.fileOffset);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) return false;
            xorBytes(rec, static_cast<std::size_t>(got),
                     key);  // as the scrambling job will store them
            return true;
        },
        1, nullptr, nullptr, error);
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    return rc;
}

}  // namespace zorvik
