#!/bin/sh
# Makes the release for Linux build hosts, build/launcher-<version>-linux-x86_64.tar.gz: the
# Windows programs (launcher.exe, mklauncher.exe), the native mklauncher, the CMake package (which
# runs that native writer), the README, the licence and the docs, below launcher-<version>/.
# Byte for byte the same from the same sources: the files' times are SOURCE_DATE_EPOCH (or the
# last commit's time), the names sorted, the owner root, gzip without a time stamp.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh mingw >/dev/null
cmake -S . -B build-host-release -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
cmake --build build-host-release -j "$(nproc)" >/dev/null
version=$(sed -n 's/^project(launcher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=launcher-$version
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install build --prefix "$stage/$name" >/dev/null
cmake --install build-host-release --prefix "$stage/$name" >/dev/null
archive=build/$name-linux-$(uname -m).tar.gz
tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner -C "$stage" -cf - "$name" |
  gzip -9n >"$archive"
echo "$archive"
