#!/usr/bin/env bash
# The reliability checks CI runs after its test runs: each fuzz target for about 30
# seconds under the address and undefined-behaviour sanitizers, and the command-line
# tool under valgrind's memcheck on the examples and on a fetched STEP and glTF file,
# any error or definite leak failing the run.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== fuzz targets (${ZOT_FUZZ_SECONDS:-30} s each, address + undefined-behaviour sanitizers)"
scripts/run-fuzzers.sh "${ZOT_FUZZ_SECONDS:-30}"

echo "== zotprs under valgrind memcheck"
# The debug build of the test run serves when it is there; otherwise a build of the
# tool alone.
build=${ZOT_VALGRIND_BUILD_DIR:-build/dev}
if [ ! -f "$build/build.ninja" ]; then
  build=build/ci-valgrind
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOT_BUILD_TESTS=OFF \
    -DZOT_WARNINGS_AS_ERRORS=ON >/dev/null
fi
cmake --build "$build" --target zotprs -j "$(nproc)" >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
memcheck=(valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --quiet
  --suppressions=scripts/valgrind.supp)
"${memcheck[@]}" "$build/tools/zotprs" export >/dev/null
echo "sample: clean"
for format in glb svg; do
  "${memcheck[@]}" "$build/tools/zotprs" export --format "$format" --output "$out/sample.$format"
  echo "sample as $format: clean"
done
for f in docs/examples/*.json; do
  "${memcheck[@]}" "$build/tools/zotprs" export "$f" --format raw --output "$out/export.bin"
  echo "$f: clean"
done
data="$build/test-data"
scripts/fetch-test-data.sh "$data"
for f in "$data/cax-if/as1-oc-214.stp" "$data/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"; do
  [ -f "$f" ] || continue
  # As glb: the import with the parts' geometry, the export and the scene writer.
  "${memcheck[@]}" "$build/tools/zotprs" export "$f" --format glb --output "$out/export.glb"
  echo "$(basename "$f") as glb: clean"
  # The summary, with the parts' geometry for the extent.
  "${memcheck[@]}" "$build/tools/zotprs" info "$f" --format json >/dev/null
  echo "$(basename "$f") info: clean"
done

# The export's tree and the navigator under memcheck too: a placement that a tree's
# arena was wrongly left to free once leaked here unseen by the sanitizer build. The
# deep tree's test is left to the other builds: under memcheck it alone takes a minute.
for t in tests/v4export/tree/v4export_tree_tests tests/navigation/prodnav_test; do
  [ -x "$build/$t" ] || continue
  "${memcheck[@]}" "$build/$t" --gtest_filter='-DeepTree*' --gtest_brief=1 >/dev/null
  echo "$(basename "$t"): clean"
done
