#pragma once
// The industry catalogue: the unscrambled content of config/cat.dat, loaded once at
// start-up and kept for the life of the object (layout in search/index_format.h).
// Majors and minors are addressed by index only; names are GBK. Load on the
// user-interface thread before any reader runs; the readers may then run on any thread.
#include <cstdint>
#include <string>

#include "db/error_slot.h"
#include "db/scrambled_file_io.h"

namespace zorvik {

struct MajorCategoryEntry;

class IndustryCatalogue {
  public:
    // Reads config/cat.dat of the database folder `folder` whole. 0 on success; -1 with error
    // code 107 recorded in `errors` when it is missing, unreadable or empty, or when its major
    // count, entries or minor name slots reach past its end. A failed load leaves no catalogue (no
    // majors).
    int load(const std::string& folder, ErrorSlot& errors);

    // N from the file (0 before a successful load).
    int majorCount() const;
    // The name of major `k` (0..N-1); empty outside.
    std::string majorName(int k) const;
    // The minor count M of major `k`; 0 for a negative index or one past the last major.
    int minorCount(int k) const;
    // Minor name `j` (0..M-1) of major `k`; empty outside.
    std::string minorName(int k, int j) const;

  private:
    const MajorCategoryEntry* entry(int k) const;

    HeapBytes image_;
    std::int64_t size_ = 0;
    std::int32_t count_ = 0;
};

}  // namespace zorvik
