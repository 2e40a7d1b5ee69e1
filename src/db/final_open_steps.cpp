/*
 * Skips empty callables as if they had succeeded and turns a non-zero result into -1.
 */
#include "db/final_open_steps.h"

namespace zorvik {

int runFinalOpenSteps(const FinalOpenSteps& steps, const std::string& folder,
                      std::uint32_t recordTotal) {
    for (const FinalOpenStep& s : steps)
        if (s && s(folder, recordTotal) != 0) return -1;
    return 0;
}

}  // namespace zorvik
