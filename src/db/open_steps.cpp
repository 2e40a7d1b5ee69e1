/*
 * Walks a fixed table of steps, giving each the record total and stopping at the first non-zero
 * result.
 */
#include "db/open_steps.h"

#include "crm/marketing_store.h"

namespace zorvik {

int runFinalOpenSteps(std::uint32_t recordTotal) {
    using Step = int (*)(std::uint32_t);
    static const Step steps[] = {
        &openMarketingStore,
    };
    for (Step s : steps)
        if (s(recordTotal) != 0) return -1;
    return 0;
}

}  // namespace zorvik
