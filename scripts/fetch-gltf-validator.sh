#!/usr/bin/env bash
# Installs the Khronos glTF-Validator (the npm package gltf-validator, pinned) into
# DIR when it is not there yet, for scripts/validate-gltf.js and the tests that run it.
#   scripts/fetch-gltf-validator.sh DIR
# Exit status: 0 installed or already there; 0 as well when the npm registry cannot
# be reached, with the reason in DIR/UNREACHABLE, so that the tests that need the
# validator skip and say why; 1 when node or npm is missing or the install failed
# although the registry answers.
set -euo pipefail

version=2.0.0-dev.3.10
dir=${1:?usage: fetch-gltf-validator.sh DIR}
package=$dir/node_modules/gltf-validator

for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "fetch-gltf-validator: $tool is missing (scripts/install-deps.sh installs nodejs)" >&2
    exit 1
  fi
done

mkdir -p "$dir"
rm -f "$dir/UNREACHABLE"
if [ "$(node -p "try { require('$package/package.json').version } catch (e) { '' }")" = "$version" ]; then
  exit 0
fi

npm_args=(--prefix "$dir" --no-save --no-package-lock --no-audit --no-fund --loglevel=error
          --fetch-retries=1 --fetch-timeout=30000)
if timeout 300 npm install "${npm_args[@]}" "gltf-validator@$version" >&2; then
  exit 0
fi
if ! timeout 60 npm ping --fetch-retries=0 --fetch-timeout=20000 >/dev/null 2>&1; then
  echo "the npm registry cannot be reached, so gltf-validator@$version is not installed" \
    >"$dir/UNREACHABLE"
  cat "$dir/UNREACHABLE" >&2
  exit 0
fi
echo "fetch-gltf-validator: npm could not install gltf-validator@$version" >&2
exit 1
