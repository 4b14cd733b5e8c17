#!/usr/bin/env bash
# Installs what is missing, builds the command-line tool and exports the embedded
# sample assembly, printing the readable view. Extra arguments go to `zotprs export`.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
mkdir -p build
log=build/run-sample.log
# The build's own output goes to a log, shown only when the build fails, so that
# standard output carries the export alone.
if ! { cmake --preset release -DZOT_BUILD_TESTS=OFF &&
       cmake --build build/release --target zotprs -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
exec build/release/tools/zotprs export "$@"
