/*
 * Keeps the team changes waiting to be sent in a file, one checksummed text line each. A change is
 * encoded, appended and synced; reading decodes the lines in file order and counts the damaged
 * ones instead of failing. After sending what readAll gave, clearIfOnly removes the file if
 * nothing was added since. The public methods that touch the file hold lock_ throughout, and
 * readLocked relies on its caller for that.
 */
#include "team/change_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/file_env.h"
#include "platform/fnv1a.h"
#include "platform/gbk.h"
#include "team/pg_connection.h"

namespace zorvik::team {
namespace {

constexpr const char* kVersionTag = "zq1";

// Compares with the same changeKindName that the encoder writes, so the two directions cannot
// drift apart. A kind missing from this list is written but read back as damaged.
bool kindFromName(const std::string& s, ChangeKind& k) {
    for (ChangeKind c : {ChangeKind::addCategory, ChangeKind::deleteCategory, ChangeKind::file,
                         ChangeKind::remove, ChangeKind::note, ChangeKind::callback})
        if (s == changeKindName(c)) {
            k = c;
            return true;
        }
    return false;
}

// Bytes as hex, "." for none (so no field is ever empty).
std::string field(const std::string& bytes) { return bytes.empty() ? "." : toHex(bytes); }
// Undoes field(). "." is no hex digit, so it cannot be mistaken for data; bad hex leaves `out` as
// it was.
bool unfield(const std::string& f, std::string& out) {
    if (f == ".") {
        out.clear();
        return true;
    }
    auto v = fromHex(f);
    if (!v) return false;
    out = std::move(*v);
    return true;
}

bool parseNumber(const std::string& s, long long& out) {
    if (s.empty()) return false;
    // strtoll sets errno on overflow but never clears it, so an old value would look like a
    // failure.
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(s.c_str(), &end, 10);
    // The whole text must be used up: "12x" stops at the x and is refused.
    return errno == 0 && end != nullptr && *end == '\0';
}

}  // namespace

// Writes ten space-separated fields and a checksum over them. Category and note go in as hex, so
// their spaces and newlines cannot split the line. `id` and `changedAt` go in raw: they must hold
// no whitespace, and `id` must have 36 characters, or the line will not decode. A locator with
// record 7, offset 4096, file 2 and flag 1 becomes "7:4096:2:1".
std::string encodeChangeLine(const TeamChange& c) {
    std::string locs;
    for (const RecordLocator& l : c.locators) {
        if (!locs.empty()) locs += ',';
        locs += std::to_string(l.recordNo) + ':' + std::to_string(l.fileOffset) + ':' +
                std::to_string(l.fileNo) + ':' + std::to_string(l.liveFlag);
    }
    if (locs.empty()) locs = ".";
    std::string line = std::string(kVersionTag) + ' ' + c.id + ' ' + changeKindName(c.kind) + ' ' +
                       field(c.category) + ' ' + std::to_string(c.recordNo) + ' ' +
                       std::to_string(c.status) + ' ' + std::to_string(c.base) + ' ' +
                       (c.changedAt.empty() ? "." : c.changedAt) + ' ' + field(c.note) + ' ' + locs;
    char sum[16];
    std::snprintf(sum, sizeof sum, " %08x", platform::fnv1a32(line));
    return line + sum;
}

// Checks the checksum before looking at any field, and fills `out` only when the whole line is
// sound.
bool decodeChangeLine(const std::string& line, TeamChange& out) {
    const std::size_t lastSpace = line.rfind(' ');
    // The space and its eight hex digits make exactly 9 characters.
    if (lastSpace == std::string::npos || line.size() - lastSpace != 9) return false;
    const std::string body = line.substr(0, lastSpace);
    char sum[16];
    std::snprintf(sum, sizeof sum, "%08x", platform::fnv1a32(body));
    if (line.compare(lastSpace + 1, 8, sum) != 0) return false;

    std::istringstream in(body);
    std::string tag, id, kind, category, recordNo, status, base, changedAt, note, locs;
    if (!(in >> tag >> id >> kind >> category >> recordNo >> status >> base >> changedAt >> note >>
          locs))
        return false;
    std::string rest;
    // An eleventh field is refused, as is an id of another length.
    if (in >> rest || tag != kVersionTag || id.size() != 36) return false;
    TeamChange c;
    c.id = id;
    long long n = 0;
    if (!kindFromName(kind, c.kind) || !unfield(category, c.category) || !unfield(note, c.note))
        return false;
    // Keeps the cast below from wrapping a number that does not fit in 32 bits.
    if (!parseNumber(recordNo, n) || n < 0 || n > 0xffffffffLL) return false;
    c.recordNo = static_cast<std::uint32_t>(n);
    if (!parseNumber(status, n)) return false;
    c.status = static_cast<int>(n);
    if (!parseNumber(base, c.base)) return false;
    c.changedAt = changedAt == "." ? "" : changedAt;
    if (locs != ".") {
        std::istringstream ls(locs);
        std::string one;
        while (std::getline(ls, one, ',')) {
            unsigned long long r, o;
            int f, l;
            char tail;
            // The extra %c catches trailing text: "7:4096:2:1x" converts five items instead of
            // four and is refused.
            if (std::sscanf(one.c_str(), "%llu:%llu:%d:%d%c", &r, &o, &f, &l, &tail) != 4)
                return false;
            c.locators.push_back(
                RecordLocator{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(o),
                              static_cast<std::int16_t>(f), static_cast<std::int16_t>(l)});
        }
    }
    out = std::move(c);
    return true;
}

namespace {

// Splits `content` into its lines; a last line without its newline counts as damaged.
std::vector<TeamChange> decodeAll(const std::string& content, std::size_t* damaged) {
    std::vector<TeamChange> changes;
    std::size_t bad = 0, start = 0;
    // With "A\nB", A is decoded; B has no newline, so it counts as damaged without being tried,
    // and start moves to 4, past the end. Blank lines are skipped uncounted.
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const bool cut = end == std::string::npos;
        if (cut) end = content.size();
        TeamChange c;
        if (!cut && decodeChangeLine(content.substr(start, end - start), c))
            changes.push_back(std::move(c));
        else if (end > start || cut)
            ++bad;
        start = end + 1;
    }
    if (damaged != nullptr) *damaged = bad;
    return changes;
}

}  // namespace

