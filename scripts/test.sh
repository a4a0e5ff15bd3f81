#!/bin/sh
# Sets up the machine, builds the release build, the hardened test build and the Clang build,
# and runs every test under Wine in the first two.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
for preset in mingw mingw-hardened clang; do
  echo "== build: $preset"
  scripts/build.sh "$preset" >/dev/null
done
for preset in mingw mingw-hardened; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$(nproc)"
done
