#pragma once
// Paths of the program's files: a database folder followed by a fixed tail such as
// "/config/10200.dcp". The core forms every path under the folder it was given
// (pathUnder); only the program's start asks for the working directory.
#include <string>
#include <string_view>

namespace zorvik::platform {

// The native path separator.
inline constexpr char kSeparator = '/';

// The current working directory, fetched now; empty if it cannot be had.
std::string currentDirectory();

// The working directory the process had when this was first called (the program's start
// calls it before anything can change it), or empty if it could not be had. The program's
// database folder; later changes of the working directory leave it alone.
std::string startDirectory();

// currentDirectory() followed by `tail` (which starts with a separator).
std::string pathUnderCurrent(std::string_view tail);

// `folder` (without a trailing separator, "/" for the root) followed by `tail`, which starts
// with a separator; `tail` empty gives the folder itself.
std::string pathUnder(std::string_view folder, std::string_view tail);

// Changes the working directory; true on success.
bool setCurrentDirectory(const std::string& dir);

}  // namespace zorvik::platform
