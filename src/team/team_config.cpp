#include "team/team_config.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_env.h"
#include "team/pg_connection.h"

namespace zorvik::team {

std::optional<std::string> readTeamConninfo(const std::string& path) {
    std::string content;
    if (!platform::readRegularFile(path, content)) return std::nullopt;
    const std::string line = content.substr(0, content.find('\n'));
    std::string error;
    auto conninfo = normaliseConninfo(line, error);
    if (!conninfo || conninfoHasPassword(*conninfo)) return std::nullopt;
    return conninfo;
}

bool writeTeamConninfo(const std::string& path, const std::string& conninfo) {
    if (conninfoHasPassword(conninfo) || conninfo.find('\n') != std::string::npos) return false;
    const std::string line = conninfo + '\n';
    return platform::writeFileAtomically(path, line.data(), line.size(), nullptr, 0600);
}

bool removeTeamConninfo(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace zorvik::team
