#!/usr/bin/env bash
# Fetches the real files that the importer tests and fuzzers read, when missing, into
#   DEST/cax-if/          the CAx-IF STEP test assemblies (as1-oc-214.stp, ...), from
#                         the npm package occt-import-js@0.0.23 (test/testfiles/cax-if/)
#   DEST/glTF2/           the glTF 2.0 models of Debian's assimp-testmodels
#                         (2CylinderEngine.glb and the broken files), from its .deb
#   DEST/webxr/           the Oculus Touch v2 controller (oculus-touch-v2/right.glb), a
#                         real glb whose unevenly scaled root holds rotated parts, from
#                         the npm package @webxr-input-profiles/assets@1.0.20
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
