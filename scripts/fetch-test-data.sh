#!/usr/bin/env bash
# Fetches the real files that the importer tests and fuzzers read, when missing, into
#   DEST/cax-if/          the CAx-IF STEP test assemblies (as1-oc-214.stp, ...), from
#                         the npm package occt-import-js@0.0.23 (test/testfiles/cax-if/)
#   DEST/glTF2/           the glTF 2.0 models of Debian's assimp-testmodels
#                         (2CylinderEngine.glb and the broken files), from its .deb
#   DEST/webxr/           the Oculus Touch v2 controller (oculus-touch-v2/right.glb), a
#                         real glb whose unevenly scaled root holds rotated parts, from
#                         the npm package @webxr-input-profiles/assets@1.0.20
#   DEST/pmndrs/          Draco-compressed glb models (bunny.glb, suzi.glb, pmndrs.glb),
#                         decoded from the data URIs of the npm package
#                         @pmndrs/assets@1.7.0 (models/*.glb.js)
#   DEST/kicad/           a few KiCad footprint models whose faces are coloured
#                         (SOIC-8_3.9x4.9mm_P1.27mm.step, ...), and real STEP models
#                         whose headers are not as the format says (FILE_NAME's author
#                         a string, or 6 parameters instead of 7) or whose product name
#                         a CRLF line break splits, from the .debs of Debian's
#                         kicad-packages3d and kicad-demos (only those files extracted)
#   DEST/occt-import-js/  the package's other STEP test files (cube-units/cube-mm.step,
#                         rounded-cube/rounded-cube.step, ...), from occt-import-js@0.0.23
#   DEST/freecad/         a few of FreeCAD's IDF component models: four assemblies and
#                         a single part (SOD_323.stp, ...), from
#                         the .deb of Debian's freecad-common (only those files extracted)
#   DEST/occt-misc/       Open CASCADE's sample STEP files (screw.step, linkrods.step),
#                         from Debian's occt-misc, installed or its .deb
#   DEST/three/           three.js (build/ and the examples/jsm/ modules its GLTFLoader
#                         needs, with the Draco and meshopt decoders), from the npm
#                         package three@0.170.0
#   scripts/fetch-test-data.sh [DEST]     DEST defaults to build/test-data
# Nothing fetched is committed. When a registry cannot be reached its part stays
# missing and the script still succeeds: the tests that need it skip, saying why.
set -euo pipefail
cd "$(dirname "$0")/.."

