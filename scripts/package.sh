#!/usr/bin/env bash
# Builds the Debian package of the booth with CPack from the release tree (build/, or the tree
# given), building that tree first where needed, and prints the package's path:
# <tree>/packages/y4-ruzuvar_<version>_<architecture>.deb. The version is the project's
# (project() in CMakeLists.txt).
# Usage: scripts/package.sh [build-tree]
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build}

scripts/install-deps.sh
if [ -f "$tree/CMakeCache.txt" ]; then
  cmake --build "$tree"
elif [ "$tree" = build ]; then
  scripts/build.sh release
else
  echo "package: $tree is not a configured build tree" >&2
  exit 2
fi

packages="$tree/packages"
rm -f "$packages"/*.deb
if ! log=$(cd "$tree" && cpack -G DEB 2>&1); then
  echo "$log" >&2
  exit 1
fi
shopt -s nullglob
made=("$packages"/*.deb)
if [ ${#made[@]} -ne 1 ]; then
  echo "package: expected one package in $packages, found ${#made[@]}" >&2
  exit 1
fi
realpath "${made[0]}"
