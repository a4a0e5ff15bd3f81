#!/bin/sh
# Configures and builds one configure preset of CMakePresets.json: "mingw" (the default) is the
# release build in ./build, "mingw-hardened" the test build in ./build-hardened, "clang" the
# programs built with Clang in ./build-clang.
set -eu
cd "$(dirname "$0")/.."
preset=${1:-mingw}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
