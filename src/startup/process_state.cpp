#include "startup/process_state.h"

#include "crm/marketing_store.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"
#include "startup/open_steps.h"

namespace zorvik {

void prepareProcessState() { registerFinalOpenSteps(); }

void shutdownProcessState() { closeMarketingStore(); }

void resetProcessStateForTest() {
    shutdownProcessState();
    platform::recordingMessages().clear();
    platform::recordingFields().clear();
    platform::recordingUrlOpener().clear();
    prepareProcessState();
}

}  // namespace zorvik
