/*
 * Typed or stored text is turned into an address fit to open, or refused, separately from the
 * openers that receive it: the recorder keeps what it is given unfiltered. Openers are reached
 * through one atomic pointer, with the recorder standing in while it is null. Call URIs take
 * another path, where the desktop is asked for a handler before anything is started.
 */
#include "platform/url_opener.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/external_program.h"

namespace zorvik::platform {
namespace {
std::atomic<UrlOpener*> installed{nullptr};

// Plain ASCII ranges do not depend on the locale and accept negative char values, which GBK bytes
// can be and the <cctype> functions cannot take.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The length of the scheme `text` starts with (the characters before its ":"), or 0.
std::size_t schemeLength(const std::string& text) {
    // "mailto:x" gives 6; "a/b:c" gives 0 because the scan stops at "/", and "8080:x" gives 0
    // because a scheme starts with a letter.
    if (text.empty() || !isAsciiLetter(text[0])) return 0;
    std::size_t i = 1;
    while (i < text.size() && (isAsciiLetter(text[i]) || isAsciiDigit(text[i]) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    return i < text.size() && text[i] == ':' ? i : 0;
}

// "digits" up to the end or the start of a path, query or fragment.
bool isPort(const std::string& text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size() && isAsciiDigit(text[i])) ++i;
    // At least one digit is required, and "80a" fails at the "a"; the port's numeric range is not
    // checked.
    return i > from && (i == text.size() || text[i] == '/' || text[i] == '?' || text[i] == '#');
}

}  // namespace

std::string webAddressToOpen(const std::string& text) {
    // Trimming comes first because schemeLength judges the very first character. For all-blank
    // text `begin` reaches `end` and the address is empty.
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    const std::string address = text.substr(begin, end - begin);
    if (address.empty()) return {};
    static const std::array<const char*, 5> allowed = {"http", "https", "ftp", "mailto", "news"};
    const std::size_t scheme = schemeLength(address);
    if (scheme == 0) return "http://" + address;
    // Only the copy used for comparison is lowered; the returned address keeps its case.
    const std::string name = lowerAscii(address.substr(0, scheme));
    if (std::find(allowed.begin(), allowed.end(), name) != allowed.end()) return address;
    // The dot tells a host from an unknown scheme: in "a.test:80/x" the scheme length is 6 and the
    // port check starts at 7, while "tel:80" has no dot and is refused.
    if (name.find('.') != std::string::npos && isPort(address, scheme + 1))
        return "http://" + address;
    return {};
}

CallUriOutcome UrlOpener::openCallUri(const std::string& uri, std::string& error) {
    return openWithDesktopHandler(uri, error);
}

CallUriOutcome openWithDesktopHandler(const std::string& uri, std::string& error) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string::npos || colon == 0) return CallUriOutcome::noHandler;
    std::string handler;
    // The scheme is lowered for the query, so "TEL:1" asks about x-scheme-handler/tel; xdg-open
    // still gets `uri` unchanged.
    if (!runProgramForOutput({"xdg-mime", "query", "default",
                              "x-scheme-handler/" + lowerAscii(uri.substr(0, colon))},
                             handler))
        return CallUriOutcome::noHandler;
    // Also true for empty output, so a query that succeeds but prints nothing counts as no
    // handler. `error` is untouched on this and the earlier returns.
    if (std::all_of(handler.begin(), handler.end(), isBlank)) return CallUriOutcome::noHandler;
    return startProgram({"xdg-open", uri}, error) ? CallUriOutcome::opened : CallUriOutcome::failed;
}

RecordingUrlOpener& recordingUrlOpener() {
    static RecordingUrlOpener* r = new RecordingUrlOpener;  // never destroyed
    return *r;
}

UrlOpener& urlOpener() {
    UrlOpener* o = installed.load();
    return o ? *o : recordingUrlOpener();
}

// Keeps only the pointer: the caller still owns the opener, which must outlive its installation.
void setUrlOpener(UrlOpener* opener) { installed.store(opener); }

void RecordingUrlOpener::openUrl(const std::string& url) {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
}

CallUriOutcome RecordingUrlOpener::openCallUri(const std::string& uri, std::string&) {
    // openUrl takes the lock; taking it here as well would deadlock, as std::mutex is not
    // recursive.
    openUrl(uri);
    return CallUriOutcome::opened;
}

std::vector<std::string> RecordingUrlOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void RecordingUrlOpener::clear() {
    std::lock_guard lock(mutex_);
    opened_.clear();
}

}  // namespace zorvik::platform
