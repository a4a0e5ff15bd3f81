#!/bin/sh
# Builds every fuzz target of fuzz/ natively with Clang, the address and undefined-behaviour
# sanitizers and libFuzzer, and runs each for SECONDS (default 20) from the seeds in fuzz/seeds.
# One line per target ("NAME: N runs in S s"); on a finding the target's report and the input in
# hex, and a non-zero exit.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
out=$root/build-fuzz
mkdir -p "$out"
flags="-std=c++17 -g -O1 -fsanitize=address,undefined,fuzzer -fno-sanitize-recover=all -I$root"
build() {
  name=$1
  shift
  clang++ $flags -o "$out/$name" "$root/fuzz/${name}_fuzz.cc" "$@"
}
build manifest "$root/launcher/manifest_lookup.cc" "$root/launcher/utf8_text.cc"
build command_line "$root/launcher/command_line.cc"
build launch_data "$root/launcher/launch_data.cc" "$root/launcher/pe_layout.cc" "$root/src/main/native/windows/path_text.cc"
build app_exec_link "$root/launcher/app_exec_link.cc" "$root/src/main/native/windows/path_text.cc"
build pe_layout "$root/launcher/pe_layout.cc" "$root/src/main/native/windows/path_text.cc"
build bash_command "$root/launcher/bash_command.cc" "$root/launcher/command_line.cc"
build classpath_text "$root/launcher/classpath_text.cc" "$root/launcher/jvm_arguments.cc" \
  "$root/src/main/native/windows/path_text.cc"
status=0
for name in manifest command_line launch_data app_exec_link pe_layout bash_command classpath_text; do
  work=$(mktemp -d)
  log=$work/log
  # New inputs go to the first directory, a fresh one: the seeds stay as they are.
  if (cd "$work" && "$out/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    "$work" "$root/fuzz/seeds/$name") >"$log" 2>&1; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$log")
    echo "$name: ${runs:-no summary}"
  else
    status=1
    echo "$name: FINDING"
    grep -v '^#\|^INFO\|^\s*$' "$log" | head -60
    for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
      [ -f "$crash" ] || continue
      echo "input $(basename "$crash") in hex:"
      od -An -tx1 -v "$crash"
    done
  fi
  rm -rf "$work"
done
exit $status
