#pragma once
// Where core code meets the user interface. Core operations show messages, ask one
// Yes/No question, show the wait cursor and write the main window's text fields only
// through these two interfaces, on the instances they are handed (a parameter, or at
// construction for a store); they never reach for the process-wide ones below, which only
// the shell (src/app) and tests and command-line tools pass in. The Qt shell installs its
// own implementations; tests and command-line tools use the recording ones below.
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zorvik::platform {

// Modal messages: one OK button, warning icon, the default caption.
class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // Shows `gbkText` and returns when the user has closed it. GUI thread only.
    virtual void showMessage(const std::string& gbkText) = 0;
    // Asks a Yes/No question (question icon, caption `gbkCaption`); true for Yes.
    virtual bool askYesNo(const std::string& gbkText, const std::string& gbkCaption) = 0;
    // Shows (true) or removes (false) the wait cursor.
    virtual void setWaitCursor(bool on) = 0;
};

// The main window's text fields that core commands write.
enum class Field { statusLine, resultCount, elapsed, condition, advertLine };

class WindowFields {
  public:
    virtual ~WindowFields() = default;
    // Replaces the field's whole text with `gbkText`. Safe from any thread: the shell
    // queues writes from other threads to the GUI thread.
    virtual void setText(Field field, const std::string& gbkText) = 0;
    // Shows page 1 of the result set just installed: page count and page boxes, the
    // first page in the grid. GUI thread only; called by every command that installs a set.
    virtual void showFirstResultPage() = 0;
};

class UrlOpener;

// The window's message sink, fields and URL opener, handed together to the parts of the shell
// that show, write or open something. They outlive whoever holds them.
struct WindowPorts {
    MessageSink& messages;
    WindowFields& fields;
    UrlOpener& urls;
};

// The process-wide instances; never null (the recording ones until a shell installs its own).
// For the shell, tests and tools to hand to core code (tests/layers/window_ports_test.sh).
MessageSink& messages();
WindowFields& fields();
// Installs an implementation (nullptr restores the recording default). The caller keeps
// ownership and must keep it alive while it is installed.
void setMessageSink(MessageSink* sink);
void setWindowFields(WindowFields* f);

// Records every message; answers questions from a queue (Yes when the queue is empty).
class RecordingMessageSink : public MessageSink {
  public:
    void showMessage(const std::string& gbkText) override;
    bool askYesNo(const std::string& gbkText, const std::string& gbkCaption) override;
    void setWaitCursor(bool on) override;

    void queueAnswer(bool yes);
    std::vector<std::string> messages() const;  // every text shown, in order (GBK)
    std::vector<std::string> questions() const;
    std::string lastMessage() const;  // empty when none
    void clear();
    int waitCursorDepth() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::vector<std::string> questions_;
    std::deque<bool> answers_;
    int waitDepth_ = 0;
};

// Records every field write (thread-safe) and counts showFirstResultPage calls.
class RecordingWindowFields : public WindowFields {
  public:
    void setText(Field field, const std::string& gbkText) override;
    void showFirstResultPage() override;

    std::string text(Field field) const;                  // last text written, empty if none
    std::vector<std::string> history(Field field) const;  // every text written, in order
    int firstPageShows() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::map<Field, std::vector<std::string>> writes_;
    int firstPageShows_ = 0;
};

// The recording defaults (the ones in force when nothing else is installed).
RecordingMessageSink& recordingMessages();
RecordingWindowFields& recordingFields();

// Empties the recording message sink, window fields and URL opener (recordingUrlOpener in
// platform/url_opener) when made and again when it goes, so what a test reads of them is its
// own. What is installed stays installed. Tests only; no other thread may use the recorders
// meanwhile.
class ScopedRecorders {
  public:
    ScopedRecorders();
    ~ScopedRecorders();
    ScopedRecorders(const ScopedRecorders&) = delete;
    ScopedRecorders& operator=(const ScopedRecorders&) = delete;
};

// Shows the wait cursor for the life of the object, on `ui` (the process-wide sink when none
// is given).
class WaitCursor {
  public:
    WaitCursor() : WaitCursor(messages()) {}
    explicit WaitCursor(MessageSink& ui) : ui_(ui) { ui_.setWaitCursor(true); }
    ~WaitCursor() { ui_.setWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    MessageSink& ui_;
};

}  // namespace zorvik::platform
