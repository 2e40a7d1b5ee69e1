/*
 * Builds the one-entry list of final open steps; its lambda refers to the marketing store, without
 * copying it.
 */
#include "startup/open_steps.h"

#include "crm/marketing_store.h"

namespace zorvik {

FinalOpenSteps finalOpenSteps(MarketingStore& marketing) {
    return {
        [&marketing](const std::string& folder, std::uint32_t recordTotal) {
            return marketing.open(folder, recordTotal);
        },
    };
}

}  // namespace zorvik
