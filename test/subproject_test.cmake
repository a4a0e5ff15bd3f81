# The launcher as a subproject of another project, in both forms (add_subdirectory and
# FetchContent): the programs build with the parent's toolchain, launcher_add_copy makes a copy
# with them (in a cross build with the native writer that the subproject builds for the host by
# itself), nothing is installed into the parent's tree, and the programs are byte for byte the
# ones of the project's own build (another build directory, another time).
#
#   cmake -DSOURCE_DIR=... -DBIN_DIR=... -DWORK_PARENT=... -DTOOLCHAIN=... -DRECORDER=...
#         [-DCOMPARE_BYTES=ON] [-DEMULATOR=...] -P subproject_test.cmake
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/script_support.cmake")
start_work(subproject_test)
windows_path(recorder "${RECORDER}")

foreach(mode subdirectory fetch)
  set(tree "${WORK}/${mode}")
  run_tool(${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}/subproject" -B "${tree}"
           "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" -DCMAKE_BUILD_TYPE=Release -DMODE=${mode}
           "-DLAUNCHER_SOURCE_DIR=${SOURCE_DIR}" "-DRECORDER=${recorder}")
  if(NOT tool_output MATCHES "the subproject's flags stay its own")
    fail("${mode}: the parent's checks did not run: ${tool_output}")
  endif()
  run_tool(${CMAKE_COMMAND} --build "${tree}" -j 8)
  # The copy carries the entries as written, the lists joined by their keys' separators.
  if(EMULATOR)
    set(writer "${tree}/launcher/host-writer/bin/mklauncher")
    if(mode STREQUAL "fetch")
      set(writer "${tree}/_deps/launcher-build/host-writer/bin/mklauncher")
    endif()
    run_tool("${writer}" --print "${tree}/bin/app.exe")
  else()
    run_tool("${BIN_DIR}/mklauncher.exe" --print "${tree}/bin/app.exe")
  endif()
  # The entries, and on stderr the launcher version that the copy carries.
  if(NOT tool_output MATCHES "app.exe: a copy of launcher [0-9]+\\.[0-9]+\\.[0-9]+")
    fail("${mode}: --print named no launcher version: ${tool_output}")
  endif()
  string(REPLACE "\r\n" "\n" printed "${tool_output}")
  string(REGEX REPLACE "mklauncher: [^\n]*: a copy of launcher [0-9.]+\n" "" printed "${printed}")
  string(CONCAT want "binary_type=Java\nworkspace_name=ws\nsymlink_runfiles_enabled=0\n"
         "java_bin_path=ws/jdk/java.exe\njava_start_class=Main\nclasspath=a.jar;b.jar\n"
         "jvm_flags=-Da=1\t-Db=2\n")
  if(NOT printed STREQUAL want)
    fail("${mode}: the copy's launch data:\n${printed}expected:\n${want}")
  endif()
  file(READ "${tree}/bin/app.exe.runfiles_manifest" manifest)
  if(NOT manifest STREQUAL "ws/jdk/java.exe ${recorder}\na.jar ${CMAKE_CURRENT_LIST_DIR}/subproject/lib/a.jar\n")
    fail("${mode}: the runfiles MANIFEST: ${manifest}")
  endif()
  # The same bytes as the project's own build, where that is the same configuration.
  foreach(program launcher.exe mklauncher.exe)
    if(NOT COMPARE_BYTES)
      break()
    endif()
    file(GLOB_RECURSE built "${tree}/${program}")
    list(FILTER built INCLUDE REGEX "/bin/${program}$")
    if(NOT built)
      fail("${mode}: no ${program} was built")
    endif()
    list(GET built 0 built)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${built}" "${BIN_DIR}/${program}"
                    RESULT_VARIABLE differs)
    if(differs)
      fail("${mode}: ${program} differs from the project's own build")
    endif()
  endforeach()
  # Nothing goes into the parent's install tree.
  run_tool(${CMAKE_COMMAND} --install "${tree}" --prefix "${WORK}/${mode}-root")
  file(GLOB_RECURSE installed "${WORK}/${mode}-root/*")
  if(installed)
    fail("${mode}: the subproject installed ${installed}")
  endif()
  set(same "")
  if(COMPARE_BYTES)
    set(same ", the same bytes as the project's own build")
  endif()
  message("${mode}: built, made its copy, installed nothing${same}")
endforeach()

# A runfile path with a blank: the configure fails, naming it.
execute_process(COMMAND ${CMAKE_COMMAND} -DBAD_RUNFILE=ON "${WORK}/subdirectory"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \n]+" " " output "${output}")
if(status EQUAL 0 OR NOT output MATCHES "the runfile path \"ws/a b.sh\" holds a blank or a line end")
  fail("a runfile path with a blank was not refused: ${status}: ${output}")
endif()
end_work()
message("1 passed, 0 failed: the launcher as a subproject")
