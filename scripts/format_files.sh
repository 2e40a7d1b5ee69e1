#!/usr/bin/env bash
# Prints, NUL-separated, every C++ file of the repository that the house format covers: the
# sources, tests, tools, benchmarks and fuzz targets. Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
find src tests tools bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z
