#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need. As root it
# installs what is missing with apt-get; otherwise it prints the command to run.
# Open CASCADE (STEP), tinygltf (glTF), Draco and meshoptimizer (compressed glTF
# meshes) serve the importers; Open CASCADE's CMake package names libtbb.so, which
# only libtbb-dev provides. pybind11, Python's headers, numpy and pytest serve the
# Python module and its test.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev
  libxml2-dev robin-map-dev nodejs pkg-config binutils valgrind
  libocct-data-exchange-dev libocct-ocaf-dev libtbb-dev libtinygltf-dev
  libdraco-dev libmeshoptimizer-dev
  pybind11-dev python3-dev python3-numpy python3-pytest python3-setuptools python3-pip
  help2man
)
# Debian's nodejs comes without npm, which fetches the glTF validator; a nodejs that
# bundles npm (and conflicts with Debian's) needs none.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  # Progress goes to standard error, so that piped output of the callers stays clean.
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
