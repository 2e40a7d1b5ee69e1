#pragma once
// Paths of the program's files: the process's working directory, fetched afresh for
// every path, followed by a fixed tail such as "/config/10200.dcp".
#include <string>
#include <string_view>

namespace zorvik::platform {

// The native path separator.
inline constexpr char kSeparator = '/';

// The current working directory, fetched now; empty if it cannot be had.
std::string currentDirectory();

// currentDirectory() followed by `tail` (which starts with a separator).
std::string pathUnderCurrent(std::string_view tail);

// Changes the working directory; true on success.
bool setCurrentDirectory(const std::string& dir);

}  // namespace zorvik::platform
