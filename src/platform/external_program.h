#pragma once
// Starting another program of the desktop directly, never through a shell: the program
// and each argument are handed to the system as they are, so quotes, ";", "|", "$" or
// spaces inside an argument reach the program unchanged and start nothing else. Any thread.
#include <string>
#include <vector>

namespace zorvik::platform {

// The words of a command line as a user writes one: split at blanks; within '...' every
// character is taken as it is; within "..." a backslash takes the next character as it is;
// outside quotes a backslash does the same. An unclosed quote runs to the end.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

// Starts `argv[0]` (found on PATH when it holds no "/") with the arguments `argv[1..]`
// and does not wait for it; the program is reaped when it ends. False, with the reason in
// `error` (UTF-8), when `argv` is empty or the program cannot be started (not found, not
// executable).
bool startProgram(const std::vector<std::string>& argv, std::string& error);

// Runs `argv` to its end and collects what it writes to its standard output (at most
// 64 KiB); its standard error is dropped. False when it cannot be started or ends other
// than with exit status 0.
bool runProgramForOutput(const std::vector<std::string>& argv, std::string& output);

}  // namespace zorvik::platform
