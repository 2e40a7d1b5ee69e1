#include "startup/process_state.h"

#include "crm/callback_store.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "platform/clock.h"
#include "platform/file_env.h"
#include "platform/resource_env.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"
#include "search/column_files.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "startup/open_steps.h"
#include "startup/startup_loader.h"

namespace zorvik {

void prepareProcessState() { registerFinalOpenSteps(); }

void shutdownProcessState() {
    stopColumnFiles();
    closeMarketingStore();
    closeCallbackStore();
}

void resetProcessStateForTest() {
    shutdownProcessState();
    installColumnsForTest(nullptr);
    resetSearchIndexForTest();  // and the industry catalogue
    resetSearchProgressForTest();
    resetErrorSlot();
    platform::clearFaults();
    platform::setAllocationFaults({});
    platform::setScanThreadsOverride(-1);
    platform::setClockOverride({});
    platform::recordingMessages().clear();
    platform::recordingFields().clear();
    platform::recordingUrlOpener().clear();
    prepareProcessState();
}

}  // namespace zorvik
