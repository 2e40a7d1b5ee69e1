#pragma once
// Shows what a core command handed back (db/command_result.h) through the window's
// message sink and fields, step by step in the command's order. GUI thread only.
#include <string>

#include "db/command_result.h"

namespace zorvik {

// Shows every step of `result`; returns result.code, so a caller can write
// `return showCommandResult(command(...));`.
int showCommandResult(const CommandResult& result);

// Asks the user a Yes/No question in a message box (question icon, caption `gbkCaption`);
// true for Yes. What a command that must ask before going on is handed.
bool askUserYesNo(const std::string& gbkText, const std::string& gbkCaption);

}  // namespace zorvik
