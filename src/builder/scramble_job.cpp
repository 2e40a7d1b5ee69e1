/*
 * Replaces each file with a scrambled copy: chunks are scrambled in memory and written to a
 * temporary file, which takes the original's name only after everything has succeeded.
 * scrambleOneFile does the work and reports an Outcome, which runScrambleJob turns into a message.
 * The first failure ends the job.
 */
#include "builder/scramble_job.h"

#include <unistd.h>

#include "builder/file_chunks.h"
#include "builder/job_progress.h"
#include "db/company_record.h"
#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/settings.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

// 8 MiB, which is not a multiple of the record size, so a record may straddle two chunks.
constexpr std::int64_t kScrambleChunk = 8 << 20;

enum class Outcome { ok, readFailed, writeFailed };

Outcome scrambleOneFile(const std::string& path, JobProgress& progress) {
    const std::string tmp = path + ".scrambling";
    int out = -1;  // opened with the first chunk, so an unreadable file leaves nothing behind
    bool writeOk = true;
    // The unit is 1 byte and not a record, so trailing bytes past the last whole record are
    // scrambled too.
    const int read = forEachFileChunk(
        path, 1, kScrambleChunk, [&](unsigned char* bytes, std::int64_t n, std::int64_t offset) {
            if (out < 0) out = platform::envOpenForWrite(tmp, false);
            scrambleBytes(bytes, static_cast<std::size_t>(n));
            if (out < 0 || !platform::envWriteAll(out, bytes, static_cast<std::size_t>(n))) {
                writeOk = false;
                return false;
            }
            // Counts records completed since the start of the file: the first full chunk of
            // 8388608 bytes holds 1358 whole ones, giving index 1357. Until one is complete, the 0
            // set by the job stays.
            const std::int64_t records = (offset + n) / kRecordSize;
            if (records > 0) progress.records = static_cast<std::int32_t>(records - 1);
            return true;
        });
    if (out >= 0) {
        writeOk = writeOk && platform::envFlush(out) && platform::envSync(out);
        // The close stands before the && so that it runs even after an earlier failure; otherwise
        // the descriptor would leak.
        writeOk = platform::envClose(out) && writeOk;
    }
    // A write failure is judged first, because the callback stops the walk by returning false and
    // read alone would not tell the two apart.
    Outcome outcome = !writeOk    ? Outcome::writeFailed
                      : read != 0 ? Outcome::readFailed
                                  : Outcome::ok;
    if (outcome == Outcome::ok && !platform::envRename(tmp, path)) outcome = Outcome::writeFailed;
    // The temporary file is removed only if this call opened it.
    if (outcome != Outcome::ok && out >= 0) ::unlink(tmp.c_str());
    return outcome;
}

}  // namespace

// Only the bytes, their length and the key go in, with no file offset, so callers cannot tell it
// where in a file a chunk lies.
void scrambleBytes(unsigned char* bytes, std::size_t length) {
    xorBytes(bytes, length, platform::settings().fileKey);
}

int runScrambleJob(const std::vector<std::string>& files, platform::MessageSink& ui,
                   JobProgress& progress) {
    for (std::size_t k = 0; k < files.size(); ++k) {
        progress.files = static_cast<std::int32_t>(k);
        progress.records = 0;
        switch (scrambleOneFile(files[k], progress)) {
            case Outcome::ok:
                break;
            case Outcome::readFailed:
                ui.showMessage("Do_GetFileData pViewDozudEVRecord fail.");
                return -1;
            case Outcome::writeFailed:
                ui.showMessage("WriteFile fail.");
                return -1;
        }
    }
    ui.showMessage("DONE");
    return 0;
}

}  // namespace zorvik
