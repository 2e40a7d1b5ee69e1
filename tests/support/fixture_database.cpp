/*
 * Turns records in memory into a database folder by running the builder's jobs over real files.
 * The jobs write their results to disk, so the numbered records are read back from there, and each
 * file is overwritten in scrambled form only after that. The list returned is therefore what the
 * files hold, not what the caller passed in.
 */
#include "support/fixture_database.h"

#include <cstring>
#include <filesystem>

#include "builder/index_image_job.h"
#include "builder/numbering_job.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "support/temp_dir.h"

namespace zorvik::testing {

CompanyRecord makeRecord(const std::string& companyNameUtf8, const std::string& addressUtf8) {
    CompanyRecord r;
    // Every field not set below stays zero, and so does any padding, since the raw bytes of the
    // record go to disk.
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    setField(r.companyName, platform::toGbk(companyNameUtf8));
    setField(r.address, platform::toGbk(addressUtf8));
    return r;
}

std::vector<CompanyRecord> writeFixtureDatabase(
    const std::vector<std::vector<CompanyRecord>>& files, const std::string& root, unsigned base) {
    std::filesystem::create_directories(root + "/data");
    std::filesystem::create_directories(root + "/config");
    std::filesystem::create_directories(root + "/user");
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string path = root + "/data/part" + std::to_string(k) + ".dat";
        std::string bytes(reinterpret_cast<const char*>(files[k].data()),
                          files[k].size() * sizeof(CompanyRecord));
        writePlainFile(path, bytes);
        paths.push_back(path);
    }
    JobProgress progress;  // the jobs' counters; nothing here reads them
    // Must run while the files are still plain; `files` itself keeps the unnumbered records.
    runNumberingJob(paths, platform::messages(), progress, base);
    runIndexImageJob(paths, root + "/config", platform::messages(), progress);
    std::vector<CompanyRecord> numbered;
    for (const std::string& path : paths) {
        std::string bytes = readPlainFile(path);
        // A tail shorter than one record is left out of the result but is still scrambled with its
        // file.
        for (std::size_t off = 0; off + sizeof(CompanyRecord) <= bytes.size();
             off += sizeof(CompanyRecord)) {
            CompanyRecord r;
            std::memcpy(static_cast<void*>(&r), bytes.data() + off, sizeof r);
            numbered.push_back(r);
        }
        writeWholeScrambled(path, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    platform::recordingMessages().clear();  // the jobs' "done" messages are not the test's
    return numbered;
}

std::vector<CompanyRecord> writeNumberedDatabase(int total, int fileCount,
                                                 const std::string& root) {
    std::vector<std::vector<CompanyRecord>> files(static_cast<std::size_t>(fileCount));
    // Records are dealt out in turn, but the result is grouped by file: 5 records over 2 files
    // come back as 0, 2, 4, 1, 3.
    for (int i = 0; i < total; ++i)
        files[static_cast<std::size_t>(i % fileCount)].push_back(
            makeRecord("公司" + std::to_string(i)));
    return writeFixtureDatabase(files, root);
}

}  // namespace zorvik::testing
