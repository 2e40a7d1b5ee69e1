#include "db/open_steps.h"

namespace zorvik {

int runFinalOpenSteps(std::uint32_t recordTotal) {
    using Step = int (*)(std::uint32_t);
    static const Step steps[] = {
        nullptr,  // the marketing store adds itself here
    };
    for (Step s : steps)
        if (s != nullptr && s(recordTotal) != 0) return -1;
    return 0;
}

}  // namespace zorvik
