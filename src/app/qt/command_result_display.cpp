/*
 * Forwards to the result's own show method and returns its code.
 */
#include "app/qt/command_result_display.h"

namespace zorvik {

int showCommandResult(const CommandResult& result, const platform::WindowPorts& ports) {
    return result.show(ports.messages, ports.fields);
}

}  // namespace zorvik
