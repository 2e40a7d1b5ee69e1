#pragma once
// The programs' answer to --version: "NAME VERSION" on standard output.
#include <cstdio>
#include <cstring>

#ifndef ZORVIK_VERSION
#define ZORVIK_VERSION "unknown"
#endif

namespace zorvik::platform {

// True (after printing "program VERSION") when the only argument is --version.
inline bool answeredVersion(const char* program, int argc, char** argv) {
    if (argc != 2 || argv == nullptr || std::strcmp(argv[1], "--version") != 0) return false;
    std::printf("%s %s\n", program, ZORVIK_VERSION);
    std::fflush(stdout);
    return true;
}

}  // namespace zorvik::platform
