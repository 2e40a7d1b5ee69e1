#pragma once
// A message sink for programs whose background jobs report with message boxes (the
// builder's threaded jobs end with "DONE" from their own thread). Calls from the GUI thread
// go straight to the wrapped sink; calls from other threads are carried to the GUI thread
// and wait there until the box is closed. After close(), calls from other threads return
// at once without showing anything (questions answer No), so nothing waits on a GUI thread
// that no longer serves events. Needs a QCoreApplication.
#include <atomic>
#include <string>

#include "platform/ui_port.h"

namespace zorvik {

class GuiThreadMessages : public platform::MessageSink {
  public:
    explicit GuiThreadMessages(platform::MessageSink& gui) : gui_(gui) {}

    void showMessage(const std::string& gbkText) override;
    bool askYesNo(const std::string& gbkText, const std::string& gbkCaption) override;
    void setWaitCursor(bool on) override;  // ignored off the GUI thread

    // From now on, messages from other threads are dropped. Any thread.
    void close() { closing_.store(true); }

  private:
    platform::MessageSink& gui_;
    std::atomic<bool> closing_{false};
};

}  // namespace zorvik
