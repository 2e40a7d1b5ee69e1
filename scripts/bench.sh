#!/usr/bin/env bash
# make bench [BENCH_RECORDS=5000000]: builds the demo databases it needs (kept in bench/data
# between runs), runs
# every benchmark of the project on them and prints one table (scripts/bench_report.py),
# which also writes docs/performance-results.md and the plot docs/performance-growth.png.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/release}
# BENCH_RECORDS=5000000 adds that size to the default ones (its database is made once, about
# 31 GB); BENCH_SIZES replaces the list.
SIZES=${BENCH_SIZES:-"100000 300000 1000000${BENCH_RECORDS:+ $BENCH_RECORDS}"}
DATA=bench/data
OUT="$(pwd)/bench/results"  # absolute: some benchmarks work in a folder of their own
mkdir -p "$DATA" "$OUT"

scripts/setup.sh
scripts/setup-bench.sh
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

for n in $SIZES; do
  db="$DATA/db-$n"
  if [ ! -f "$db/config/10200.dcp" ]; then
    echo "== building the demo database of $n companies in $db (kept for later runs)"
    rm -rf "$db.part"
    /usr/bin/time -f "%e s, %M KiB peak" -o "$OUT/demo-build-$n.time" \
      "$BUILD/tools/zorvik-build" demo --records "$n" "$db.part"
    mv "$db.part" "$db"
  fi
  # Column files that are missing or do not fit the database (made by another version,
  # or before its data files changed) are written anew.
  "$BUILD/tools/zorvik-build" columns --if-stale "$db"
done

rm -f "$OUT"/*.json
# Benchmarks that run on a database folder: once per size.
for n in $SIZES; do
  db="$(pwd)/$DATA/db-$n"
  for prog in "$BUILD"/bench/*_bench; do
    name=$(basename "$prog")
    case "$name" in builder_bench|exchange_bench|team_bench) continue ;; esac
    echo "== $name on $n records"
    # Page-cache warm: read the database once before measuring.
    cat "$db"/config/* "$db"/data/* > /dev/null
    # The growth benchmark starts the program once per process: three runs, the report keeps the best.
    runs=1; [ "$name" = growth_bench ] && runs=3
    # The shell's benchmarks run in a real window on a virtual X display (the 用时 shown).
    run=(env ZORVIK_BENCH_DB="$db" QT_QPA_PLATFORM=offscreen)
    [ "$name" = shell_bench ] && run=(env ZORVIK_BENCH_DB="$db" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24")
    for r in $(seq 1 $runs); do
      "${run[@]}" "$prog" --benchmark_format=console \
        --benchmark_out="$OUT/$name-$n-r$r.json" --benchmark_out_format=json || echo "   ($name failed)"
    done
  done
done
# Benchmarks that make their own data.
if [ -x "$BUILD/bench/team_bench" ]; then
  echo "== team_bench (a private PostgreSQL server on loopback)"
  "$BUILD/bench/team_bench" --benchmark_out="$OUT/team_bench.json" --benchmark_out_format=json || true
fi
if [ -x "$BUILD/bench/builder_bench" ]; then
  echo "== builder_bench"
  "$BUILD/bench/builder_bench" --benchmark_out="$OUT/builder_bench.json" --benchmark_out_format=json || true
fi

if [ -x "$BUILD/bench/exchange_bench" ]; then
  echo "== exchange_bench (import and export of 1,000,000 records; exports beside cat, cold and warm)"
  ZORVIK_BENCH_DB="$(pwd)/$DATA/db-1000000" \
    "$BUILD/bench/exchange_bench" --benchmark_out="$OUT/exchange_bench.json" --benchmark_out_format=json || true
fi

/usr/bin/python3 scripts/bench_report.py "$OUT" docs
