#pragma once
// Hands a web address to the system's default handler ("open", maximised). Never runs a
// shell command string. The Qt shell installs an opener; the default records addresses.
#include <mutex>
#include <string>
#include <vector>

namespace zorvik::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Asks the system to open `url`; does not wait and reports nothing.
    virtual void openUrl(const std::string& url) = 0;
};

UrlOpener& urlOpener();
void setUrlOpener(UrlOpener* opener);  // nullptr restores the recording default

class RecordingUrlOpener : public UrlOpener {
public:
    void openUrl(const std::string& url) override;
    std::vector<std::string> opened() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

RecordingUrlOpener& recordingUrlOpener();

}  // namespace zorvik::platform
