#pragma once
// The progress report every search writes to the status line of the window fields it is
// handed: "搜索进度: N%" while it runs, rewritten only when the whole percentage changes,
// and "搜索完成!" at the end.
// The last percentage written is remembered for the life of the object (it starts at -1
// and is not reset between searches): the workspace holds one for its window's searches.
// User-interface thread only, but writes() from any thread.
#include <atomic>

#include "platform/ui_port.h"

namespace zorvik {

class SearchProgress {
  public:
    // total -1: writes "搜索完成!" and leaves the remembered percentage alone. Otherwise
    // percent = done * 100 / total (truncating); when it differs from the remembered one it
    // is remembered and "搜索进度: %d%%" is written. A total of 0 writes nothing. Texts go to
    // `fields`' status line.
    void report(int done, int total, platform::WindowFields& fields);

    // The percentage written last, -1 before the first.
    int lastPercent() const { return lastPercent_; }

    // How many texts the searches have written to the status line so far (any thread may ask).
    int writes() const { return writes_.load(); }

  private:
    int lastPercent_ = -1;
    std::atomic<int> writes_{0};
};

}  // namespace zorvik
