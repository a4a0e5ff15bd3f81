# A signed launcher copy keeps its launch data. osslsigncode signs a copy with a throwaway key
# and self-signed certificate made here by openssl; the signature verifies; the signed copy's dry
# run and its run of the target match the unsigned copy's; mklauncher --print reads it; copies
# made from copies, copies whose signature was removed and copies of an unstripped launcher (an
# objcopy adds a symbol) work; mklauncher refuses to append to a signed launcher.exe.
#
#   cmake -DBIN_DIR=... -DWORK_PARENT=... [-DEMULATOR=...] [-DOBJCOPY=...] -P signed_copy_test.cmake
#
# BIN_DIR holds the build's programs. Skipped when osslsigncode, openssl or objcopy is missing.
cmake_minimum_required(VERSION 3.21)
include("${CMAKE_CURRENT_LIST_DIR}/script_support.cmake")

find_program(OSSLSIGNCODE osslsigncode)
find_program(OPENSSL openssl)
if(NOT OBJCOPY)
  find_program(OBJCOPY NAMES x86_64-w64-mingw32-objcopy llvm-objcopy objcopy)
endif()
foreach(tool OSSLSIGNCODE OPENSSL OBJCOPY)
  if(NOT ${tool})
    string(TOLOWER "${tool}" name)
    skip("no ${name} found, which this test needs")
  endif()
endforeach()

start_work(signed_copy_test)
set(d "${WORK}")
windows_path(win_launcher "${BIN_DIR}/launcher.exe")
windows_path(win_python "${d}/python.exe")
file(COPY_FILE "${BIN_DIR}/recorder.exe" "${d}/python.exe")

run_tool("${OPENSSL}" req -x509 -newkey rsa:2048 -nodes -keyout "${d}/key.pem"
         -out "${d}/cert.pem" -days 2 -subj "/CN=launcher test signer"
         -addext extendedKeyUsage=codeSigning)
function(sign input output)
  file(REMOVE "${output}")
  run_tool("${OSSLSIGNCODE}" sign -certs "${d}/cert.pem" -key "${d}/key.pem" -in "${input}"
           -out "${output}")
  run_tool("${OSSLSIGNCODE}" verify -CAfile "${d}/cert.pem" -in "${output}")
endfunction()

# make_copy(SOURCE OUTPUT NOTE): a copy for a Python target whose interpreter is the recorder.
function(make_copy source output note)
  windows_path(win_source "${source}")
  windows_path(win_output "${output}")
  run_windows_ok("${d}/mklauncher.out" "${BIN_DIR}/mklauncher.exe" --allow-unknown-keys
                 "${win_source}" "${win_output}" binary_type=Python workspace_name=ws symlink_runfiles_enabled=0
                 "python_bin_path=${win_python}" use_zip_file=0 "note=${note}")
endfunction()

# dry(COPY OUTPUT): the copy's dry run, which must succeed.
function(dry copy output)
  run_windows_ok("${output}" "${copy}" "a b" --print_launcher_command)
endfunction()

# print(COPY OUTPUT): mklauncher --print of the copy, which must succeed.
function(print copy output)
  windows_path(win_copy "${copy}")
  run_windows_ok("${output}" "${BIN_DIR}/mklauncher.exe" --print "${win_copy}")
endfunction()

