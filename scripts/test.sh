#!/bin/sh
# Sets up the machine, builds the release build, the hardened test build and the Clang build,
# runs every test under Wine in the first two and starts the Clang build's launcher once.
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
# The Clang build has no suite of its own: its launcher.exe must at least start and read its
# (missing) launch data as the others do.
echo "== smoke: the Clang build's launcher.exe"
build/wine-run --start
status=0
build/wine-run build-clang/bin/launcher.exe >build-clang/smoke.out 2>&1 || status=$?
build/wine-run --stop
printf 'LAUNCHER ERROR: No data appended, cannot launch anything!\r\nLAUNCHER ERROR: Failed to parse launch info.\r\n' |
  cmp -s - build-clang/smoke.out && [ "$status" = 1 ] ||
  { echo "the Clang build's launcher.exe: exit $status: $(cat build-clang/smoke.out)"; exit 1; }
echo "the Clang build's launcher.exe starts"
