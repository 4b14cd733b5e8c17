#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them:
#   scripts/bench.sh [export|import|tool] [benchmark flags, e.g. --benchmark_filter=flat]
# export: the export suite, each shape and size against its platform floor and memcpy,
#   the table of ratios and the goals, then the peak memory of one 10^6-node export.
# import: imported XCAF documents exported side by side with Open CASCADE's document
#   explorer, and the glTF importer's growth from 10^4 to 10^5 nodes.
# tool: the tool's road on generated assembly files (load, build, export, the memory
#   per instance) and the whole zotprs export process on the 10^6-instance flat file.
# step: the tool's STEP road (zotprs export --format raw) on generated flat and
#   balanced STEP assemblies of 10^3, 10^4, 10^5 occurrences, time and peak memory per
#   occurrence, beside Open CASCADE's STEPCAFControl_Reader alone on the same file;
#   a run past ZOT_STEP_BENCH_LIMIT seconds (default 300) is stopped and shown as such.
# None named: the first three, in that order. ZOT_BUILD_DIR selects the build directory
# (default build/bench); CXX the compiler.
set -euo pipefail
cd "$(dirname "$0")/.."

suites=(export import tool)
case "${1:-}" in
  export | import | tool | step)
    suites=("$1")
    shift
    ;;
esac

scripts/install-deps.sh
build_dir=${ZOT_BUILD_DIR:-build/bench}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOT_BUILD_BENCHMARKS=ON \
  -DZOT_BUILD_TESTS=OFF -DZOT_BUILD_TOOLS=ON >/dev/null
targets=(zot_export_bench zot_import_bench zot_tool_bench)
[ "${suites[*]}" = step ] && targets=(zotprs zot_step_transfer)
cmake --build "$build_dir" --target "${targets[@]}"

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
    step)
      # Each run is a process of its own under time -v: wall seconds and peak resident
      # memory. The generated files (about 50 MB at 10^5 occurrences) are removed after.
      files="$build_dir/bench-step-files"
      mkdir -p "$files"
      limit=${ZOT_STEP_BENCH_LIMIT:-300}
      # "SECONDS KB" of the command, or "- -" when it failed or passed the limit.
      measure() {
        if /usr/bin/time -f '%e %M' -o "$files/time" timeout "$limit" "$@" >/dev/null 2>&1; then
          tail -1 "$files/time"
        else
          echo "- -"
        fi
      }
      # VALUE * SCALE / N, less BASE (the figure of a one-occurrence file) first.
      per() {
        [ "$1" = - ] && echo "over ${limit} s" && return
        awk -v v="$1" -v n="$2" -v s="$3" -v b="${4:-0}" 'BEGIN { printf "%.1f", (v - b) * s / n }'
      }
      python3 scripts/make-step-assembly.py flat 1 "$files/one.stp"
      read -r _ tool_base < <(measure "$build_dir/tools/zotprs" export "$files/one.stp" --format raw \
        --output /dev/null)
      read -r _ occ_base < <(measure "$build_dir/bench/zot_step_transfer" "$files/one.stp")
      echo
      echo "Memory per occurrence: the peak less that of a one-occurrence file" \
        "(zotprs ${tool_base} KB, STEPCAFControl_Reader ${occ_base} KB)."
      echo
      echo "| shape | occurrences | zotprs s | us/occ | KB/occ | STEPCAFControl_Reader s | us/occ | KB/occ | zotprs |"
      echo "|---|---|---|---|---|---|---|---|---|"
      for shape in flat balanced; do
        for n in 1000 10000 100000; do
          file="$files/$shape-$n.stp"
          python3 scripts/make-step-assembly.py "$shape" "$n" "$file"
          read -r tool_s tool_kb < <(measure "$build_dir/tools/zotprs" export "$file" --format raw \
            --output /dev/null --timeout 0)
          read -r occ_s occ_kb < <(measure "$build_dir/bench/zot_step_transfer" "$file")
          ratio=-
          [ "$tool_s" != - ] && [ "$occ_s" != - ] &&
            ratio=$(awk -v a="$occ_s" -v b="$tool_s" 'BEGIN { printf "%.1fx faster", a / b }')
          echo "| $shape | $n | ${tool_s} | $(per "$tool_s" "$n" 1000000) |" \
            "$(per "$tool_kb" "$n" 1 "$tool_base") | ${occ_s} | $(per "$occ_s" "$n" 1000000) |" \
            "$(per "$occ_kb" "$n" 1 "$occ_base") | $ratio |"
          rm -f "$file"
        done
      done
      rm -f "$files/one.stp" "$files/time"
      ;;
  esac
done
