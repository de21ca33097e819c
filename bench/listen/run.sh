#!/usr/bin/env bash
# Runs the change-listening benchmark. Usage: bench/listen/run.sh [entries] [folder] [burst] [parts] [threads]
# Default: a tree shaped like a user's disk of 1,000,000 entries in /var/tmp/hopvane-bench,
# bursts of 100,000 changes made by one
# thread (more when one thread makes them slower than they are listed). As root
# the automatic run uses fanotify and the kernel's memory for watches can be read.
set -euo pipefail
cd "$(dirname "$0")/../.."
entries=${1:-1000000}
root=${2:-/var/tmp/hopvane-bench/listen-disk-$entries}
burst=${3:-100000}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target listen_bench QHVLib >/dev/null
mkdir -p "$(dirname "$root")"
build/bin/listen_bench "$root" "$entries" tests/data/names.txt "$burst" "${4:-wrielt}" "${5:-1}"
