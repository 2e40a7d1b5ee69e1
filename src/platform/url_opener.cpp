#include "platform/url_opener.h"

#include <atomic>

namespace zorvik::platform {
namespace {
std::atomic<UrlOpener*> installed{nullptr};
}

RecordingUrlOpener& recordingUrlOpener() {
    static RecordingUrlOpener* r = new RecordingUrlOpener;  // never destroyed
    return *r;
}

UrlOpener& urlOpener() {
    UrlOpener* o = installed.load();
    return o ? *o : recordingUrlOpener();
}

void setUrlOpener(UrlOpener* opener) { installed.store(opener); }

void RecordingUrlOpener::openUrl(const std::string& url) {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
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
