#!/usr/bin/env bash
# What `make bench` needs beyond scripts/setup.sh: python3 for the report, matplotlib for
# the plot, GNU time for peak memory, xvfb for the window benchmarks and grep (the peer of the
# keyword search; SQLite comes with python3). Does nothing when all is there.
set -euo pipefail
missing=()
for p in python3 python3-matplotlib time xvfb xauth grep; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
