#!/usr/bin/env bash
# Builds the fuzzing configuration and runs every fuzz target long.
#   bash tools/fuzz/run-all.sh [SECONDS_PER_TARGET]   (default 600)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bash "$top/tools/ci/setup.sh"
build=${VXR_BUILD_ROOT:-$top/build}/fuzz
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DVXR_FUZZ=ON -DVXR_FUZZ_SECONDS="${1:-600}" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" -L fuzz --output-on-failure
