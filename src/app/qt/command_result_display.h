#pragma once
// Shows what a core command handed back (crm/command_result.h) through the window's
// message sink and fields, step by step in the command's order. GUI thread only.
#include "crm/command_result.h"

namespace zorvik {

// Shows every step of `result`; returns result.code, so a caller can write
// `return showCommandResult(command(...));`.
int showCommandResult(const CommandResult& result);

}  // namespace zorvik
