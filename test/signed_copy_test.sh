#!/bin/sh
# A signed launcher copy keeps its launch data. osslsigncode signs a copy with a throwaway key
# and self-signed certificate made here; the signature verifies; the signed copy's dry run and
# its run of the target match the unsigned copy's; mklauncher --print reads it; copies made from
# copies, copies whose signature was removed and copies of an unstripped launcher work;
# mklauncher refuses to append to a signed launcher.exe. Usage: signed_copy_test.sh WINE_RUN BIN_DIR.
# Exit 77 (skipped) without osslsigncode or openssl.
set -eu
wine_run=$1
bin=$2
for tool in osslsigncode openssl x86_64-w64-mingw32-objcopy; do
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
  rm -f "$2"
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

# Copies made the other ordinary ways. A copy made from a copy is byte for byte the copy made
# from the bare launcher, and its signed form dry-runs as the signed copy above.
make_copy() {  # SOURCE OUTPUT [NOTE]
  "$wine_run" "$bin/mklauncher.exe" "$(win "$1")" "$(win "$2")" \
    binary_type=Python workspace_name=ws symlink_runfiles_enabled=0 \
    "python_bin_path=$(win "$d/python.exe")" use_zip_file=0 "note=${3:-café x}" ||
    fail "mklauncher $1 $2"
}
dry() {  # COPY OUTPUT
  "$wine_run" "$(win "$1")" "a b" --print_launcher_command >"$2" 2>&1 || fail "dry run of $1"
}
print() {  # COPY OUTPUT
  "$wine_run" "$bin/mklauncher.exe" --print "$(win "$1")" >"$2" 2>&1 || fail "--print of $1"
}
make_copy "$bin/launcher.exe" "$d/first.exe" "first"
make_copy "$d/first.exe" "$d/second.exe"
make_copy "$d/second.exe" "$d/second.exe"
make_copy "$bin/launcher.exe" "$d/from-bare.exe"
cmp -s "$d/second.exe" "$d/from-bare.exe" || fail "a copy of a copy differs from a copy of the launcher"
sign "$d/second.exe" "$d/second-signed.exe"
dry "$d/second-signed.exe" "$d/second-signed.dry"
sed "s|tool|second-signed|" "$d/signed.dry" | cmp -s - "$d/second-signed.dry" ||
  fail "signed copy of a copy: $(cat "$d/second-signed.dry")"

# A signed copy whose signature was removed keeps the signer's zero padding: it dry-runs and
# prints as before it was signed, for every padding (notes of 0 to 7 more bytes) and with a small
# block and one of over 64 KiB.
le64() {  # the 8-byte little-endian size trailer
  n=$1
  for _ in 1 2 3 4 5 6 7 8; do
    printf "\\$(printf '%03o' $((n % 256)))"
    n=$((n / 256))
  done
}
large=$(head -c 70000 /dev/zero | tr '\0' 'v')
paddings=""
for base in small "$large"; do
  for extra in "" x xx xxx xxxx xxxxx xxxxxx xxxxxxx; do
    # Written here: a block of over 64 KiB does not fit a command line.
    printf 'binary_type=Python\0workspace_name=ws\0symlink_runfiles_enabled=0\0python_bin_path=%s\0use_zip_file=0\0note=%s' \
      "$(win "$d/python.exe")" "$base$extra" >"$d/block"
    { cat "$bin/launcher.exe" "$d/block"; le64 "$(stat -c %s "$d/block")"; } >"$d/plain.exe"
    unsigned_size=$(stat -c %s "$d/plain.exe")
    dry "$d/plain.exe" "$d/plain.dry"
    print "$d/plain.exe" "$d/plain.print"
    sign "$d/plain.exe" "$d/plain-signed.exe"
    rm -f "$d/again.exe"
    osslsigncode remove-signature -in "$d/plain-signed.exe" -out "$d/again.exe" >/dev/null ||
      fail "removing the signature"
    mv "$d/again.exe" "$d/plain.exe"
    dry "$d/plain.exe" "$d/unsigned.dry"
    print "$d/plain.exe" "$d/unsigned.print"
    cmp -s "$d/plain.dry" "$d/unsigned.dry" || fail "unsigned again: $(head -c 300 "$d/unsigned.dry")"
    cmp -s "$d/plain.print" "$d/unsigned.print" ||
      fail "--print unsigned again: $(head -c 300 "$d/unsigned.print")"
    paddings="$paddings $(( $(stat -c %s "$d/plain.exe") - unsigned_size ))"
  done
done
for p in 0 1 2 3 4 5 6 7; do
  case "$paddings " in *" $p "*) ;; *) fail "no copy left with $p bytes of padding:$paddings" ;; esac
done

# A launcher linked without -s keeps its COFF symbol and string tables after its sections; a
# signed copy of it runs.
head -c -8 "$bin/launcher.exe" >"$d/stripped-image.exe"
x86_64-w64-mingw32-objcopy --add-symbol launcher_test_symbol=.text:0x10,global \
  "$d/stripped-image.exe" "$d/unstripped.exe" || fail "objcopy"
printf '\0\0\0\0\0\0\0\0' >>"$d/unstripped.exe"
make_copy "$d/unstripped.exe" "$d/unstripped-copy.exe"
sign "$d/unstripped-copy.exe" "$d/unstripped-signed.exe"
dry "$d/unstripped-signed.exe" "$d/unstripped.dry"
sed "s|tool|unstripped-signed|" "$d/signed.dry" | cmp -s - "$d/unstripped.dry" ||
  fail "signed unstripped copy: $(cat "$d/unstripped.dry")"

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