// Returns true only after the line is written and synced. On failure errno tells the reason, and
// part of the line may remain in the file, which the next append ends with a newline.
bool ChangeQueue::append(const TeamChange& change) {
    const std::lock_guard<std::mutex> hold(lock_);
    const std::string line = encodeChangeLine(change) + '\n';
    // Opened for reading too, since the last byte is looked at; O_APPEND puts each write at the
    // end.
    const int fd = platform::openRegularFile(path_, O_RDWR | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return false;
    bool ok = true;
    // A last line cut short by a crash is ended first, so it cannot swallow this one.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1) ok = false;
    if (ok && last != '\n') ok = platform::envWriteAll(fd, "\n", 1);
    if (ok) ok = platform::envWriteAll(fd, line.data(), line.size());
    if (ok) ok = platform::envSync(fd);
    // close may change errno, which the caller needs for its message.
    const int error = errno;
    ::close(fd);
    if (!ok) errno = error;
    return ok;
}

// REQUIRES: lock_ held. A file that cannot be read gives no changes and no damage, just like an
// absent one; setAsideDamaged is the method that reports it.
std::vector<TeamChange> ChangeQueue::readLocked(std::size_t* damaged) const {
    std::string content;
    if (!platform::readRegularFile(path_, content)) {
        if (damaged != nullptr) *damaged = 0;
        return {};
    }
    return decodeAll(content, damaged);
}

std::vector<TeamChange> ChangeQueue::readAll(std::size_t* damaged) const {
    const std::lock_guard<std::mutex> hold(lock_);
    return readLocked(damaged);
}

// True also when the file exists but no line in it decodes.
bool ChangeQueue::empty() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return ::access(path_.c_str(), F_OK) != 0 || readLocked(nullptr).empty();
}

// A file already gone counts as cleared.
bool ChangeQueue::clear() {
    const std::lock_guard<std::mutex> hold(lock_);
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

// Removes the queue only if it still holds exactly the `sent` changes. If 3 were sent and a fourth
// was appended meanwhile, the count is 4 and the file stays. Damaged lines keep it too, so they
// are not lost unreported.
bool ChangeQueue::clearIfOnly(std::size_t sent) {
    const std::lock_guard<std::mutex> hold(lock_);
    std::size_t damaged = 0;
    if (readLocked(&damaged).size() != sent || damaged != 0) return false;
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

// Returns the GBK message to show, or an empty string when there is no file or no damage.
// Otherwise the original is kept under another name and the queue rewritten with its sound lines.
std::string ChangeQueue::setAsideDamaged() {
    const std::lock_guard<std::mutex> hold(lock_);
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) return {};
    std::string content;
    if (!platform::readRegularFile(path_, content))
        return platform::toGbk("团队的离线队列 " + path_ + " 无法读取（") +
               platform::systemReason(errno) +
               platform::toGbk("）；其中的修改不会发送给团队，请检查该文件。");
    std::size_t damaged = 0;
    const std::vector<TeamChange> sound = decodeAll(content, &damaged);
    if (damaged == 0) return {};
    // Kept before the rewrite, which drops the damaged lines; if this fails the queue is not
    // rewritten.
    const std::string kept = platform::keepFileAside(path_, "damaged");
    if (kept.empty())
        return platform::toGbk("团队的离线队列 " + path_ + " 中有 " + std::to_string(damaged) +
                               " 条修改已损坏，且无法另存：") +
               platform::systemReason(errno) + platform::toGbk("。");
    std::string rest;
    // Encoding again gives each sound change a fresh checksum, in the old order.
    for (const TeamChange& c : sound) rest += encodeChangeLine(c) + '\n';
    if (!rest.empty() && !platform::writeFileAtomically(path_, rest.data(), rest.size()))
        return platform::toGbk("团队的离线队列中有 " + std::to_string(damaged) +
                               " 条修改已损坏，原文件已保留为 " + kept +
                               "；其余的修改也未能写回队列：") +
               platform::systemReason(errno) + platform::toGbk("。");
    return platform::toGbk("团队的离线队列中有 " + std::to_string(damaged) +
                           " 条修改已损坏，无法发送给团队；原文件已保留为 " + kept +
                           "，其余的修改照常发送。");
}

// Takes the error as an argument, because errno may have changed since the failed write. The
// system's reason is joined on without passing through toGbk.
std::string queueWriteFailedText(const std::string& path, int error) {
    return platform::toGbk("无法写入团队的离线队列 " + path + "（") +
           platform::systemReason(error) + platform::toGbk("），这项修改未能保存。");
}

}  // namespace zorvik::team
