#pragma once
// A small tmpfs mounted on a folder for the object's lifetime, to give the program a real
// full or read-only file system. Mounting needs root: mounted() is false otherwise (tests
// then skip), and the folder is left as it was.
#include <cstddef>
#include <string>

namespace zorvik::testing {

class SmallTmpfs {
  public:
    // Mounts a tmpfs of `bytes` on `folder` (created when missing), hiding what it held.
    SmallTmpfs(const std::string& folder, std::size_t bytes);
    ~SmallTmpfs();  // unmounts (lazily, so open files do not keep it)
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted, for GTEST_SKIP.
    const std::string& reason() const { return reason_; }
    // Fills the file system to the last byte with the file "<folder>/filler".
    void fill();
    // Frees what fill() took.
    void unfill();
    // Remounts it read-only (true) or writable again (false); false on failure.
    bool setReadOnly(bool readOnly);

  private:
    std::string folder_;
    std::size_t bytes_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace zorvik::testing
