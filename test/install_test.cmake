# `cmake --install` and the ZIP archive of `cpack` hold what a release holds, laid out by
# GNUInstallDirs (the two programs, as built, the README, LICENSE and docs/, the CMake package)
# and nothing else; a consumer project builds launcher copies with the installed package; the
# native writer (on a build host that is not Windows) writes the same bytes as mklauncher.exe; a
# copy that the consumer made runs. Run as
#   cmake -DBUILD_DIR=... -DCONFIG=... -DLAUNCHER=... -DMKLAUNCHER=... -DRECORDER=...
#         -DSOURCE_DIR=... -DVERSION=... [-DEMULATOR=...] -P install_test.cmake
# where CONFIG is the configuration to install (the one of a multi-config tree, or the build
# type of a single-config one) and LAUNCHER and MKLAUNCHER are the programs built for it.
cmake_minimum_required(VERSION 3.20)
foreach(variable BUILD_DIR CONFIG LAUNCHER MKLAUNCHER RECORDER SOURCE_DIR VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "install_test.cmake: ${variable} is not set")
  endif()
endforeach()

set(WORK_PARENT "${BUILD_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/script_support.cmake")
start_work(install_test)

# The files below DIR, relative and sorted.
function(list_files dir out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()
set(doc share/doc/launcher)
set(expected bin/launcher.exe bin/mklauncher.exe lib/cmake/launcher/launcherConfig.cmake
    lib/cmake/launcher/launcherConfigVersion.cmake lib/cmake/launcher/launcher_add_copy.cmake
    ${doc}/LICENSE ${doc}/README.md
    ${doc}/docs/behaviour.md ${doc}/docs/fuzzing.md ${doc}/docs/size-and-speed.md
    ${doc}/docs/verification.md ${doc}/docs/windows-bash-quoting.md)
list(SORT expected)

# Each: the directory that holds what was installed or archived.
function(check what dir)
  list_files("${dir}" found)
  if(NOT found STREQUAL expected)
    fail("${what}: ${found}; expected: ${expected}")
  endif()
  foreach(pair "bin/launcher.exe=${LAUNCHER}" "bin/mklauncher.exe=${MKLAUNCHER}"
          "${doc}/LICENSE=${SOURCE_DIR}/LICENSE")
    string(REGEX MATCH "^([^=]*)=(.*)$" _ "${pair}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${dir}/${CMAKE_MATCH_1}"
                            "${CMAKE_MATCH_2}" RESULT_VARIABLE differs)
    if(differs)
      fail("${what}: ${CMAKE_MATCH_1} is not ${CMAKE_MATCH_2}")
    endif()
  endforeach()
endfunction()

# run(WHAT ARGS...): runs a command of this machine, which must succeed; OUTPUT is its output.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(status)
    fail("${what}: ${status}: ${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

run("cmake --install --config ${CONFIG}" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --config
    "${CONFIG}" --prefix "${WORK}/root")
check("installed files" "${WORK}/root")

set(zip launcher-${VERSION}-win64.zip)
run("cpack -C ${CONFIG}" ${CMAKE_CPACK_COMMAND} -G ZIP -C "${CONFIG}" --config
    "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK}/package")
if(NOT EXISTS "${WORK}/package/${zip}")
  fail("cpack -C ${CONFIG} made no ${zip}: ${output}")
endif()
file(ARCHIVE_EXTRACT INPUT "${WORK}/package/${zip}" DESTINATION "${WORK}/unpacked")
check("archived files" "${WORK}/unpacked")

# The writer that the consumer's build runs: on Windows the installed mklauncher.exe; elsewhere a
# native one, built from the same sources as a build engineer builds it (the host preset's
# configuration), without its tests.
if(EMULATOR)
  run("the native writer: configure" ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK}/host"
      -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF)
  run("the native writer: build" ${CMAKE_COMMAND} --build "${WORK}/host")
  set(writer "${WORK}/host/bin/mklauncher")
  run("the native writer: --version" "${writer}" --version)
  if(NOT output STREQUAL "mklauncher ${VERSION}\n")
    fail("the native writer's --version: ${output}")
  endif()
  # Installed into the prefix of the Windows programs: the package finds it there, and the
  # consumer names no writer.
  run("the native writer: install" ${CMAKE_COMMAND} --install "${WORK}/host" --prefix "${WORK}/root")
  set(writer "${WORK}/root/bin/mklauncher")
else()
  set(writer "${WORK}/root/bin/mklauncher.exe")
endif()

# The consumer project.
set(consumer "${WORK}/consumer")
windows_path(recorder "${RECORDER}")
file(WRITE "${consumer}/python.entries" "python_bin_path=${recorder}\nuse_zip_file=0\n")
set(configure ${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}/consumer" -B "${consumer}"
    "-Dlauncher_DIR=${WORK}/root/lib/cmake/launcher" "-DRECORDER=${recorder}")
# The version file takes the same major version only.
execute_process(COMMAND ${configure} -DWANT_VERSION=2.0 RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status OR NOT output MATCHES "version: ${VERSION}")
  fail("the package was taken for version 2.0: ${status}: ${output}")
endif()
run("the consumer: configure" ${configure} -DWANT_VERSION=${VERSION})
if(NOT output MATCHES "found launcher ${VERSION}")
  fail("the consumer did not find launcher ${VERSION}: ${output}")
endif()
run("the consumer: build" ${CMAKE_COMMAND} --build "${consumer}")

# print(COPY OUT): the launch data of COPY, by the writer the consumer ran.
function(print copy out)
  run("--print ${copy}" "${writer}" --print "${copy}")
  string(REPLACE "\r\n" "\n" output "${output}")
  # The launcher version that the copy carries, on stderr after the entries.
  if(NOT output MATCHES ": a copy of launcher ${VERSION}\n$")
    fail("--print ${copy} named no launcher ${VERSION}: ${output}")
  endif()
  string(REGEX REPLACE "mklauncher: [^\n]*: a copy of launcher [0-9.]+\n$" "" output "${output}")
  set(${out} "${output}" PARENT_SCOPE)
endfunction()
print("${consumer}/bin/hello.exe" bash_entries)
set(want "binary_type=Bash\nworkspace_name=ws\nsymlink_runfiles_enabled=0\n"
         "bash_bin_path=${recorder}\nbash_file_rlocationpath=ws/hello.sh\n")
string(CONCAT want ${want})
if(NOT bash_entries STREQUAL want)
  fail("the Bash copy's launch data:\n${bash_entries}expected:\n${want}")
endif()
print("${consumer}/bin/hello_py.exe" python_entries)
set(want "binary_type=Python\nworkspace_name=ws\nsymlink_runfiles_enabled=0\n"
         "python_bin_path=${recorder}\nuse_zip_file=0\n")
string(CONCAT want ${want})
if(NOT python_entries STREQUAL want)
  fail("the Python copy's launch data:\n${python_entries}expected:\n${want}")
endif()

# A build with nothing changed writes nothing; a changed entries file writes its copy again.
run("the consumer: second build" ${CMAKE_COMMAND} --build "${consumer}")
if(output MATCHES "Writing the launcher copy")
  fail("an unchanged build wrote a copy again: ${output}")
endif()
file(APPEND "${consumer}/python.entries" "python_file_short_path=hello.py\n")
run("the consumer: build after a change" ${CMAKE_COMMAND} --build "${consumer}")
if(NOT output MATCHES "Writing the launcher copy hello_py.exe" OR
   output MATCHES "Writing the launcher copy hello.exe")
  fail("a changed entries file did not write its copy alone again: ${output}")
endif()

# The same copy by the Windows writer: the same bytes.
if(EMULATOR)
  windows_path(win_launcher "${WORK}/root/bin/launcher.exe")
  windows_path(win_copy "${WORK}/by_windows.exe")
  windows_path(win_entries "${consumer}/hello_sh.launcher-entries")
  run_windows_ok("${WORK}/mklauncher.out" "${WORK}/root/bin/mklauncher.exe" "${win_launcher}"
                 "${win_copy}" "@${win_entries}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/by_windows.exe"
                          "${consumer}/bin/hello.exe" RESULT_VARIABLE differs)
  if(differs)
    fail("mklauncher.exe and the native mklauncher wrote different bytes for one copy")
  endif()
  file(SIZE "${WORK}/by_windows.exe" copy_size)
  message("the native and the Windows writer wrote the same ${copy_size} bytes")
endif()

# The Python copy runs its program (a runfile of its MANIFEST) through the stand-in interpreter, and passes its exit code.
windows_path(program "${consumer}/hello.py")
file(WRITE "${consumer}/bin/hello_py.exe.runfiles_manifest" "ws/hello.py ${program}\n")
set(ENV{RECORDER_OUT} "${WORK}/record")
set(ENV{RECORDER_EXIT} 7)
run_windows(status "${WORK}/run.out" "${consumer}/bin/hello_py.exe" a)
if(NOT status STREQUAL "7" OR NOT EXISTS "${WORK}/record")
  file(READ "${WORK}/run.out" text LIMIT 2000)
  fail("the consumer's Python copy exited with ${status}: ${text}")
endif()
file(READ "${WORK}/record" record)
if(NOT record MATCHES "hello.py")
  fail("the consumer's Python copy did not start its program: ${record}")
endif()

end_work()
message("installed and archived (${CONFIG}): ${expected}")
message("the consumer project made and ran its copies")
