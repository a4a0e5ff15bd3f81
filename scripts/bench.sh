#!/bin/sh
# Sets up the machine, builds, and runs the benchmark under Wine: prints the table and writes
# it as CSV to build/launcher_bench.csv (or $1). The number of runs per measure is $2 (40).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
csv=${1:-$build/launcher_bench.csv}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null
"$build/wine-run" --start
trap '"$build/wine-run" --stop' EXIT
case "$csv" in /*) ;; *) csv="$(pwd)/$csv" ;; esac
"$build/wine-run" "$build/bin/launcher_bench.exe" "Z:$(echo "$csv" | tr / '\\')" "${2:-40}"
