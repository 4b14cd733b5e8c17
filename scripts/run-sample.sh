#!/usr/bin/env bash
# Installs what is missing, builds the command-line tool and exports the embedded
# sample assembly, printing the readable view. Extra arguments go to `zotprs export`.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release -DZOT_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target zotprs -j "$(nproc)" >/dev/null
exec build/release/tools/zotprs export "$@"
