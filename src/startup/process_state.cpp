#include "startup/process_state.h"

#include "crm/callback_store.h"
#include "crm/category_operations.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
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
#include "team/team_join.h"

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
    team::leaveTeamForTest();  // back to the local customer store
    resetUserDataForTest();
    resetCategoryOperationsForTest();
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
