#!/usr/bin/env bash
# Builds the benchmarks in Release and runs the export suite: each shape and size
# against its platform floor and memcpy, then the table of ratios and the goals,
# then the peak memory of one 10^6-node export; then the import suite: imported XCAF
# documents exported side by side with Open CASCADE's document explorer, and the glTF
# importer's growth from 10^4 to 10^5 nodes.
#   scripts/bench.sh [benchmark flags, e.g. --benchmark_filter=flat]
# ZOT_BUILD_DIR selects the build directory (default build/bench); CXX the compiler.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build_dir=${ZOT_BUILD_DIR:-build/bench}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOT_BUILD_BENCHMARKS=ON \
  -DZOT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target zot_export_bench zot_import_bench
bench="$build_dir/bench/zot_export_bench"

"$bench" "$@"

# Peak resident memory: the 10^6-node assembly alone, then with its export.
peak() { /usr/bin/time -v "$bench" "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
if [ -x /usr/bin/time ]; then
  echo
  echo "Peak memory (maximum resident set size, /usr/bin/time -v)"
  for shape in flat balanced; do
    built=$(peak --peak=$shape --build-only)
    exported=$(peak --peak=$shape)
    echo "- $shape, 10^6 nodes: assembly alone ${built} kB; assembly and export ${exported} kB;" \
      "export adds $(( (exported - built) / 1024 )) MB"
  done
fi

echo
"$build_dir/bench/zot_import_bench" "$@"
