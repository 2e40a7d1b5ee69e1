#!/usr/bin/env bash
# The documentation's pictures are the same pixels on every run: zorvik-screenshots runs
# twice on one demo database (as make screenshots does), and every picture of the second
# run equals the first; the database folder is left as it was.
# Usage: repeat_test.sh ZORVIK_SCREENSHOTS ZORVIK_BUILD
set -euo pipefail
shots="$(realpath "${1:?usage: repeat_test.sh ZORVIK_SCREENSHOTS ZORVIK_BUILD}")"
build="$(realpath "${2:?usage: repeat_test.sh ZORVIK_SCREENSHOTS ZORVIK_BUILD}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build" demo --records 3000 --quiet "$work/db" >/dev/null
listing() { (cd "$work/db" && find . -printf '%p %s %T@\n' | LC_ALL=C sort); }
listing >"$work/before"
for run in 1 2; do
  QT_QPA_PLATFORM=offscreen "$shots" "$work/db" "$work/out$run" >"$work/list$run" 2>"$work/err$run" ||
    { cat "$work/err$run"; echo "FAILED: zorvik-screenshots run $run"; exit 1; }
done
listing >"$work/after"
diff -u "$work/before" "$work/after" || { echo "FAILED: the shots changed the database folder"; exit 1; }
count=0
differ=0
for picture in "$work"/out1/*.png; do
  name="$(basename "$picture")"
  count=$((count + 1))
  cmp -s "$picture" "$work/out2/$name" || { echo "FAILED: $name differs between two runs"; differ=1; }
done
[ "$count" -ge 10 ] || { echo "FAILED: only $count pictures were made"; exit 1; }
[ "$differ" = 0 ] || exit 1
echo "$count pictures, the same on both runs"
