#!/usr/bin/env bash
# Configures, builds and runs the whole test suite under a virtual X server and a private
# session bus. With --sanitize it does the same in build-asan/ with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOPVANE_SANITIZE=ON -DHOPVANE_BENCH=OFF)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_odr_violation=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

# CI keeps the tree at zero warnings.
if [ "${CI:-}" = "true" ]; then
  cmake_args+=(-DHOPVANE_WERROR=ON)
fi

jobs=$(nproc)
cmake -S . -B "$build" -G Ninja "${cmake_args[@]}"
cmake --build "$build" -j "$jobs"

# GLib must not pick up the desktop's settings or a real session; the test main points
# HOME and the XDG folders at a temporary folder of its own.
export GSETTINGS_BACKEND=memory
export NO_AT_BRIDGE=1
cd "$build"
dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  ctest --output-on-failure --timeout 600 -j "$jobs"