function(expect_same_files a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${a}" "${b}" RESULT_VARIABLE differs)
  if(differs)
    file(READ "${a}" text_a LIMIT 300)
    file(READ "${b}" text_b LIMIT 300)
    fail("${a} and ${b} differ: ${text_a} / ${text_b}")
  endif()
endfunction()

# run(NAME): of tool.exe, the dry run's output, the target's record without its process id and
# console (the first two items: six lines), and mklauncher --print's output.
function(run name)
  dry("${d}/tool.exe" "${d}/${name}.dry")
  windows_path(record "${d}/${name}.record")
  set(ENV{RECORDER_OUT} "${record}")
  set(ENV{RECORDER_EXIT} 7)
  run_windows(status "${d}/${name}.out" "${d}/tool.exe" "a b" "c\"d")
  unset(ENV{RECORDER_OUT})
  unset(ENV{RECORDER_EXIT})
  if(NOT status STREQUAL "7")
    file(READ "${d}/${name}.out" text)
    fail("the ${name} copy exited with ${status}: ${text}")
  endif()
  file_bytes(record "${d}/${name}.record")
  set(rest "${record}")
  foreach(line RANGE 1 6)
    string(REGEX MATCH "^( ([1-9a-f][0-9a-f]|0[0-9b-f]))* 0a" first "${rest}")
    if(first STREQUAL "")
      file(READ "${d}/${name}.record" text)
      fail("the ${name} record is short: ${text}")
    endif()
    string(LENGTH "${first}" length)
    string(SUBSTRING "${rest}" ${length} -1 rest)
  endforeach()
  file(WRITE "${d}/${name}.rest" "${rest}")
  print("${d}/tool.exe" "${d}/${name}.print")
endfunction()

make_copy("${BIN_DIR}/launcher.exe" "${d}/tool.exe" "café x")
run(unsigned)
file(SIZE "${d}/tool.exe" size)
sign("${d}/tool.exe" "${d}/signed.exe")
file(RENAME "${d}/signed.exe" "${d}/tool.exe")
file(SIZE "${d}/tool.exe" signed_size)
if(NOT signed_size GREATER size)
  fail("the signed copy is no larger: ${signed_size}")
endif()
run(signed)
foreach(part dry rest print)
  expect_same_files("${d}/unsigned.${part}" "${d}/signed.${part}")
endforeach()
file_bytes(printed "${d}/signed.print")
text_bytes(note_line "\nnote=café x\r\n")
string(FIND "${printed}" "${note_line}" at)
if(at EQUAL -1)
  file(READ "${d}/signed.print" text)
  fail("mklauncher --print: ${text}")
endif()

# expect_dry_as_signed(COPY): COPY dry-runs as the signed tool.exe, with its own path.
windows_path(win_tool "${d}/tool")
text_bytes(tool_bytes "${win_tool}")
file_bytes(signed_dry "${d}/signed.dry")
function(expect_dry_as_signed copy)
  dry("${copy}.exe" "${copy}.dry")
  windows_path(win_copy "${copy}")
  text_bytes(copy_bytes "${win_copy}")
  string(REPLACE "${tool_bytes}" "${copy_bytes}" expected "${signed_dry}")
  file_bytes(found "${copy}.dry")
  if(NOT found STREQUAL expected)
    file(READ "${copy}.dry" text)
    fail("${copy}.exe: ${text}")
  endif()
endfunction()

# Copies made the other ordinary ways. A copy made from a copy is byte for byte the copy made
# from the bare launcher, and its signed form dry-runs as the signed copy above.
make_copy("${BIN_DIR}/launcher.exe" "${d}/first.exe" "first")
make_copy("${d}/first.exe" "${d}/second.exe" "café x")
make_copy("${d}/second.exe" "${d}/second.exe" "café x")
make_copy("${BIN_DIR}/launcher.exe" "${d}/from-bare.exe" "café x")
expect_same_files("${d}/second.exe" "${d}/from-bare.exe")
sign("${d}/second.exe" "${d}/second-signed.exe")
expect_dry_as_signed("${d}/second-signed")

# A signed copy whose signature was removed keeps the signer's zero padding: it dry-runs and
# prints as before it was signed, for every padding (notes of 0 to 7 more bytes) and with a small
# block and one of over 64 KiB, which does not fit a command line.
string(REPEAT "v" 70000 large)
set(paddings "")
foreach(base small "${large}")
  foreach(extra_length RANGE 0 7)
    string(REPEAT "x" ${extra_length} extra)
    file(WRITE "${d}/entries" "binary_type=Python\nworkspace_name=ws\nsymlink_runfiles_enabled=0\n"
                              "python_bin_path=${win_python}\nuse_zip_file=0\nnote=${base}${extra}")
    windows_path(win_entries "${d}/entries")
    windows_path(win_plain "${d}/plain.exe")
    run_windows_ok("${d}/write.out" "${BIN_DIR}/launch_data_file.exe" write "${win_launcher}"
                   "${win_plain}" "${win_entries}")
    file(SIZE "${d}/plain.exe" unsigned_size)
    dry("${d}/plain.exe" "${d}/plain.dry")
    print("${d}/plain.exe" "${d}/plain.print")
    sign("${d}/plain.exe" "${d}/plain-signed.exe")
    file(REMOVE "${d}/again.exe")
    run_tool("${OSSLSIGNCODE}" remove-signature -in "${d}/plain-signed.exe" -out "${d}/again.exe")
    file(RENAME "${d}/again.exe" "${d}/plain.exe")
    dry("${d}/plain.exe" "${d}/unsigned.dry")
    print("${d}/plain.exe" "${d}/unsigned.print")
    expect_same_files("${d}/plain.dry" "${d}/unsigned.dry")
    expect_same_files("${d}/plain.print" "${d}/unsigned.print")
    file(SIZE "${d}/plain.exe" padded_size)
    math(EXPR padding "${padded_size} - ${unsigned_size}")
    list(APPEND paddings ${padding})
  endforeach()
endforeach()
foreach(padding RANGE 0 7)
  if(NOT padding IN_LIST paddings)
    fail("no copy left with ${padding} bytes of padding: ${paddings}")
  endif()
endforeach()

# A launcher linked without -s keeps its COFF symbol and string tables after its sections; a
# signed copy of it runs. objcopy writes the image alone, without the bytes after it.
run_tool("${OBJCOPY}" --add-symbol launcher_test_symbol=.text:0x10,global
         "${BIN_DIR}/launcher.exe" "${d}/unstripped-image.exe")
windows_path(win_image "${d}/unstripped-image.exe")
windows_path(win_unstripped "${d}/unstripped.exe")
run_windows_ok("${d}/bare.out" "${BIN_DIR}/launch_data_file.exe" bare "${win_image}"
               "${win_unstripped}")
make_copy("${d}/unstripped.exe" "${d}/unstripped-copy.exe" "café x")
sign("${d}/unstripped-copy.exe" "${d}/unstripped-signed.exe")
expect_dry_as_signed("${d}/unstripped-signed")

# A windowless copy (its header final before the signature) signs, verifies and runs: its child
# gets its arguments and its exit code is the copy's.
windows_path(win_gui "${d}/gui.exe")
run_windows_ok("${d}/mklauncher.out" "${BIN_DIR}/mklauncher.exe" --gui "${win_launcher}"
               "${win_gui}" binary_type=Python workspace_name=ws symlink_runfiles_enabled=0
               "python_bin_path=${win_python}" use_zip_file=0)
sign("${d}/gui.exe" "${d}/gui-signed.exe")
windows_path(record "${d}/gui.record")
set(ENV{RECORDER_OUT} "${record}")
set(ENV{RECORDER_EXIT} 9)
run_windows(status "${d}/gui.out" "${d}/gui-signed.exe" "a b")
unset(ENV{RECORDER_OUT})
unset(ENV{RECORDER_EXIT})
if(NOT status STREQUAL "9" OR NOT EXISTS "${d}/gui.record")
  file(READ "${d}/gui.out" text)
  fail("the signed windowless copy exited with ${status}: ${text}")
endif()

# A signed bare launcher carries no launch data, and mklauncher will not append to it.
sign("${BIN_DIR}/launcher.exe" "${d}/signed-launcher.exe")
windows_path(win_signed_launcher "${d}/signed-launcher.exe")
run_windows(status "${d}/bare.err" "${d}/signed-launcher.exe")
if(NOT status STREQUAL "1")
  fail("the signed bare launcher exited with ${status}")
endif()
expect_output("${d}/bare.err" "LAUNCHER ERROR: No data appended, cannot launch anything!\r\nLAUNCHER ERROR: Failed to parse launch info.\r\n"
              "the signed bare launcher")
windows_path(win_new "${d}/new.exe")
run_windows(status "${d}/refusal" "${BIN_DIR}/mklauncher.exe" "${win_signed_launcher}"
            "${win_new}" binary_type=Bash workspace_name=ws symlink_runfiles_enabled=0
            bash_bin_path=bash bash_file_rlocationpath=ws/t.sh)
if(NOT status STREQUAL "1")
  fail("mklauncher on a signed launcher exited with ${status}")
endif()
expect_output("${d}/refusal" "mklauncher: ${win_signed_launcher} is signed: make copies from an unsigned launcher.exe and sign each copy after writing its launch data\r\n"
              "mklauncher on a signed launcher")
if(EXISTS "${d}/new.exe")
  fail("mklauncher wrote a copy of a signed launcher")
endif()
end_work()
message("1 passed, 0 failed: signed copies keep their launch data")
