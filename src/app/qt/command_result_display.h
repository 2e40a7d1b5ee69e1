#pragma once
// Shows what a core command handed back (db/command_result.h) through the window's
// message sink and fields, step by step in the command's order. GUI thread only.
#include <string>

#include "db/command_result.h"
#include "platform/ui_port.h"

namespace zorvik {

// Shows every step of `result` on the window's sink and fields; returns result.code, so a
// caller can write `return showCommandResult(command(...), ports);`.
int showCommandResult(const CommandResult& result, const platform::WindowPorts& ports);

}  // namespace zorvik
