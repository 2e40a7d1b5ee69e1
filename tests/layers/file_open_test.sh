#!/usr/bin/env bash
# Every file of the program is opened through src/platform (platform/file_env.h), where a FIFO,
# device or folder in place of a file is refused and the atomic replace lives: an open(),
# fopen(), opendir(), file stream or Qt file object anywhere else in src/ fails this test, each
# named with its file and line. Line comments are not read.
#   file_open_test.sh SRC_DIR
set -euo pipefail
. "$(dirname "$0")/scan_sources.sh"
src=${1:?usage: file_open_test.sh SRC_DIR}

c_calls='open|open64|openat|openat2|creat|fopen|fopen64|freopen|fdopen|opendir|fdopendir|mkstemp|mkostemp|tmpfile|popen'
patterns=(
  # ::open(...), std::fopen(...)
  "(^|[^A-Za-z0-9_])(::|std::)($c_calls)[[:space:]]*\("
  # fopen(...), opendir(...) without a qualifier (not a member's call)
  "(^|[^A-Za-z0-9_.>:])(open64|openat|openat2|creat|fopen|fopen64|freopen|fdopen|opendir|fdopendir|mkstemp|mkostemp|tmpfile|popen)[[:space:]]*\("
  # open(path, O_RDONLY ...) without a qualifier
  "(^|[^A-Za-z0-9_.>:])open[[:space:]]*\([^)]*O_(RDONLY|WRONLY|RDWR)"
  # C++ file streams
  "(^|[^A-Za-z0-9_])(w?[io]?fstream|basic_[io]?fstream|filebuf)([^A-Za-z0-9_]|$)"
  # Qt file objects
  "(^|[^A-Za-z0-9_])(QSaveFile|QTemporaryFile)([^A-Za-z0-9_]|$)"
  "(^|[^A-Za-z0-9_])QFile[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*[({;]"
  "\.open[[:space:]]*\([[:space:]]*QIODevice"
)
pattern=$(IFS='|'; echo "${patterns[*]}")

scan_sources "$src" "$pattern" "opens outside src/platform" platform
