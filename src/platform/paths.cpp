/*
 * Fetches the working directory, live or as first seen, and joins folders and tails by plain
 * appending.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <vector>

namespace zorvik::platform {

std::string currentDirectory() {
    std::vector<char> buf(4096);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        // Doubles from 4096 bytes while the path does not fit; 2 MiB is the last size tried.
        if (errno != ERANGE || buf.size() > (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

std::string startDirectory() {
    static const std::string folder = currentDirectory();
    return folder;
}

std::string pathUnderCurrent(std::string_view tail) {
    std::string p = currentDirectory();
    p.append(tail);
    return p;
}

std::string pathUnder(std::string_view folder, std::string_view tail) {
    // Drops the root's slash: "/" and "/config" give "/config", not "//config".
    std::string p(folder == "/" && !tail.empty() ? std::string_view() : folder);
    p.append(tail);
    return p;
}

bool setCurrentDirectory(const std::string& dir) { return chdir(dir.c_str()) == 0; }

}  // namespace zorvik::platform
