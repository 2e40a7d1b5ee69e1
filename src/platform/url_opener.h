#pragma once
// Hands a web address to the system's default handler ("open", maximised). Never runs a
// shell command string. The Qt shell installs an opener; the default records addresses.
#include <mutex>
#include <string>
#include <vector>

namespace zorvik::platform {

// What became of a tel: URI handed to the desktop.
enum class CallUriOutcome { opened, noHandler, failed };

class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Asks the system to open `url`; does not wait and reports nothing.
    virtual void openUrl(const std::string& url) = 0;
    // Hands the call URI `uri` ("tel:...", ASCII) to the desktop's handler of its scheme
    // and does not wait for it. The default is openWithDesktopHandler.
    virtual CallUriOutcome openCallUri(const std::string& uri, std::string& error);
};

// Asks the desktop (xdg-mime) which program handles the scheme of `uri` and, when one
// does, starts xdg-open with `uri` as its one argument (no shell). noHandler when the
// desktop names none (or has no xdg-mime); failed, with the reason in `error`, when
// xdg-open cannot be started. Any thread.
CallUriOutcome openWithDesktopHandler(const std::string& uri, std::string& error);

// What the program hands on when asked to open `text` (a GBK web address from a record, a
// grid cell, an advertisement or a setting), or "" for nothing. Surrounding blanks are
// dropped. A text that starts with a scheme (letters, then letters, digits, "+", "-" or ".",
// then ":"; any case) keeps it when it is http, https, ftp, mailto or news and is refused
// otherwise ("FILE:/etc/passwd", "javascript:..."), except a host name with a dot followed by
// a port ("www.example.net:8080/shop"), which is a web address without a scheme. Such
// addresses and those without any scheme ("www.example.com") get "http://" in front.
std::string webAddressToOpen(const std::string& text);

UrlOpener& urlOpener();
void setUrlOpener(UrlOpener* opener);  // nullptr restores the recording default

// Records addresses and call URIs (opened() holds both, in order) and opens nothing.
class RecordingUrlOpener : public UrlOpener {
  public:
    void openUrl(const std::string& url) override;
    CallUriOutcome openCallUri(const std::string& uri, std::string& error) override;
    std::vector<std::string> opened() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

RecordingUrlOpener& recordingUrlOpener();

}  // namespace zorvik::platform
