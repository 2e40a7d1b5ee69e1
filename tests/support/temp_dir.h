#pragma once
// A temporary folder that becomes the working directory for a test's lifetime.
#include <string>

namespace zorvik::testing {

class ScopedTempDir {
  public:
    ScopedTempDir();   // creates a fresh folder and changes into it
    ~ScopedTempDir();  // changes back and removes the folder with everything in it
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string previous_;
};

// Writes `bytes` to `path` as they are (no scrambling), creating parent folders.
void writePlainFile(const std::string& path, const std::string& bytes);
// Reads a file whole as it lies on disk; empty when missing.
std::string readPlainFile(const std::string& path);

}  // namespace zorvik::testing
