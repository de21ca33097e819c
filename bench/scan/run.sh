#!/usr/bin/env bash
# Runs the walk benchmark next to find and plocate's updatedb (installed here when
# missing: a comparison only) on a tree shaped like a user's disk. Usage:
# bench/scan/run.sh [entries] [folder] [disk|plain] [full|reopen]
# Default: 1,000,000 entries in /var/tmp/hopvane-bench, every figure. Cold figures need root.
set -euo pipefail
cd "$(dirname "$0")/../.."
entries=${1:-1000000}
shape=${3:-disk}
mode=${4:-full}
root=${2:-/var/tmp/hopvane-bench/$shape-$entries}
if ! command -v updatedb >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends plocate findutils >/dev/null || true
fi
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target scan_bench QHVLib >/dev/null
mkdir -p "$(dirname "$root")"
build/bin/scan_bench "$root" "$entries" 1 tests/data/names.txt "$shape" "$mode"
