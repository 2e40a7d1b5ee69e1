/*
 * Passes path and flags straight to ::open and returns its result.
 */
#include <fcntl.h>
int openRegularFile(const char* path, int flags) { return ::open(path, flags); }
