#!/usr/bin/env bash
# Builds the Debian package from a release build without tests (build/package) and checks it with
# lintian when lintian is installed. Prints the path of the .deb last.
# usage: scripts/package-deb.sh   (CMAKE_BUILD_PARALLEL_LEVEL sets the build jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVA_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr ${CORVA_PACKAGE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/corva_*.deb | head -n 1)
if command -v lintian >/dev/null; then
  # Errors fail the script; warnings are printed for the maintainer.
  lintian --fail-on error "$deb"
fi
echo "$deb"
