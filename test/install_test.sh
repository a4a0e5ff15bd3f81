#!/bin/sh
# install_test.sh BUILD_DIR: `cmake --install` and the ZIP archive hold the two programs, as
# built, and the README: nothing else, and no other executable.
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
expected="README.md
bin/launcher.exe
bin/mklauncher.exe"

cmake --install "$build" --prefix "$tmp/root" >/dev/null
installed=$(cd "$tmp/root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
  printf 'installed files:\n%s\nexpected:\n%s\n' "$installed" "$expected"
  exit 1
fi
for program in launcher mklauncher; do
  cmp "$tmp/root/bin/$program.exe" "$build/bin/$program.exe"
done

(cd "$tmp" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$tmp/package" >/dev/null)
archived=$(python3 -c 'import sys, zipfile
names = [n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")]
print("\n".join(sorted(names)))' "$tmp/package/launcher.zip")
if [ "$archived" != "$expected" ]; then
  printf 'archived files:\n%s\nexpected:\n%s\n' "$archived" "$expected"
  exit 1
fi
echo "installed and archived: $(echo $expected)"
