#!/bin/sh
# Builds the fuzz targets of the portable rules (the fuzz preset: Clang, the address and
# undefined-behaviour sanitizers, libFuzzer) and runs each for SECONDS (default 20) from the seeds
# in fuzz/seeds. One line per target ("NAME: N runs in S s"); on a finding the target's report
# and the input in hex, and a non-zero exit.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
status=0
for name in manifest command_line launch_data app_exec_link pe_layout bash_command classpath_text; do
  work=$(mktemp -d)
  log=$work/log
  # New inputs go to the first directory, a fresh one: the seeds stay as they are.
  if (cd "$work" && "$root/build-fuzz/bin/${name}_fuzz" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 "$work" "$root/fuzz/seeds/$name") >"$log" 2>&1; then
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
