#!/bin/sh
# Sets up the machine; builds the portable rules natively and fuzzes them (20 s each);
# builds the writer (mklauncher) natively and runs its tests;
# builds the release build, the hardened test build and the Clang build, runs every test under
# Wine in the first two and starts the Clang build's launcher once; then configures, builds and
# tests the release build in a multi-config tree (Ninja Multi-Config: the programs of each
# configuration in bin/<config>/, as Visual Studio lays them out) with the commands a Windows
# engineer uses.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
# The portable rules include no Windows header, directly or through another: the fuzz preset
# compiles their one library (cmake/launcher_rules.cmake) natively.
echo "== fuzz: the byte and text rules, natively, with the sanitizers"
scripts/fuzz.sh
# The writer runs on the build host too: built by the host's compiler, its tests run natively.
echo "== the writer on this host: build and tests"
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc)" >/dev/null
ctest --preset host -j "$(nproc)"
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

echo "== multi-config tree: build-multi, Release"
cmake -S . -B build-multi -G "Ninja Multi-Config" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build-multi --config Release -j "$(nproc)" >/dev/null
# No test needs a Unix shell or python3: this run's PATH has neither (the Wine runner, a script
# of the build, starts through its own "#!" line).
no_shell=$(mktemp -d)
trap 'rm -rf "$no_shell"' EXIT
for tool in /usr/sbin/* /usr/bin/* /usr/local/bin/*; do
  case "${tool##*/}" in sh | dash | bash | rbash | python | python3*) ;; *) ln -sf "$tool" "$no_shell/" ;; esac
done
PATH=$no_shell ctest --test-dir build-multi -C Release -j "$(nproc)" --output-on-failure
