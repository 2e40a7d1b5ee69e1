#!/usr/bin/env bash
# make fuzz: builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs each
# for FUZZ_SECONDS (default 60), starting from the seed corpus in fuzz/corpus/<target>.
# Fails when a target crashes, leaks, exceeds 256 MB or spends more than 1 s on one input.
# Prints, for each target, its executions, executions per second and peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-60}
BUILD=build/fuzz
JOBS=${FUZZ_JOBS:-$(nproc)}
scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_FUZZ=ON \
  -DZORVIK_GUI=OFF -DZORVIK_TESTS=OFF -DZORVIK_BENCH=OFF -DZORVIK_SANITIZE=address,undefined >/dev/null
cmake --build "$BUILD" -j "$(nproc)" > "$BUILD/build.log" || { tail -30 "$BUILD/build.log"; exit 1; }

work="$BUILD/corpus-work"
mkdir -p "$work" "$BUILD/logs"
targets=$(cd "$BUILD/fuzz" && ls fuzz_* | grep -v '\.a$' | sed 's/^fuzz_//')

run_one() {
  local t=$1
  local corpus="$work/$t"
  mkdir -p "$corpus" "$BUILD/artifacts/$t"
  [ -d "fuzz/corpus/$t" ] && cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  local scratch
  scratch=$(mktemp -d)
  if (cd "$scratch" && ASAN_OPTIONS=quarantine_size_mb=16:detect_leaks=1 \
        "$OLDPWD/$BUILD/fuzz/fuzz_$t" "$OLDPWD/$corpus" -max_total_time="$SECONDS_EACH" \
        -rss_limit_mb=256 -malloc_limit_mb=256 -timeout=1 -print_final_stats=1 \
        -artifact_prefix="$OLDPWD/$BUILD/artifacts/$t/" > "$OLDPWD/$BUILD/logs/$t.log" 2>&1); then
    local runs rate rss
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/logs/$t.log" | grep -o '[0-9]*$')
    rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$BUILD/logs/$t.log" | grep -o '[0-9]*$')
    rss=$(grep -o 'stat::peak_rss_mb: *[0-9]*' "$BUILD/logs/$t.log" | grep -o '[0-9]*$')
    printf 'fuzz %-14s ok   %10s runs %7s exec/s %5s MB peak\n' "$t" "$runs" "$rate" "$rss"
  else
    printf 'fuzz %-14s FAILED (see %s)\n' "$t" "$BUILD/logs/$t.log"
    grep -E 'ERROR|SUMMARY|==[0-9]+==' "$BUILD/logs/$t.log" | head -5
    rm -rf "$scratch"
    return 1
  fi
  rm -rf "$scratch"
}
export -f run_one
export BUILD SECONDS_EACH work
echo "Running $(echo $targets | wc -w) fuzz targets for ${SECONDS_EACH}s each, $JOBS at a time"
echo $targets | tr ' ' '\n' | xargs -P "$JOBS" -I{} bash -c 'run_one {}'
