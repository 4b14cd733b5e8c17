#!/usr/bin/env bash
# three.js (GLTFLoader with its MeshoptDecoder and Draco decoder, in headless
# Chromium) reads the meshopt- and Draco-compressed exports and draws them as it
# draws the plain export: scripts/compare-renders.sh --compress on each case.
#   compressed-renders-test.sh ZOTPRS TEST_DATA_DIR OUTDIR
# The files: AS1 (cax-if/as1-oc-214.stp: many small parts in STEP colours), the
# 2CylinderEngine (a glTF source of 34 materials), a KiCad SOIC-8 (face colours, so
# parts of several primitives) and the CAx-IF S1 assembly (cax-if/s1_pe_214/
# s1_pe_214.stp: wireframe lines and two points beside its faces). Exit status 77 (skipped) when chromium or the
# fetched three.js or files are missing.
set -euo pipefail
zotprs=$1
data=$2
out=$3
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
command -v chromium >/dev/null || { echo "SKIPPED: chromium is missing"; exit 77; }
[ -f "$data/three/build/three.module.js" ] || { echo "SKIPPED: three.js was not fetched"; exit 77; }
files=(cax-if/as1-oc-214.stp glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb
  kicad/SOIC-8_3.9x4.9mm_P1.27mm.step cax-if/s1_pe_214/s1_pe_214.stp)
for file in "${files[@]}"; do
  [ -f "$data/$file" ] || { echo "SKIPPED: $data/$file was not fetched"; exit 77; }
done

# Bounds: quantization moves edges by a pixel here and there (0.01 % of the pixels
# and a mean of 0.03 measured); a missing part or a wrong material is thousands.
max_mean=0.5
max_share=0.5
min_drawn=10000
failed=0
for method in meshopt draco; do
  for file in "${files[@]}"; do
    case="$method ${file##*/}"
    dir="$out/$method-${file##*/}"
    rm -rf "$dir"
    if ! report=$(THREE="$data/three" "$scripts/compare-renders.sh" --compress "$method" \
      "$zotprs" "$data/$file" "$dir" 2>&1); then
      echo "FAILED $case: $report"
      failed=1
      continue
    fi
    mean=$(sed -n 's/^mean difference per channel: \([0-9.]*\) .*/\1/p' <<<"$report")
    share=$(sed -n 's/^pixels differing by more than 8: .*(\([0-9.]*\)%)/\1/p' <<<"$report")
    drawn=$(sed -n 's/^pixels other than the background: \([0-9]*\) and \([0-9]*\)/\1 \2/p' \
      <<<"$report")
    echo "$case: mean $mean, differing $share %, drawn $drawn"
    if ! awk -v m="$mean" -v s="$share" -v d="$drawn" -v mm=$max_mean -v ms=$max_share \
      -v md=$min_drawn 'BEGIN { split(d, n, " "); exit !(m != "" && m <= mm && s != "" &&
        s <= ms && n[1] >= md && n[2] >= md) }'; then
      echo "FAILED $case: beyond mean $max_mean, $max_share % or under $min_drawn drawn: $report"
      failed=1
    fi
  done
done
exit $failed
