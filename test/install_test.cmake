# `cmake --install` and the ZIP archive of `cpack` hold the two programs, as built, the README
# and docs/: nothing else, and no other executable. Run as
#   cmake -DBUILD_DIR=... -DCONFIG=... -DLAUNCHER=... -DMKLAUNCHER=... -P install_test.cmake
# where CONFIG is the configuration to install (the one of a multi-config tree, or the build
# type of a single-config one) and LAUNCHER and MKLAUNCHER are the programs built for it.
cmake_minimum_required(VERSION 3.20)
foreach(variable BUILD_DIR CONFIG LAUNCHER MKLAUNCHER)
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
set(expected README.md bin/launcher.exe bin/mklauncher.exe docs/behaviour.md docs/fuzzing.md
    docs/size-and-speed.md docs/verification.md docs/windows-bash-quoting.md)

# Each: the directory that holds what was installed or archived.
function(check what dir)
  list_files("${dir}" found)
  if(NOT found STREQUAL expected)
    fail("${what}: ${found}; expected: ${expected}")
  endif()
  foreach(pair "bin/launcher.exe=${LAUNCHER}" "bin/mklauncher.exe=${MKLAUNCHER}")
    string(REGEX MATCH "^([^=]*)=(.*)$" _ "${pair}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${dir}/${CMAKE_MATCH_1}"
                            "${CMAKE_MATCH_2}" RESULT_VARIABLE differs)
    if(differs)
      fail("${what}: ${CMAKE_MATCH_1} is not ${CMAKE_MATCH_2}")
    endif()
  endforeach()
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --config "${CONFIG}"
                        --prefix "${WORK}/root"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status)
  fail("cmake --install --config ${CONFIG}: ${status}: ${output}")
endif()
check("installed files" "${WORK}/root")

execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP -C "${CONFIG}"
                        --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK}/package"
                WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status OR NOT EXISTS "${WORK}/package/launcher.zip")
  fail("cpack -C ${CONFIG}: ${status}: ${output}")
endif()
file(ARCHIVE_EXTRACT INPUT "${WORK}/package/launcher.zip" DESTINATION "${WORK}/unpacked")
check("archived files" "${WORK}/unpacked")

end_work()
message("installed and archived (${CONFIG}): ${expected}")
