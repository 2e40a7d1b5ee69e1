#!/usr/bin/env bash
# Formats every C++ file of the repository in place with the repository's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
scripts/format_files.sh | xargs -0 "$CLANG_FORMAT" -i
