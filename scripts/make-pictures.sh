#!/usr/bin/env bash
# Makes the pictures the README shows again, from the fetched test data
# (scripts/fetch-test-data.sh build/test-data, run here when they are missing):
#   docs/pictures/as1.svg               the CAx-IF AS1 STEP assembly
#   docs/pictures/2CylinderEngine.svg   the glTF 2.0 2CylinderEngine of assimp-testmodels
# each `zotprs export FILE --format svg` in the default view, through
# scripts/run-sample.sh (which builds zotprs). Prints each picture's size and
# triangle count.
set -euo pipefail
cd "$(dirname "$0")/.."

data=build/test-data
scripts/fetch-test-data.sh "$data"
pictures=(
  "cax-if/as1-oc-214.stp as1.svg"
  "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb 2CylinderEngine.svg"
)
for picture in "${pictures[@]}"; do
  read -r source name <<<"$picture"
  if [ ! -f "$data/$source" ]; then
    echo "make-pictures: $data/$source could not be fetched; docs/pictures/$name is left as it is" >&2
    exit 1
  fi
  scripts/run-sample.sh "$data/$source" --format svg --output "docs/pictures/$name"
  echo "docs/pictures/$name: $(wc -c <"docs/pictures/$name") bytes," \
    "$(grep -c '<path' "docs/pictures/$name") triangles"
done
