#pragma once
// The Qt side of the platform layer's interfaces: message boxes and the wait cursor, the
// main window's text fields, and the system's handler for web addresses.
#include <mutex>
#include <string>

#include "platform/ui_port.h"
#include "platform/url_opener.h"

namespace zorvik {

class MainWindow;

// QMessageBox with one OK button, the warning icon and the application's caption; Yes/No
// questions with the question icon and the given caption; the wait cursor as
// QApplication's override cursor. GUI thread only.
class QtMessageSink : public platform::MessageSink {
  public:
    void showMessage(const std::string& gbkText) override;
    bool askYesNo(const std::string& gbkText, const std::string& gbkCaption) override;
    void setWaitCursor(bool on) override;

  private:
    int waitDepth_ = 0;
};

// Writes the main window's labels. On the GUI thread the label is set and repainted at
// once (a command running without the event loop still shows its progress); from any
// other thread the text is queued to the GUI thread. Writes while no window is attached
// are dropped. The program makes one before the workspace (its stores and threads write to
// it until they end) and the main window attaches itself for its life.
class QtWindowFields : public platform::WindowFields {
  public:
    // Attaches the window whose labels receive the texts (nullptr detaches). A window
    // detaches itself before it is destroyed.
    void attach(MainWindow* window);
    void setText(platform::Field field, const std::string& gbkText) override;
    void showFirstResultPage() override;

  private:
    std::recursive_mutex mutex_;
    MainWindow* window_ = nullptr;
};

// Opens web addresses with QDesktopServices::openUrl (never through a shell): what
// platform::webAddressToOpen makes of the text, when it is a valid http, https, ftp, mailto
// or news address; nothing otherwise.
class QtUrlOpener : public platform::UrlOpener {
  public:
    void openUrl(const std::string& gbkUrl) override;
};

}  // namespace zorvik
