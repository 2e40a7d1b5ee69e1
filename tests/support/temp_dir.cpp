/*
 * Gives a test its own working directory and puts the earlier one back afterwards, with helpers
 * for plain files. The working directory belongs to the whole process, so nested objects must end
 * in reverse order.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/paths.h"

namespace zorvik::testing {

ScopedTempDir::ScopedTempDir() {
    previous_ = platform::currentDirectory();
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorvik-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl then holds the real name.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    if (!platform::setCurrentDirectory(path_)) throw std::runtime_error("chdir failed");
}

ScopedTempDir::~ScopedTempDir() {
    // Leaves the folder before deleting it; the error code keeps a failed removal from throwing
    // out of the destructor.
    platform::setCurrentDirectory(previous_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void writePlainFile(const std::string& path, const std::string& bytes) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readPlainFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace zorvik::testing
