/*
 * Empties the recorded messages, window fields and opened URLs, which otherwise outlive each test.
 */
#include "startup/process_state.h"

#include "platform/ui_port.h"
#include "platform/url_opener.h"

namespace zorvik {

void resetProcessStateForTest() {
    platform::recordingMessages().clear();
    platform::recordingFields().clear();
    platform::recordingUrlOpener().clear();
}

}  // namespace zorvik