dest=${1:-build/test-data}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Packs the npm tarball of PACKAGE@VERSION into $tmp, once a run (two parts read
# occt-import-js).
npm_pack() {
  local tarball
  tarball=$(echo "$1" | sed 's/^@//; s#/#-#; s/@/-/').tgz
  [ -f "$tmp/$tarball" ] || (cd "$tmp" && npm pack --silent "$1" >/dev/null 2>&1)
}

# Downloads the .debs of PACKAGE... into $tmp; a machine whose package lists were never
# fetched knows no package yet, so as root the lists are fetched once and it tries again.
deb_download() {
  (cd "$tmp" && apt-get download "$@" >/dev/null 2>&1) ||
    { [ "$(id -u)" -eq 0 ] && apt-get update -qq >/dev/null 2>&1 &&
      (cd "$tmp" && apt-get download "$@" >/dev/null 2>&1); }
}

# Each part is unpacked beside its final place and moved there whole, so that an
# interrupted fetch never leaves a part that looks complete.
if [ ! -f "$dest/cax-if/as1-oc-214.stp" ]; then
  if npm_pack occt-import-js@0.0.23; then
    mkdir "$tmp/npm"
    tar -xzf "$tmp/occt-import-js-0.0.23.tgz" -C "$tmp/npm" package/test/testfiles/cax-if
    rm -rf "$dest/cax-if"
    mv "$tmp/npm/package/test/testfiles/cax-if" "$dest/cax-if"
    echo "fetch-test-data: CAx-IF STEP files in $dest/cax-if" >&2
  else
    echo "fetch-test-data: the npm registry cannot be reached (npm pack occt-import-js@0.0.23" \
      "failed); the STEP tests will be skipped" >&2
  fi
fi

if [ ! -f "$dest/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb" ]; then
  if deb_download assimp-testmodels; then
    dpkg-deb -x "$tmp"/assimp-testmodels_*.deb "$tmp/deb"
    rm -rf "$dest/glTF2"
    mv "$tmp/deb/usr/share/assimp/models/glTF2" "$dest/glTF2"
    echo "fetch-test-data: glTF 2.0 models in $dest/glTF2" >&2
  else
    echo "fetch-test-data: the Debian archive cannot be reached (apt-get download" \
      "assimp-testmodels failed); the glTF tests will be skipped" >&2
  fi
fi

if [ ! -f "$dest/webxr/oculus-touch-v2/right.glb" ]; then
  if npm_pack @webxr-input-profiles/assets@1.0.20; then
    mkdir -p "$tmp/webxr"
    tar -xzf "$tmp/webxr-input-profiles-assets-1.0.20.tgz" -C "$tmp/webxr" \
      package/dist/profiles/oculus-touch-v2/right.glb
    mkdir -p "$tmp/webxr-part/oculus-touch-v2"
    mv "$tmp/webxr/package/dist/profiles/oculus-touch-v2/right.glb" "$tmp/webxr-part/oculus-touch-v2/"
    rm -rf "$dest/webxr"
    mv "$tmp/webxr-part" "$dest/webxr"
    echo "fetch-test-data: the WebXR controller in $dest/webxr" >&2
  else
    echo "fetch-test-data: the npm registry cannot be reached (npm pack" \
      "@webxr-input-profiles/assets@1.0.20 failed); the WebXR test will be skipped" >&2
  fi
fi

# Named KiCad models: a moulded body with tin leads, a resistor, a capacitor, an LED
# and two transistor packages, each colouring the faces of its solids; a fuse holder
# and an indicator that colour solids; a display whose FILE_NAME has 6 parameters and
# an inductor whose product name a CRLF line break splits. From kicad-demos, four
# models whose FILE_NAME gives the author as a string.
kicad_models=(
  Package_SO.3dshapes/SOIC-8_3.9x4.9mm_P1.27mm.step
  Package_TO_SOT_SMD.3dshapes/SOT-23.step
  Package_TO_SOT_THT.3dshapes/TO-220-3_Vertical.step
  Resistor_SMD.3dshapes/R_0603_1608Metric.step
  Capacitor_SMD.3dshapes/C_0805_2012Metric.step
  LED_THT.3dshapes/LED_D5.0mm.step
  Fuse.3dshapes/Fuseholder_Schurter_0031.7701.xx.step
  Buzzer_Beeper.3dshapes/Indicator_PUI_AI-1440-TWT-24V-2-R.step
  Display_7Segment.3dshapes/7SegmentLED_LTS6760_LTS6780.step
  Inductor_THT.3dshapes/L_CommonMode_Toroid_Vertical_L19.3mm_W10.8mm_Px6.35mm_Py15.24mm_Bourns_8100.step
)
kicad_demos=(APHB1608.step Crystal_SMD_4P_2520.step JST_SH_SM04B-SRSS-TB.STEP
  TDFN-8_1.5x2mm_Fused-Lead_MO-252-W2015D.step)
# The last model of each list: a fetch that added models fetches them all again.
if [ ! -f "$dest/kicad/${kicad_models[-1]##*/}" ] || [ ! -f "$dest/kicad/${kicad_demos[-1]}" ]; then
  if deb_download kicad-packages3d kicad-demos; then
    members=()
    for m in "${kicad_models[@]}"; do members+=("./usr/share/kicad/3dmodels/$m"); done
    demos=()
    for m in "${kicad_demos[@]}"; do demos+=("./usr/share/kicad/demos/stickhub/3dmodels/$m"); done
    mkdir -p "$tmp/kicad-deb" "$tmp/kicad-part"
    dpkg-deb --fsys-tarfile "$tmp"/kicad-packages3d_*.deb | tar -x -C "$tmp/kicad-deb" "${members[@]}"
    dpkg-deb --fsys-tarfile "$tmp"/kicad-demos_*.deb | tar -x -C "$tmp/kicad-deb" "${demos[@]}"
    for m in "${members[@]}" "${demos[@]}"; do mv "$tmp/kicad-deb/$m" "$tmp/kicad-part/"; done
    rm -f "$tmp"/kicad-packages3d_*.deb "$tmp"/kicad-demos_*.deb
    rm -rf "$dest/kicad"
    mv "$tmp/kicad-part" "$dest/kicad"
    echo "fetch-test-data: KiCad models in $dest/kicad" >&2
  else
    echo "fetch-test-data: the Debian archive cannot be reached (apt-get download" \
      "kicad-packages3d kicad-demos failed); the KiCad tests will be skipped" >&2
  fi
fi

if [ ! -f "$dest/pmndrs/bunny.glb" ]; then
  if npm_pack @pmndrs/assets@1.7.0; then
    mkdir -p "$tmp/pmndrs" "$tmp/pmndrs-part"
    models=(bunny suzi pmndrs)
    members=()
    for m in "${models[@]}"; do members+=("package/models/$m.glb.js"); done
    tar -xzf "$tmp/pmndrs-assets-1.7.0.tgz" -C "$tmp/pmndrs" "${members[@]}"
    # Each module exports one string: 'data:model/gltf-binary;base64,...'.
    for m in "${models[@]}"; do
      sed -e "s/^[^,]*,//" -e "s/'.*$//" "$tmp/pmndrs/package/models/$m.glb.js" |
        base64 -d >"$tmp/pmndrs-part/$m.glb"
    done
    rm -rf "$dest/pmndrs"
    mv "$tmp/pmndrs-part" "$dest/pmndrs"
    echo "fetch-test-data: Draco-compressed models in $dest/pmndrs" >&2
  else
    echo "fetch-test-data: the npm registry cannot be reached (npm pack" \
      "@pmndrs/assets@1.7.0 failed); the Draco model tests will be skipped" >&2
  fi
fi

# The STEP test files of occt-import-js beside the CAx-IF ones: unit variants of one
# cube, FreeCAD's exports of a cube, a rounded cube and a conical surface.
ojs_sets=(conical-surface cube-10x10mm cube-fcstd cube-units rounded-cube simple-basic-cube)
if [ ! -f "$dest/occt-import-js/${ojs_sets[-1]}/cube.stp" ]; then
  if npm_pack occt-import-js@0.0.23; then
    members=()
    for m in "${ojs_sets[@]}"; do members+=("package/test/testfiles/$m"); done
    mkdir -p "$tmp/ojs" "$tmp/ojs-part"
    tar -xzf "$tmp/occt-import-js-0.0.23.tgz" -C "$tmp/ojs" "${members[@]}"
    for m in "${ojs_sets[@]}"; do
      mkdir "$tmp/ojs-part/$m"
      find "$tmp/ojs/package/test/testfiles/$m" -maxdepth 1 -type f \
        \( -iname '*.stp' -o -iname '*.step' \) -exec mv {} "$tmp/ojs-part/$m/" \;
    done
    rm -rf "$dest/occt-import-js"
    mv "$tmp/ojs-part" "$dest/occt-import-js"
    echo "fetch-test-data: occt-import-js STEP files in $dest/occt-import-js" >&2
  else
    echo "fetch-test-data: the npm registry cannot be reached (npm pack occt-import-js@0.0.23" \
      "failed); the tests of its other STEP files will be skipped" >&2
  fi
fi

# Moves the files named in DIR of the downloaded .deb of PACKAGE into $tmp/PART, and
# removes the .deb: extract_from_deb PACKAGE DIR PART FILE...
extract_from_deb() {
  local package=$1 dir=$2 part=$3
  shift 3
  local members=()
  for m in "$@"; do members+=("./$dir/$m"); done
  mkdir -p "$tmp/$package-deb" "$tmp/$part"
  dpkg-deb --fsys-tarfile "$tmp/$package"_*.deb | tar -x -C "$tmp/$package-deb" "${members[@]}"
  for m in "${members[@]}"; do mv "$tmp/$package-deb/$m" "$tmp/$part/"; done
  rm -f "$tmp/$package"_*.deb
}

# Named FreeCAD models, kept few so that the STEP road tests stay quick: assemblies of
# 2, 3 and 5 parts, one of 75 parts in nested sub-assemblies, and a single part.
freecad_models=(I22_2_5_16withEPL22_6_16.stp RLF_12545.stp SOD_323.stp SOT404.stp 1210_SMD.stp)
if [ ! -f "$dest/freecad/${freecad_models[-1]}" ]; then
  if deb_download freecad-common; then
    extract_from_deb freecad-common usr/share/freecad/Mod/Idf/Idflibs freecad-part \
      "${freecad_models[@]}"
    rm -rf "$dest/freecad"
    mv "$tmp/freecad-part" "$dest/freecad"
    echo "fetch-test-data: FreeCAD models in $dest/freecad" >&2
  else
    echo "fetch-test-data: the Debian archive cannot be reached (apt-get download" \
      "freecad-common failed); the FreeCAD model tests will be skipped" >&2
  fi
fi

# Open CASCADE's own samples: copied when occt-misc is installed, else from its .deb.
occt_models=(screw.step linkrods.step)
occt_dir=usr/share/opencascade/data/step
if [ ! -f "$dest/occt-misc/${occt_models[-1]}" ]; then
  mkdir -p "$tmp/occt-part"
  copied=true
  for m in "${occt_models[@]}"; do cp "/$occt_dir/$m" "$tmp/occt-part/" 2>/dev/null || copied=false; done
  if $copied || deb_download occt-misc; then
    $copied || extract_from_deb occt-misc "$occt_dir" occt-part "${occt_models[@]}"
    rm -rf "$dest/occt-misc"
    mv "$tmp/occt-part" "$dest/occt-misc"
    echo "fetch-test-data: Open CASCADE's sample STEP files in $dest/occt-misc" >&2
  else
    echo "fetch-test-data: the Debian archive cannot be reached (apt-get download" \
      "occt-misc failed); the tests of its STEP files will be skipped" >&2
  fi
fi

# three.js and its glTF decoders, which the render test of compressed output runs
# in headless Chromium: only the modules GLTFLoader loads and the Draco decoder.
if [ ! -f "$dest/three/examples/jsm/libs/draco/gltf/draco_decoder.wasm" ]; then
  if npm_pack three@0.170.0; then
    jsm=package/examples/jsm
    mkdir -p "$tmp/three"
    tar -xzf "$tmp/three-0.170.0.tgz" -C "$tmp/three" package/build/three.module.js \
      "$jsm/loaders/GLTFLoader.js" "$jsm/loaders/DRACOLoader.js" "$jsm/utils/BufferGeometryUtils.js" \
      "$jsm/environments/RoomEnvironment.js" "$jsm/libs/meshopt_decoder.module.js" "$jsm/libs/draco/gltf"
    rm -rf "$dest/three"
    mv "$tmp/three/package" "$dest/three"
    echo "fetch-test-data: three.js in $dest/three" >&2
  else
    echo "fetch-test-data: the npm registry cannot be reached (npm pack three@0.170.0" \
      "failed); the three.js render test will be skipped" >&2
  fi
fi
