#!/bin/sh
# A signed launcher copy keeps its launch data. osslsigncode signs a copy with a throwaway key
# and self-signed certificate made here; the signature verifies; the signed copy's dry run and
# its run of the target match the unsigned copy's; mklauncher --print reads it; mklauncher
# refuses to append to a signed launcher.exe. Usage: signed_copy_test.sh WINE_RUN BIN_DIR.
# Exit 77 (skipped) without osslsigncode or openssl.
set -eu
wine_run=$1
bin=$2
for tool in osslsigncode openssl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
done
export LC_ALL=C.UTF-8
d=$(mktemp -d /tmp/launcher_sign.XXXXXX)
trap 'rm -rf "$d"' EXIT
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
fail() { echo "FAILED: $*"; exit 1; }

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$d/key.pem" -out "$d/cert.pem" -days 2 \
  -subj "/CN=launcher test signer" -addext extendedKeyUsage=codeSigning >/dev/null 2>&1
sign() {
  osslsigncode sign -certs "$d/cert.pem" -key "$d/key.pem" -in "$1" -out "$2" >/dev/null ||
    fail "signing $1"
  osslsigncode verify -CAfile "$d/cert.pem" -in "$2" >/dev/null 2>&1 || fail "verifying $2"
}

cp "$bin/recorder.exe" "$d/python.exe"
"$wine_run" "$bin/mklauncher.exe" "$(win "$bin/launcher.exe")" "$(win "$d/tool.exe")" \
  binary_type=Python workspace_name=ws symlink_runfiles_enabled=0 \
  "python_bin_path=$(win "$d/python.exe")" use_zip_file=0 "note=café x"

# Each run: the dry run's output, the target's record (without its process id and console)
# and the exit status.
run() {
  "$wine_run" "$(win "$d/tool.exe")" "a b" --print_launcher_command >"$d/$1.dry" 2>&1 ||
    fail "dry run of the $1 copy"
  status=0
  RECORDER_OUT=$(win "$d/$1.record") RECORDER_EXIT=7 "$wine_run" "$(win "$d/tool.exe")" "a b" \
    'c"d' >"$d/$1.out" 2>&1 || status=$?
  [ "$status" = 7 ] || fail "the $1 copy exited with $status: $(cat "$d/$1.out")"
  tail -n +7 "$d/$1.record" >"$d/$1.rest"
  "$wine_run" "$bin/mklauncher.exe" --print "$(win "$d/tool.exe")" >"$d/$1.print" ||
    fail "mklauncher --print of the $1 copy"
}
run unsigned
size=$(stat -c %s "$d/tool.exe")
sign "$d/tool.exe" "$d/signed.exe"
mv "$d/signed.exe" "$d/tool.exe"
[ "$(stat -c %s "$d/tool.exe")" -gt "$size" ] || fail "the signed copy is no larger"
run signed
for part in dry rest print; do
  cmp -s "$d/unsigned.$part" "$d/signed.$part" ||
    fail "$part differs: $(cat "$d/unsigned.$part") / $(cat "$d/signed.$part")"
done
grep -q "^note=café x" "$d/signed.print" || fail "mklauncher --print: $(cat "$d/signed.print")"

# A signed bare launcher carries no launch data, and mklauncher will not append to it.
sign "$bin/launcher.exe" "$d/signed-launcher.exe"
status=0
"$wine_run" "$(win "$d/signed-launcher.exe")" >"$d/bare.err" 2>&1 || status=$?
[ "$status" = 1 ] || fail "the signed bare launcher exited with $status"
printf 'LAUNCHER ERROR: No data appended, cannot launch anything!\r\nLAUNCHER ERROR: Failed to parse launch info.\r\n' |
  cmp -s - "$d/bare.err" || fail "signed bare launcher: $(cat "$d/bare.err")"
status=0
"$wine_run" "$bin/mklauncher.exe" "$(win "$d/signed-launcher.exe")" "$(win "$d/new.exe")" \
  binary_type=Bash >"$d/refusal" 2>&1 || status=$?
[ "$status" = 1 ] || fail "mklauncher on a signed launcher exited with $status"
printf 'mklauncher: %s is signed: make copies from an unsigned launcher.exe and sign each copy after writing its launch data\r\n' \
  "$(win "$d/signed-launcher.exe")" | cmp -s - "$d/refusal" || fail "refusal: $(cat "$d/refusal")"
[ ! -e "$d/new.exe" ] || fail "mklauncher wrote a copy of a signed launcher"
echo "1 passed, 0 failed: signed copies keep their launch data"
