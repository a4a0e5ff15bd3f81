#!/bin/sh
# Sets up the machine, builds, and shows launcher copies at work under Wine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null

wine="$build/wine-run"
bin="$build/bin"
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
"$wine" --start
trap '"$wine" --stop' EXIT

# Prints a command as "$ ...", each argument longer than 100 bytes cut to its start and length.
echo_command() {
  printf '$'
  for arg in "$@"; do
    if [ ${#arg} -gt 100 ]; then
      printf ' %s... (%d bytes)' "$(printf '%s' "$arg" | cut -c1-60)" ${#arg}
    else
      printf ' %s' "$arg"
    fi
  done
  printf '\n'
}

# Runs a Windows program and shows its output and exit status.
show() {
  echo_command "$@"
  set +e
  "$wine" "$@"
  status=$?
  set -e
  echo "[exit status $status]"
  echo
}

# Runs a launcher copy whose target is a Linux program in a terminal of its own. Wine gives a
# program started in a terminal a console, which the launcher's child shares; a launcher without
# one starts its child without a console window, and Wine drops what a Linux child writes then.
# Wine does not wait for a Linux child either: the terminal stays a moment for its output.
show_in_terminal() {
  echo_command "$@"
  command="'$wine'"
  for arg in "$@"; do command="$command '$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")'"; done
  script -qec "$command; status=\$?; sleep 1; exit \$status" /dev/null </dev/null | tr -d '\r' ||
    true
  echo
}

echo "== A bare launcher carries no launch data"
cp "$bin/launcher.exe" "$demo/bare.exe"
show "$demo/bare.exe"

echo "== A shell-script target, run by the machine's bash"
cat > "$demo/hello.sh" <<'SH'
#!/bin/bash
echo "hello.sh got $# arguments:"
for a in "$@"; do printf '  [%s]\n' "$a"; done
SH
chmod +x "$demo/hello.sh"
echo "demo/hello.sh $demo/hello.sh" > "$demo/hello.exe.runfiles_manifest"
show "$bin/mklauncher.exe" "$bin/launcher.exe" "$demo/hello.exe" \
  binary_type=Bash workspace_name=demo symlink_runfiles_enabled=0 \
  'bash_bin_path=Z:\bin\bash' bash_file_rlocationpath=demo/hello.sh
show "$bin/mklauncher.exe" --print "$demo/hello.exe"
show_in_terminal "$demo/hello.exe" 'two words' '$HOME' 'it'"'"'s' '*'

echo "== A Python target, run by the machine's python3"
cat > "$demo/hello.py" <<'PY'
import sys
print("hello.py sees sys.argv =", sys.argv)
PY
echo "demo/hello.py $demo/hello.py" > "$demo/hello_py.exe.runfiles_manifest"
show "$bin/mklauncher.exe" "$bin/launcher.exe" "$demo/hello_py.exe" \
  binary_type=Python workspace_name=demo symlink_runfiles_enabled=0 \
  'python_bin_path=Z:\usr\bin\python3' python_file_short_path=hello.py
show_in_terminal "$demo/hello_py.exe" 'a b' 'café 中'
echo "== The dry run: what the launcher would start"
show "$demo/hello_py.exe" --print_launcher_command 'a b'

echo "== A Java target with a long classpath, the JVM being the recording stand-in"
mkdir -p "$demo/jdk"
cp "$bin/recorder.exe" "$demo/jdk/java.exe"
cp "$bin/recorder.exe" "$demo/jdk/jar.exe"
classpath=""
for i in $(seq 1 400); do classpath="${classpath}lib/library-number-$i.jar;"; done
echo "-- the entries come from a file (one KEY=VALUE a line), as launch data of any size can"
{
  # printf, not echo: the shell's echo would read the "\b" of "\build" as a backspace.
  printf '%s\n' "binary_type=Java" "workspace_name=demo" "symlink_runfiles_enabled=0" \
    "java_bin_path=$(echo "Z:$demo/jdk/java.exe" | tr / '\\')" \
    "jar_bin_path=$(echo "Z:$demo/jdk/jar.exe" | tr / '\\')" \
    "java_start_class=com.example.Main" "classpath=$classpath"
} > "$demo/app-entries.txt"
show "$bin/mklauncher.exe" "$bin/launcher.exe" "$demo/app.exe" \
  "@$(echo "Z:$demo/app-entries.txt" | tr / '\\')" jvm_flags=-Xmx1g
echo "-- the dry run: the classpath goes through an argument file"
show "$demo/app.exe" --java_version=11 --print_launcher_command app-arg
# The dry run kept the argument file its command names; the demo has shown it.
rm -f "$demo"/app-*-classpath.txt
echo "-- a run: the stand-in records what it was given (its argv, and the argument file)"
RECORDER_OUT="$demo/record.txt"; export RECORDER_OUT
show "$demo/app.exe" --java_version=11 --jvm_flag=-Dk=v app-arg
echo "its command line:"
grep -a -A2 '^cmdline$' "$demo/record.txt" | tail -n 1
echo "the argument file it was pointed at (its first 150 bytes):"
grep -a -A2 '^file:@' "$demo/record.txt" | tail -n 1 | head -c 150; echo " ..."
unset RECORDER_OUT
echo

echo "== Launch data that the launcher would refuse is refused when it is written"
show "$bin/mklauncher.exe" "$bin/launcher.exe" "$demo/odd.exe" binary_type=Perl
show "$bin/mklauncher.exe" "$bin/launcher.exe" "$demo/none.exe" binary_type=Bash \
  workspace_name=demo symlink_runfiles_enabled=0 bash_bin_path=bash
show "$bin/mklauncher.exe" "$bin/launcher.exe" "$demo/typo.exe" binary_type=Bash \
  workspace_name=demo symlink_runfiles_enabled=0 bash_bin_path=bash \
  bash_file_rlocationpath=demo/hello.sh bash_file_rlocation=demo/hello.sh
