#pragma once
// Shows a search command's outcome on the recording sinks the way the shell shows it on the
// window's, so a test reads what the user would see.
#include "platform/ui_port.h"
#include "search/search_commands.h"

namespace zorvik::testing {

// Shows `outcome` on recordingMessages() and recordingFields(); returns its code.
inline int shownOnRecordingSinks(const CommandResult& outcome) {
    return outcome.show(platform::recordingMessages(), platform::recordingFields());
}

}  // namespace zorvik::testing
