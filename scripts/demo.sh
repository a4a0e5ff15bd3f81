#!/bin/sh
# Sets up the machine, builds, and shows launcher copies at work under Wine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null

wine="$build/wine-run"
bin="$build/bin"
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
"$wine" --start
trap '"$wine" --stop' EXIT

# Runs a Windows program and shows its output and exit status.
show() {
  printf '$ %s\n' "$*"
  set +e
  "$wine" "$@"
  status=$?
  set -e
  echo "[exit status $status]"
  echo
}

echo "== A bare launcher carries no launch data"
cp "$bin/launcher.exe" "$demo/bare.exe"
show "$demo/bare.exe"

echo "== A launcher copy for a target: the launch data appended to launcher.exe"
show "$bin/mklauncher.exe" "$bin/launcher.exe" "$demo/hello.exe" \
  binary_type=Bash workspace_name=demo symlink_runfiles_enabled=0 \
  bash_bin_path='C:\tools\bash.exe' bash_file_rlocationpath=demo/hello.sh
show "$bin/mklauncher.exe" --print "$demo/hello.exe"
show "$demo/hello.exe" one two

echo "== Launch data that the launcher refuses"
show "$bin/mklauncher.exe" "$bin/launcher.exe" "$demo/odd.exe" binary_type=Perl
show "$demo/odd.exe"
show "$bin/mklauncher.exe" "$bin/launcher.exe" "$demo/none.exe" workspace_name=demo
show "$demo/none.exe"
