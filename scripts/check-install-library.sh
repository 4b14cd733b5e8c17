#!/usr/bin/env bash
# Builds the libraries alone (no tool, tests or Python module) and installs them into
# a temporary prefix: the install needs nothing that only the tool's build makes, the
# platform's internals stay uninstalled, and the installed headers compile on their
# own. ZOT_BUILD_DIR selects the build directory (default build/library-only).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${ZOT_BUILD_DIR:-build/library-only}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOT_BUILD_TOOLS=OFF \
  -DZOT_BUILD_TESTS=OFF -DZOT_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build_dir"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

include=$prefix/include/ZOTPrsExport
status=0
for header in ProdNavV4.h ProdNav.h platform/ZOTRawCollPV.h platform/ZOTListVal.h \
  reader/ExportDecoder.h format/ExportFormat.h; do
  [ -f "$include/$header" ] || { echo "not installed: $header"; status=1; }
done
# The tool's headers come with the tool; the platform's internals never.
for header in Version.h Files.h Arena.h SmallVector.h BlockRecycler.h AddressSanitizer.h; do
  [ -z "$(find "$prefix/include" -name "$header")" ] || { echo "installed: $header"; status=1; }
done

"${CXX:-c++}" -std=c++17 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" \
  -x c++ - <<'CODE' || status=1
#include <ZOTPrsExport/ProdNavV4.h>
#include <ZOTPrsExport/platform/ZOTListValZOTBaseUnknown_var.h>
#include <ZOTPrsExport/platform/ZOTListValZOTUnicodeString.h>
#include <ZOTPrsExport/platform/ZOTRawCollPV.h>
int Sum(ZOTRawCollPV& items, ZOTListValZOTUnicodeString& names) {
  return items.Size() + names.Size() + (items[1] != nullptr);
}
CODE
[ "$status" = 0 ] && echo "library-only install: ok"
exit "$status"
