/*
 * Turns the plain-text industry catalogue into major categories with their minors, all names in
 * GBK. The file reader loads the bytes and hands them to the text parser, which walks line by line
 * and lets indentation decide between a new major and a minor of the last one. Both kinds of name
 * go through one shared check before they are stored. The first fault ends the parse, and the
 * caller's list is replaced only after the last line has passed.
 */
#include "builder/catalogue_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <sstream>

#include "platform/file_env.h"
#include "platform/gbk.h"

namespace zorvik {
namespace {

constexpr std::size_t kMaxNameBytes = 31;
constexpr std::size_t kMaxMajorBytes = 21;  // + "其他未分类" (10 bytes) fits 31

std::string_view trim(std::string_view s) {
    // The '\r' is dropped at the end only, so files with CRLF line ends give the same names.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Converts and checks one name; false with `why` set on a fault.
bool checkedName(std::string_view utf8, std::size_t maxBytes, std::string& gbk, std::string& why) {
    if (utf8.find('/') != std::string_view::npos) {
        why = "contains \"/\"";
        return false;
    }
    if (!platform::tryToGbk(utf8, gbk)) {
        why = "cannot be written in GBK";
        return false;
    }
    // The limit counts GBK bytes, not characters: a major of ten two-byte characters is 20 bytes
    // and passes the limit of 21, eleven make 22 and fail.
    if (gbk.size() > maxBytes) {
        why = "is " + std::to_string(gbk.size()) + " bytes in GBK, at most " +
              std::to_string(maxBytes) + " allowed";
        return false;
    }
    return true;
}

}  // namespace

int parseCatalogueText(std::string_view text, std::vector<MajorCategory>& out, std::string& error) {
    std::vector<MajorCategory> majors;
    std::set<std::string> majorNames;
    std::set<std::string> minorsOfMajor;
    int lineNo = 0;
    std::size_t pos = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // a byte-order mark some editors add
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const std::string_view name = trim(raw);
        if (name.empty() || name.front() == '#') continue;
        // Read from the raw line, because trimming has removed the indent from the name. The name
        // is not empty here, so raw has a first character.
        const bool indented = raw.front() == ' ' || raw.front() == '\t';
        const std::string where =
            "line " + std::to_string(lineNo) + ": \"" + std::string(name) + "\" ";
        std::string gbk, why;
        if (!indented) {
            if (!checkedName(name, kMaxMajorBytes, gbk, why)) {
                error = where + why + " (major category)";
                return -1;
            }
            // Repeats are looked for in the GBK form, the one that is stored.
            if (!majorNames.insert(gbk).second) {
                error = where + "names a major category twice";
                return -1;
            }
            majors.push_back(MajorCategory{gbk, {}});
            // A minor must be unique only within its major, so the set starts afresh and two
            // majors may share a minor name.
            minorsOfMajor.clear();
            continue;
        }
        if (majors.empty()) {
            error = where + "is indented but no major category comes before it";
            return -1;
        }
        if (!checkedName(name, kMaxNameBytes, gbk, why)) {
            error = where + why;
            return -1;
        }
        if (!minorsOfMajor.insert(gbk).second) {
            error = where + "is listed twice under its major category";
            return -1;
        }
        majors.back().minors.push_back(gbk);
    }
    if (majors.empty()) {
        error = "the catalogue names no major category";
        return -1;
    }
    out = std::move(majors);
    return 0;
}

int readCatalogueText(const std::string& path, std::vector<MajorCategory>& out,
                      std::string& error) {
    const int fd = platform::openRegularFile(path, O_RDONLY);  // a regular file only, never a FIFO
    if (fd < 0) {
        error = "cannot read " + path;
        return -1;
    }
    std::ostringstream s;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.write(buffer, n);
    }
    ::close(fd);
    if (parseCatalogueText(s.str(), out, error) != 0) {
        error = path + ": " + error;
        return -1;
    }
    return 0;
}

}  // namespace zorvik
