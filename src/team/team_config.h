#pragma once
// Where the joined team is kept: user/team.conninfo, one line, the libpq connection string
// or "service=NAME" as the member gave it. It never holds a password (libpq takes those from
// ~/.pgpass or the service file); a string with one is refused. No file: no team, and the
// program works on its local files alone.
#include <optional>
#include <string>

namespace zorvik::team {

inline constexpr const char* kTeamConninfoTail = "/user/team.conninfo";

// The kept connection string, or nullopt when there is no (usable) file.
std::optional<std::string> readTeamConninfo(const std::string& path);
// Writes it (temporary file, sync, rename). False on failure or when it holds a password.
bool writeTeamConninfo(const std::string& path, const std::string& conninfo);
// Removes it (a join given up). True when no file is left.
bool removeTeamConninfo(const std::string& path);

}  // namespace zorvik::team
