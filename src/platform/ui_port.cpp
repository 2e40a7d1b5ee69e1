/*
 * Lookups of the message sink and window fields go to the installed implementation, or to an
 * in-memory recorder while the pointer is null. The installed pointers are atomics read afresh at
 * each lookup, so a reference taken earlier keeps naming the implementation it was taken from.
 * Each recorder guards its state with its own mutex.
 */
#include "platform/ui_port.h"

#include <atomic>

#include "platform/url_opener.h"

namespace zorvik::platform {
namespace {
std::atomic<MessageSink*> installedSink{nullptr};
std::atomic<WindowFields*> installedFields{nullptr};

void clearRecorders() {
    recordingMessages().clear();
    recordingFields().clear();
    recordingUrlOpener().clear();
}
}  // namespace

// Made on first use, once even when threads race here; leaking it keeps it usable by code that
// runs during static destruction.
RecordingMessageSink& recordingMessages() {
    static RecordingMessageSink* sink = new RecordingMessageSink;  // never destroyed
    return *sink;
}

RecordingWindowFields& recordingFields() {
    static RecordingWindowFields* f = new RecordingWindowFields;  // never destroyed
    return *f;
}

MessageSink& messages() {
    // One load serves both the test and the dereference; a second could see null if the sink were
    // removed in between.
    MessageSink* s = installedSink.load();
    return s ? *s : recordingMessages();
}

WindowFields& fields() {
    WindowFields* f = installedFields.load();
    return f ? *f : recordingFields();
}

void setMessageSink(MessageSink* sink) { installedSink.store(sink); }
void setWindowFields(WindowFields* f) { installedFields.store(f); }

void RecordingMessageSink::showMessage(const std::string& gbkText) {
    std::lock_guard lock(mutex_);
    messages_.push_back(gbkText);
}

bool RecordingMessageSink::askYesNo(const std::string& gbkText, const std::string&) {
    std::lock_guard lock(mutex_);
    questions_.push_back(gbkText);
    // The queue is used up in order: after queueAnswer(false), the first question gets No and the
    // next one Yes.
    if (answers_.empty()) return true;
    bool a = answers_.front();
    answers_.pop_front();
    return a;
}

void RecordingMessageSink::setWaitCursor(bool on) {
    std::lock_guard lock(mutex_);
    // A count, not a flag, so nested WaitCursor objects balance: two alive give 2, and 0 again
    // when both have gone.
    waitDepth_ += on ? 1 : -1;
}

void RecordingMessageSink::queueAnswer(bool yes) {
    std::lock_guard lock(mutex_);
    answers_.push_back(yes);
}

std::vector<std::string> RecordingMessageSink::messages() const {
    std::lock_guard lock(mutex_);
    // The copy is made before the lock is released, so callers can walk it while other threads
    // append.
    return messages_;
}

std::vector<std::string> RecordingMessageSink::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

std::string RecordingMessageSink::lastMessage() const {
    std::lock_guard lock(mutex_);
    return messages_.empty() ? std::string() : messages_.back();
}

void RecordingMessageSink::clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    questions_.clear();
    answers_.clear();
    // A WaitCursor still alive at this point would later take the depth to -1.
    waitDepth_ = 0;
}

int RecordingMessageSink::waitCursorDepth() const {
    std::lock_guard lock(mutex_);
    return waitDepth_;
}

void RecordingWindowFields::setText(Field field, const std::string& gbkText) {
    std::lock_guard lock(mutex_);
    writes_[field].push_back(gbkText);
}

void RecordingWindowFields::showFirstResultPage() {
    std::lock_guard lock(mutex_);
    ++firstPageShows_;
}

std::string RecordingWindowFields::text(Field field) const {
    std::lock_guard lock(mutex_);
    // Uses find, since operator[] would insert an entry and cannot be called on a const map.
    auto it = writes_.find(field);
    return it == writes_.end() || it->second.empty() ? std::string() : it->second.back();
}

std::vector<std::string> RecordingWindowFields::history(Field field) const {
    std::lock_guard lock(mutex_);
    auto it = writes_.find(field);
    return it == writes_.end() ? std::vector<std::string>{} : it->second;
}

int RecordingWindowFields::firstPageShows() const {
    std::lock_guard lock(mutex_);
    return firstPageShows_;
}

void RecordingWindowFields::clear() {
    std::lock_guard lock(mutex_);
    writes_.clear();
    firstPageShows_ = 0;
}

ScopedRecorders::ScopedRecorders() { clearRecorders(); }

ScopedRecorders::~ScopedRecorders() { clearRecorders(); }

}  // namespace zorvik::platform
