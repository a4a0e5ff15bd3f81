# launcher_merged_sections_script(OUT_VAR): writes a linker script for launcher.exe and sets
# OUT_VAR to its path. The script is the linker's own default one (read from `ld --verbose` of
# the toolchain in use, not a pinned copy) with two sections folded into others, because every
# section of the file is padded to 512 bytes:
# - the unwind data (.xdata) goes into the read-only data (.rdata). The function table (.pdata)
#   stays a section of its own: the linker points the image's exception directory at the section
#   of that name.
# - the writable data (.data, .bss: 160 bytes) goes to the end of the import section,
#   which is writable already (the loader fills its address table).
# The read-only data stays out of the code section, so that no constant is executable.
function(launcher_merged_sections_script out_var)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld
                  OUTPUT_VARIABLE linker OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${linker} --verbose OUTPUT_VARIABLE verbose RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "'${linker} --verbose' failed: cannot make the launcher's linker script")
  endif()
  # The default script stands between two lines of '=' signs.
  string(REGEX REPLACE "^.*\n=+\n(.*)\n=+\n.*$" "\\1" script "${verbose}")

  # cut_section(HEAD BODY_VAR): removes the output section that starts with HEAD from the script
  # and gives the text between its braces in BODY_VAR.
  macro(cut_section head body_var)
    string(FIND "${script}" "${head}" start)
    if(start EQUAL -1)
      message(FATAL_ERROR "The linker's default script has no '${head}': cannot merge sections")
    endif()
    string(SUBSTRING "${script}" ${start} -1 rest)
    string(FIND "${rest}" "\n  }\n" length)
    math(EXPR length "${length} + 5")
    string(SUBSTRING "${rest}" 0 ${length} block)
    string(REPLACE "${block}" "" script "${script}")
    string(REGEX REPLACE "^[^{]*{(.*\n)[^\n]*}[^}]*$" "\\1" ${body_var} "${block}")
  endmacro()
  cut_section("  .xdata BLOCK(__section_alignment__) :" xdata)
  cut_section("  .data BLOCK(__section_alignment__) :" data)
  cut_section("  .bss BLOCK(__section_alignment__) :" bss)

  set(rdata_anchor "*(SORT(.rdata$*))\n")
  set(idata_anchor "KEEP (SORT(*)(.idata$7))\n")
  foreach(anchor rdata_anchor idata_anchor)
    string(FIND "${script}" "${${anchor}}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "The linker's default script has no '${${anchor}}': cannot merge sections")
    endif()
  endforeach()
  string(REPLACE "${rdata_anchor}" "${rdata_anchor}${xdata}" script "${script}")
  string(REPLACE "${idata_anchor}" "${idata_anchor}${data}${bss}" script "${script}")

  # Written only when it changes: a newer script relinks the launcher, and a configure run (an
  # install test's build among them) must not relink it under the tests that read it.
  set(path ${PROJECT_BINARY_DIR}/launcher-sections.ld)
  set(old_script "")
  if(EXISTS ${path})
    file(READ ${path} old_script)
  endif()
  if(NOT old_script STREQUAL script)
    file(WRITE ${path} "${script}")
  endif()
  set(${out_var} ${path} PARENT_SCOPE)
endfunction()
