/*
 * Gives a fuzz target a private folder to run in and turns input bytes into files there. The
 * folder must be entered first, because the writers take relative paths and do not create
 * directories. Scrambled files go through the plain writer after encoding, and a single input can
 * be divided to fill two files.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "db/scrambled_file_io.h"
#include "platform/paths.h"
#include "platform/ui_port.h"

namespace zorvik::fuzz {

namespace {

// Messages and field texts go nowhere: recording them would grow without end over
// millions of inputs.
class DiscardingUi : public platform::MessageSink, public platform::WindowFields {
  public:
    void showMessage(const std::string&) override {}
    // Answers yes at once, so a question cannot stall the run.
    bool askYesNo(const std::string&, const std::string&) override { return true; }
    void setWaitCursor(bool) override {}
    void setText(platform::Field, const std::string&) override {}
    void showFirstResultPage() override {}
};

}  // namespace

void enterScratchFolder() {
    // Static because the platform is handed its address, which must outlive this call.
    static DiscardingUi ui;
    platform::setMessageSink(&ui);
    platform::setWindowFields(&ui);
    namespace fs = std::filesystem;
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "zorvik-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in tmpl itself, so tmpl names the real folder from here on.
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    fs::create_directories(fs::path(tmpl) / "config");
    fs::create_directories(fs::path(tmpl) / "data");
    fs::create_directories(fs::path(tmpl) / "user");
    if (!platform::setCurrentDirectory(tmpl)) std::abort();
    // Removed when the run ends normally, so repeated runs do not fill /dev/shm.
    static std::string folder = tmpl;
    // atexit takes a plain function, so the lambda cannot capture and reads the static folder
    // instead.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

void writePlain(const std::string& path, const std::uint8_t* data, std::size_t size) {
    // Truncation stops a shorter input from keeping the tail of the previous one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void writeScrambled(const std::string& path, const std::uint8_t* data, std::size_t size) {
    // scrambleBuffer works in place and the fuzzer's input must not change.
    std::vector<std::uint8_t> copy(data, data + size);
    scrambleBuffer(copy.data(), static_cast<int>(copy.size()));
    writePlain(path, copy.data(), copy.size());
}

void splitInput(const std::uint8_t* data, std::size_t size, std::string& first,
                std::string& second) {
    if (size < 2) {
        first.assign(reinterpret_cast<const char*>(data), size);
        second.clear();
        return;
    }
    const std::size_t rest = size - 2;
    // Modulo rest + 1 lets either part be empty. Ten bytes starting 12, 0 leave rest = 8 and cut =
    // 12 % 9 = 3, so the parts get 3 and 5 bytes.
    const std::size_t cut =
        rest == 0 ? 0 : (static_cast<std::size_t>(data[0]) | (data[1] << 8)) % (rest + 1);
    first.assign(reinterpret_cast<const char*>(data + 2), cut);
    second.assign(reinterpret_cast<const char*>(data + 2 + cut), rest - cut);
}

}  // namespace zorvik::fuzz
