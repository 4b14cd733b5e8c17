#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   scripts/test.sh [preset]     preset: dev (default), release or asan
# ZOT_WERROR=1 turns compiler warnings into errors; CXX selects the compiler; ZOT_JOBS
# bounds the parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-dev}
scripts/install-deps.sh

# The Python module is built and tested too.
args=(-DZOT_BUILD_PYTHON=ON)
[ "${ZOT_WERROR:-0}" = 1 ] && args+=(-DZOT_WARNINGS_AS_ERRORS=ON)
[ -n "${ZOT_BUILD_DIR:-}" ] && args+=(-B "$ZOT_BUILD_DIR")
build_dir=${ZOT_BUILD_DIR:-build/$preset}

if [ "$preset" = asan ]; then
  # Leaks fail the run too; any sanitizer finding stops the test at once.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

cmake --preset "$preset" "${args[@]}"
jobs=${ZOT_JOBS:-$(nproc)}
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
