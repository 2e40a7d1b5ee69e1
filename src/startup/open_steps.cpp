#include "startup/open_steps.h"

#include "crm/marketing_store.h"
#include "db/final_open_steps.h"

namespace zorvik {

void registerFinalOpenSteps() {
    static const FinalOpenStep steps[] = {
        &openMarketingStore,
    };
    for (FinalOpenStep s : steps) addFinalOpenStep(s);
}

}  // namespace zorvik
