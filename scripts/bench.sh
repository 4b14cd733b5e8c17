#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them:
#   scripts/bench.sh [export|import|tool|scene|step|compress] [benchmark flags, e.g. --benchmark_filter=flat]
# export: the export suite, each shape and size against its platform floor and memcpy,
#   the table of ratios and the goals, then the peak memory of one 10^6-node export.
# import: imported XCAF documents exported side by side with Open CASCADE's document
#   explorer, and the glTF importer's growth from 10^4 to 10^5 nodes.
# tool: the tool's road on generated assembly files (load, build, export, the memory
#   per instance) and the whole zotprs export process on the 10^6-instance flat file.
# scene: zotprs export --timings on generated STEP and glTF files: the render phase
#   against the export phase, glTF -> glb against `assimp export` (when installed,
#   Debian's assimp-utils), and time and peak memory per instance by output format.
#   Medians of ZOT_SCENE_RUNS runs (default 3). Not part of the default set.
# step: the tool's STEP road (zotprs export --format raw) on generated flat and
#   balanced STEP assemblies of 10^3, 10^4, 10^5 occurrences, time and peak memory per
#   occurrence, beside Open CASCADE's STEPCAFControl_Reader alone on the same file;
#   a run past ZOT_STEP_BENCH_LIMIT seconds (default 300) is stopped and shown as such.
#   Not part of the default set.
# compress: zotprs export --compress meshopt|draco against gltf-transform's meshopt and
#   draco (npm @gltf-transform/cli, installed into the build directory) on AS1, the
#   engine, a KiCad model (ZOT_TEST_DATA, default build/dev/test-data) and a generated
#   10^4-part scene: file sizes and the whole process's time. Not part of the default set.
# None named: export, import and tool, in that order. ZOT_BUILD_DIR selects the build directory
# (default build/bench); CXX the compiler.
set -euo pipefail
cd "$(dirname "$0")/.."

suites=(export import tool)
case "${1:-}" in
  export | import | tool | scene | step | compress)
    suites=("$1")
    shift
    ;;
esac

scripts/install-deps.sh
build_dir=${ZOT_BUILD_DIR:-build/bench}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOT_BUILD_BENCHMARKS=ON \
  -DZOT_BUILD_TESTS=OFF -DZOT_BUILD_TOOLS=ON >/dev/null
