#!/usr/bin/env bash
# Fails when a C++ file differs from the repository's .clang-format (scripts/format.sh fixes
# them). Part of make test.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
count=$(scripts/format_files.sh | tr -cd '\0' | wc -c)
if scripts/format_files.sh | xargs -0 "$CLANG_FORMAT" --dry-run -Werror; then
  echo "format: $count files follow .clang-format"
else
  echo "format: files differ from .clang-format; run scripts/format.sh" >&2
  exit 1
fi
