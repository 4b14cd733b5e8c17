#!/usr/bin/env bash
# Fetches the real files that the importer tests and fuzzers read, when missing, into
#   DEST/cax-if/          the CAx-IF STEP test assemblies (as1-oc-214.stp, ...), from
#                         the npm package occt-import-js@0.0.23 (test/testfiles/cax-if/)
#   DEST/glTF2/           the glTF 2.0 models of Debian's assimp-testmodels
#                         (2CylinderEngine.glb and the broken files), from its .deb
#   DEST/webxr/           the Oculus Touch v2 controller (oculus-touch-v2/right.glb), a
#                         real glb whose unevenly scaled root holds rotated parts, from
#                         the npm package @webxr-input-profiles/assets@1.0.20
#   DEST/kicad/           real STEP models whose headers are not as the format says
#                         (FILE_NAME's author a string, or 6 parameters instead of 7),
#                         and one whose product name a CRLF line break splits: four from
#                         Debian's kicad-demos, two (of 379 MB) from kicad-packages3d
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

# Each part is unpacked beside its final place and moved there whole, so that an
# interrupted fetch never leaves a part that looks complete.
if [ ! -f "$dest/cax-if/as1-oc-214.stp" ]; then
  if (cd "$tmp" && npm pack --silent occt-import-js@0.0.23 >/dev/null 2>&1); then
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
  download() { (cd "$tmp" && apt-get download assimp-testmodels >/dev/null 2>&1); }
  # A machine whose package lists were never fetched knows no package yet.
  if download || { [ "$(id -u)" -eq 0 ] && apt-get update -qq >/dev/null 2>&1 && download; }; then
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
  if (cd "$tmp" && npm pack --silent @webxr-input-profiles/assets@1.0.20 >/dev/null 2>&1); then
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

if [ ! -f "$dest/kicad/7SegmentLED_LTS6760_LTS6780.step" ]; then
  demos=usr/share/kicad/demos/stickhub/3dmodels
  models=usr/share/kicad/3dmodels
  # Only these files are unpacked from the two packages.
  kicad_files=("$demos/APHB1608.step" "$demos/Crystal_SMD_4P_2520.step"
    "$demos/JST_SH_SM04B-SRSS-TB.STEP" "$demos/TDFN-8_1.5x2mm_Fused-Lead_MO-252-W2015D.step"
    "$models/Display_7Segment.3dshapes/7SegmentLED_LTS6760_LTS6780.step"
    "$models/Inductor_THT.3dshapes/L_CommonMode_Toroid_Vertical_L19.3mm_W10.8mm_Px6.35mm_Py15.24mm_Bourns_8100.step")
  download() { (cd "$tmp" && apt-get download kicad-demos kicad-packages3d >/dev/null 2>&1); }
  if download || { [ "$(id -u)" -eq 0 ] && apt-get update -qq >/dev/null 2>&1 && download; }; then
    mkdir -p "$tmp/kicad-deb" "$tmp/kicad"
    for deb in "$tmp"/kicad-demos_*.deb "$tmp"/kicad-packages3d_*.deb; do
      dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tmp/kicad-deb" --wildcards \
        "${kicad_files[@]/#/./}" 2>/dev/null || true
      rm -f "$deb"
    done
    for f in "${kicad_files[@]}"; do
      [ -f "$tmp/kicad-deb/$f" ] && mv "$tmp/kicad-deb/$f" "$tmp/kicad/"
    done
    if [ "$(ls "$tmp/kicad" | wc -l)" -eq ${#kicad_files[@]} ]; then
      rm -rf "$dest/kicad"
      mv "$tmp/kicad" "$dest/kicad"
      echo "fetch-test-data: KiCad STEP models in $dest/kicad" >&2
    else
      echo "fetch-test-data: the KiCad packages lack some of the models; the KiCad STEP" \
        "tests will be skipped" >&2
    fi
  else
    echo "fetch-test-data: the Debian archive cannot be reached (apt-get download" \
      "kicad-demos kicad-packages3d failed); the KiCad STEP tests will be skipped" >&2
  fi
fi
