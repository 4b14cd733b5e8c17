#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them:
#   scripts/bench.sh [export|import|tool] [benchmark flags, e.g. --benchmark_filter=flat]
# export: the export suite, each shape and size against its platform floor and memcpy,
#   the table of ratios and the goals, then the peak memory of one 10^6-node export.
# import: imported XCAF documents exported side by side with Open CASCADE's document
#   explorer, and the glTF importer's growth from 10^4 to 10^5 nodes.
# tool: the tool's road on generated assembly files (load, build, export, the memory
#   per instance) and the whole zotprs export process on the 10^6-instance flat file.
# None named: all three, in that order. ZOT_BUILD_DIR selects the build directory
# (default build/bench); CXX the compiler.
set -euo pipefail
cd "$(dirname "$0")/.."

suites=(export import tool)
case "${1:-}" in
  export | import | tool)
    suites=("$1")
    shift
    ;;
esac

scripts/install-deps.sh
build_dir=${ZOT_BUILD_DIR:-build/bench}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOT_BUILD_BENCHMARKS=ON \
  -DZOT_BUILD_TESTS=OFF -DZOT_BUILD_TOOLS=ON >/dev/null
cmake --build "$build_dir" --target zot_export_bench zot_import_bench zot_tool_bench

for suite in "${suites[@]}"; do
  case "$suite" in
    export)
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
      ;;
    import)
      echo
      "$build_dir/bench/zot_import_bench" "$@"
      ;;
    tool)
      # The generated files (about 200 MB at 10^6 instances) are removed at the end.
      echo
      files="$build_dir/bench-files"
      mkdir -p "$files"
      "$build_dir/bench/zot_tool_bench" --files="$files" "$@"
      ;;
  esac
done