targets=(zot_export_bench zot_import_bench zot_tool_bench zotprs)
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
    scene)
      echo
      files="$build_dir/scene-files"
      mkdir -p "$files"
      zotprs="$build_dir/tools/zotprs"
      runs=${ZOT_SCENE_RUNS:-3}
      # The balanced STEP assemblies (branching 10: 11 112 and 111 112 instances with
      # the file's node; 3 levels of 84: 599 845, the largest below the default limit
      # of 621 378) and a glTF of 10^5 nodes whose 90 000 leaves share one mesh.
      python3 bench/scene_inputs.py step 4 10 "$files/b4.stp"
      python3 bench/scene_inputs.py step 5 10 "$files/b5.stp"
      python3 bench/scene_inputs.py step 3 84 "$files/cap.stp"
      python3 bench/scene_inputs.py gltf 100000 10 "$files/n5.gltf"
      # timings FILE FORMAT: the phases of one run, "phase seconds" a line, and "peak MB".
      timings() {
        "$zotprs" export "$1" --format "$2" --output "$files/out.$2" --timings --quiet 2>&1 |
          sed -n 's/^zotprs export: timings: \([a-z ]*[a-z]\) *\([0-9.]*\) .*/\1 \2/p'
      }
      # median FILE FORMAT PHASE...: the median over the runs of each phase.
      median() {
        local file=$1 format=$2
        shift 2
        for ((r = 0; r < runs; r++)); do timings "$file" "$format"; done |
          awk -v want="$*" -v runs="$runs" '
            { key = $1; for (i = 2; i < NF; ++i) key = key " " $i; v[key, ++n[key]] = $NF }
            END {
              count = split(want, w, ",")
              for (k = 1; k <= count; ++k) {
                m = n[w[k]]
                for (i = 1; i <= m; ++i) a[i] = v[w[k], i]
                for (i = 1; i <= m; ++i) for (j = i + 1; j <= m; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
                printf "%s%s", (k > 1 ? " " : ""), (m ? a[int((m + 1) / 2)] : "?")
              }
              print ""
            }'
      }
      echo "Render phase against export phase (zotprs export --timings, medians of $runs runs)"
      for input in b5.stp n5.gltf; do
        read -r export decode render < <(median "$files/$input" glb "export,decode,render")
        awk -v i="$input" -v e="$export" -v d="$decode" -v r="$render" 'BEGIN {
          printf "- %s to glb: export %.3f s, decode %.3f s, render %.3f s: render / export %.2f (goal <= 2), with the decode %.2f\n", i, e, d, r, r / e, (r + d) / e }'
      done
      echo
      if command -v assimp >/dev/null; then
        echo "glTF of 10^5 nodes sharing one mesh to glb, the whole process (medians of $runs runs, interleaved)"
        for ((r = 0; r < runs; r++)); do
          /usr/bin/time -f "zotprs %e" "$zotprs" export "$files/n5.gltf" --format glb \
            --output "$files/out.glb" --quiet 2>&1 | tail -1
          /usr/bin/time -f "assimp %e" assimp export "$files/n5.gltf" "$files/assimp.glb" -fglb2 \
            2>&1 >/dev/null | tail -1
        done | awk '{ v[$1, ++n[$1]] = $2 }
          END {
            for (t in n) { m = n[t]; for (i = 1; i <= m; ++i) a[i] = v[t, i]
              for (i = 1; i <= m; ++i) for (j = i + 1; j <= m; ++j) if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x }
              med[t] = a[int((m + 1) / 2)] }
            printf "- zotprs %.2f s, assimp export %.2f s: zotprs / assimp %.2f (goal <= 1)\n", med["zotprs"], med["assimp"], med["zotprs"] / med["assimp"] }'
      else
        echo "assimp not installed (Debian assimp-utils): no comparison"
      fi
      echo
      echo "STEP balanced assemblies by output format (medians of $runs runs)"
      echo
      echo "| instances | format | export s | render s | total s | peak MB | peak B/instance | above raw B/instance |"
      echo "|---:|---|---:|---:|---:|---:|---:|---:|"
      for input in b4.stp:11112 b5.stp:111112 cap.stp:599845; do
        file=${input%%:*} instances=${input##*:} raw=
        for format in raw json glb svg; do
          read -r export render total peak < <(median "$files/$file" "$format" "export,render,total,peak memory")
          [ "$format" = raw ] && raw=$peak
          awk -v n="$instances" -v f="$format" -v e="$export" -v r="$render" -v t="$total" -v p="$peak" -v raw="$raw" 'BEGIN {
            printf "| %d | %s | %.3f | %.3f | %.3f | %.1f | %.0f | %.0f |\n", n, f, e, r, t, p, p * 1e6 / n, (p - raw) * 1e6 / n }'
        done
      done
      rm -rf "$files"
      ;;
    compress)
      echo
      files="$build_dir/compress-files"
      mkdir -p "$files"
      zotprs="$build_dir/tools/zotprs"
      data=${ZOT_TEST_DATA:-build/dev/test-data}
      gt="$build_dir/gltf-transform/node_modules/.bin/gltf-transform"
      if [ ! -x "$gt" ]; then
        npm install --prefix "$build_dir/gltf-transform" --no-save --no-package-lock --no-audit \
          --no-fund --loglevel=error @gltf-transform/cli >&2
      fi
      python3 bench/compress_inputs.py 10000 "$files/parts-1e4.glb"
      # seconds COMMAND...: the whole process's wall time.
      seconds() { /usr/bin/time -f "%e" "$@" 2>&1 >/dev/null | tail -1; }
      echo "Compressed glb against gltf-transform, both from the same plain glb (bytes; seconds of the whole"
      echo "process, gltf-transform's including node's start): positions on a 14-bit grid"
      echo "of the mesh's box in both, normals 8 bits (meshopt) or 10 bits (draco)"
      echo
      echo "| input | plain | meshopt | gltf-transform meshopt | ratio | draco | gltf-transform draco | ratio |"
      echo "|---|---:|---:|---:|---:|---:|---:|---:|"
      for input in "$data/cax-if/as1-oc-214.stp" \
                   "$data/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb" \
                   "$data/kicad/SOIC-8_3.9x4.9mm_P1.27mm.step" "$files/parts-1e4.glb"; do
        [ -f "$input" ] || { echo "| $(basename "$input") | missing | | | | | | |"; continue; }
        plain="$files/plain.glb"
        "$zotprs" export "$input" --format glb --output "$plain" --quiet
        row="| $(basename "$input") | $(stat -c %s "$plain")"
        for codec in meshopt draco; do
          ours=$(seconds "$zotprs" export "$plain" --format glb --compress "$codec" \
            --output "$files/ours.glb" --quiet)
          theirs=$(seconds "$gt" "$codec" "$plain" "$files/theirs.glb")
          a=$(stat -c %s "$files/ours.glb") b=$(stat -c %s "$files/theirs.glb")
          row+=" | $a ($ours s) | $b ($theirs s) | $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
        done
        echo "$row |"
      done
      rm -rf "$files"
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
