# What the test scripts (`cmake -P`) share: a work directory of their own, failing and skipping,
# and starting the Windows programs of the build (through EMULATOR when cross-building).
#
# The including script is given WORK_PARENT (a directory of the build tree) and, when
# cross-building, EMULATOR (the program that runs a Windows program).

# start_work(NAME): WORK is a new directory below WORK_PARENT, removed by fail() and end_work().
macro(start_work name)
  string(RANDOM LENGTH 10 work_suffix)
  set(WORK "${WORK_PARENT}/${name}.${work_suffix}")
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
endmacro()

function(end_work)
  file(REMOVE_RECURSE "${WORK}")
endfunction()

function(fail text)
  end_work()
  message(FATAL_ERROR "FAILED: ${text}")
endfunction()

# skip(REASON): ends the script, called at its top level, with the line that ctest reads as a
# skip (the test's SKIP_REGULAR_EXPRESSION "^skipped: "): a script cannot set its own exit
# status before CMake 3.29.
macro(skip reason)
  message("skipped: ${reason}")
  return()
endmacro()

# windows_path(OUT PATH): PATH as the Windows programs see it: under Wine on its Z: drive (the
# Unix root), on Windows in its native form.
function(windows_path out path)
  if(EMULATOR)
    string(REPLACE "/" "\\" path "${path}")
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    file(TO_NATIVE_PATH "${path}" native)
    set(${out} "${native}" PARENT_SCOPE)
  endif()
endfunction()

# run_windows(STATUS OUTPUT_FILE PROGRAM ARGS...): runs a Windows program, named by its path on
# this machine, with its stdout and stderr in OUTPUT_FILE; STATUS is its exit status.
function(run_windows status output_file program)
  windows_path(program "${program}")
  execute_process(COMMAND ${EMULATOR} "${program}" ${ARGN} RESULT_VARIABLE result
                  OUTPUT_FILE "${output_file}" ERROR_FILE "${output_file}")
  set(${status} "${result}" PARENT_SCOPE)
endfunction()

# run_windows_ok(OUTPUT_FILE PROGRAM ARGS...): run_windows; fails unless the program exits 0.
function(run_windows_ok output_file program)
  run_windows(status "${output_file}" "${program}" ${ARGN})
  if(NOT status STREQUAL "0")
    file(READ "${output_file}" text LIMIT 2000)
    get_filename_component(name "${program}" NAME)
    fail("${name} ${ARGV2} exited with ${status}: ${text}")
  endif()
endfunction()

# run_tool(PROGRAM ARGS...): runs a program of this machine; fails unless it exits 0. Its output
# (stdout and stderr) is in tool_output.
function(run_tool)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result STREQUAL "0")
    list(GET ARGN 0 program)
    get_filename_component(program "${program}" NAME)
    fail("${program} ${ARGV1} exited with ${result}: ${output}")
  endif()
  set(tool_output "${output}" PARENT_SCOPE)
endfunction()

# file_bytes(OUT PATH) and text_bytes(OUT TEXT): bytes written as " 0d 0a ...": two hex digits
# after a space each, so that a search or a replacement cannot cut a byte in half. A file read
# as text would lose its CRs.
function(file_bytes out path)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "(..)" " \\1" hex "${hex}")
  set(${out} "${hex} " PARENT_SCOPE)
endfunction()

function(text_bytes out text)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" " \\1" hex "${hex}")
  set(${out} "${hex} " PARENT_SCOPE)
endfunction()

# expect_output(PATH EXPECTED WHAT): the file holds exactly the text EXPECTED.
function(expect_output path expected what)
  file_bytes(found "${path}")
  text_bytes(wanted "${expected}")
  if(NOT found STREQUAL wanted)
    file(READ "${path}" text)
    fail("${what}: ${text}")
  endif()
endfunction()
