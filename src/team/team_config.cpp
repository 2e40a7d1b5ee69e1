#include "team/team_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "team/pg_connection.h"

namespace zorvik::team {

std::optional<std::string> readTeamConninfo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    std::string error;
    auto conninfo = normaliseConninfo(line, error);
    if (!conninfo || conninfoHasPassword(*conninfo)) return std::nullopt;
    return conninfo;
}

bool writeTeamConninfo(const std::string& path, const std::string& conninfo) {
    if (conninfoHasPassword(conninfo) || conninfo.find('\n') != std::string::npos) return false;
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string line = conninfo + '\n';
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                    ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace zorvik::team
