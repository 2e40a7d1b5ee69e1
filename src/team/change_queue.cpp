#include "team/change_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/file_env.h"
#include "platform/fnv1a.h"
#include "team/pg_connection.h"

namespace zorvik::team {
namespace {

constexpr const char* kVersionTag = "zq1";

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
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

}  // namespace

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

bool decodeChangeLine(const std::string& line, TeamChange& out) {
    const std::size_t lastSpace = line.rfind(' ');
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
    if (in >> rest || tag != kVersionTag || id.size() != 36) return false;
    TeamChange c;
    c.id = id;
    long long n = 0;
    if (!kindFromName(kind, c.kind) || !unfield(category, c.category) || !unfield(note, c.note))
        return false;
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

bool ChangeQueue::append(const TeamChange& change) {
    const std::string line = encodeChangeLine(change) + '\n';
    return platform::appendDurably(path_, line.data(), line.size(), 0600);
}

std::vector<TeamChange> ChangeQueue::readAll() const {
    std::vector<TeamChange> changes;
    std::string content;
    if (!platform::readRegularFile(path_, content)) return changes;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find('\n', start);
        if (end == std::string::npos) break;  // the last line was cut short
        TeamChange c;
        if (decodeChangeLine(content.substr(start, end - start), c))
            changes.push_back(std::move(c));
        start = end + 1;
    }
    return changes;
}

bool ChangeQueue::empty() const { return ::access(path_.c_str(), F_OK) != 0 || readAll().empty(); }

bool ChangeQueue::clear() { return ::unlink(path_.c_str()) == 0 || errno == ENOENT; }

}  // namespace zorvik::team
