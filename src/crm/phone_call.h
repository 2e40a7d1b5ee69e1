#pragma once
// Calling a company: a number field's text becomes the number dialled (its E.164 form, or
// its local form when it has none), which goes to the user's dial command when one is set
// (user/dial-command.txt, docs/formats.md) or else, as a tel: URI (RFC 3966), to the
// desktop's handler of tel: links. Nothing is stored by a call: the outcome the user saves
// afterwards is the record of it. User-interface thread (the call starts the program and
// does not wait for it).
#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace zorvik {

// The number a call dials for a field's text (GBK): "+8613900001111" for "139 0000 1111",
// "+8675530000003" for "0755-30000003", the normal form ("30000003") for a number without
// area code. Empty when the text holds no digit.
std::string dialledNumber(const std::string& fieldGbk);

// "tel:" followed by dialledNumber, or "" when the text holds no digit.
std::string telUriOf(const std::string& fieldGbk);

// The dial command's file: `userFolder` + "/dial-command.txt".
std::string dialCommandPath(const std::string& userFolder);
// The dial command stored at `path` (UTF-8, one line), or "" when none is set.
std::string loadDialCommand(const std::string& path);
// Stores `command` (surrounding blanks dropped; "" removes the file, so calls go to the
// desktop again). False when the file cannot be written (or removed) or `command` holds a
// line break.
bool saveDialCommand(const std::string& path, const std::string& command);

// The program and arguments `command` runs with for `number`: its words
// (platform::splitCommandLine), each "%n" inside a word replaced by `number`, so the number
// is always within one argument; when no word holds "%n" the number is added as the last
// argument. Empty when `command` has no word.
std::vector<std::string> dialCommandArguments(const std::string& command,
                                              const std::string& number);

enum class CallStart { started, noNumber, noHandler, failed };

// Calls the number of `fieldGbk`: through the command at `commandPath` when one is set,
// otherwise through `urls`' openCallUri. `error` (UTF-8) says why it failed.
CallStart startCall(const std::string& fieldGbk, const std::string& commandPath,
                    platform::UrlOpener& urls, std::string& error);

// The message (GBK) shown for an outcome other than started: how to set up a handler or a
// command when there is none, the reason when the start failed.
std::string callFailureMessage(CallStart outcome, const std::string& error);

// The caption of the menu entry that calls `fieldGbk`: "拨打 " and the field's text (GBK).
std::string callMenuCaption(const std::string& fieldGbk);

}  // namespace zorvik
