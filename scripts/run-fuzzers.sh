#!/usr/bin/env bash
# Builds the fuzz targets with clang under the address and undefined-behaviour
# sanitizers and runs each for the given time, all at once, failing on any finding.
#   scripts/run-fuzzers.sh <seconds> [target...]
# ZOT_FUZZ_JOBS sets worker processes per target: "4" for every target, or per target
# as "host_export=8 reader=5" (default 1). Each target starts
# from its committed seeds, fuzz/corpus/<target>/, and grows a working corpus in the
# build directory; findings are written to build/fuzz/findings/<target>/. The glTF
# importer's working corpus also gets the real glTF files that
# scripts/fetch-test-data.sh fetches (never committed); the STEP road's gets the
# CAx-IF files, S1's part files beside its inputs and the dictionary fuzz/step.dict,
# and runs without leak detection (Open CASCADE keeps what it held when a fault in
# its reader is contained).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: scripts/run-fuzzers.sh <seconds> [target...]}
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(host_export reader assembly_file export_views gltf_assembly export_drawing
  step_assembly)

# Workers for target $1 from ZOT_FUZZ_JOBS.
jobs_for() {
  local n=1 setting
  for setting in ${ZOT_FUZZ_JOBS:-}; do
    case $setting in
      "$1="*) echo "${setting#*=}"; return ;;
      *=*) ;;
      *) n=$setting ;;
    esac
  done
  echo "$n"
}
build=${ZOT_FUZZ_BUILD_DIR:-build/fuzz}

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZOT_BUILD_FUZZERS=ON -DZOT_BUILD_TESTS=OFF -DZOT_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzzer}" -j "$(nproc)" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Real files as seeds: copied into the working corpus, named by content. $2: the
# folder of the fetched files, $3...: their name patterns.
seed_real_files() {
  local work=$1 folder="$build/test-data/$2" f
  scripts/fetch-test-data.sh "$build/test-data"
  [ -d "$folder" ] || return 0
  local names=(-name "$3")
  shift 3
  for f in "$@"; do names+=(-o -name "$f"); done
  find "$folder" -type f \( "${names[@]}" \) -print0 |
    while IFS= read -r -d '' f; do
      cp "$f" "$work/real-$(sha1sum "$f" | cut -c1-16)"
    done
}

pids=()
for t in "${targets[@]}"; do
  work="$build/corpus-work/$t"
  findings="$build/findings/$t"
  mkdir -p "$work" "$findings"
  [ "$t" = gltf_assembly ] && seed_real_files "$work" glTF2 '*.gltf' '*.glb'
  args=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1
        -artifact_prefix="$findings/")
  if [ "$t" = step_assembly ]; then
    seed_real_files "$work" cax-if '*.stp'
    ZOT_FUZZ_STEP_PARTS=$(cd "$build/test-data/cax-if/s1-c5-214" 2>/dev/null && pwd || true)
    export ZOT_FUZZ_STEP_PARTS
    args+=(-dict=fuzz/step.dict -detect_leaks=0)
  fi
  # No leak check at exit either for the STEP road.
  asan=$ASAN_OPTIONS
  [ "$t" = step_assembly ] && asan=detect_leaks=0:abort_on_error=1
  jobs=$(jobs_for "$t")
  [ "$jobs" -gt 1 ] && args+=(-fork="$jobs")
  ASAN_OPTIONS=$asan "$build/fuzz/${t}_fuzzer" "${args[@]}" "$work" "fuzz/corpus/$t" \
    >"$build/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FINDING; status=1; fi
  log="$build/$t.log"
  # Plain runs print their final stats; forked runs report the running total.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -z "$runs" ] && runs=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -1)
  echo "$t: $result, ${runs:-?} executions in ${seconds}s ($(jobs_for "$t") worker(s)); log $log"
  [ "$result" = ok ] || grep -m 20 -E "ERROR|check failed|SUMMARY|Test unit written" "$log" || true
done
exit $status
