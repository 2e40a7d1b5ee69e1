/*
 * Collects paths through qualified calls, a call on an object, plain names and an address taken,
 * and keeps each result in a local.
 */
#include "platform/paths.h"
void openStore() {
    const std::string path = platform::pathUnderCurrent("/user/x");
    const std::string here = zorvik::platform::currentDirectory();
    const std::string folder = workspace.pathUnder("/user");
    // once: platform::pathUnderCurrent("/user")
    const std::string start = platform::startDirectory();
    const std::string mine = myCurrentDirectory();
    const std::string other = currentDirectoryName;
    auto f = &currentDirectory;
}
