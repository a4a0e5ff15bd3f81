# launcher_add_copy(<target> OUTPUT <path> ENTRIES <KEY=VALUE>... [ENTRIES_FILE <file>]
#                   [RUNFILES <runfile path>=<file>...] [ALLOW_UNKNOWN_KEYS] [GUI])
#
# Adds <target>, built by default, that writes the launcher copy <path> (relative paths are below
# the current binary directory) with mklauncher: the launcher followed by the ENTRIES and then the
# lines of ENTRIES_FILE (one KEY=VALUE a line, UTF-8; relative to the current source directory).
# The entries reach mklauncher through a file, so that launch data of any size works. The copy is
# made again when the entries, ENTRIES_FILE, the launcher or the writer change.
#
# A CMake list in a value keeps what the user wrote: an ENTRIES item starts a new entry only
# where the text before its first "=" is a key (a name of letters, digits and "_" that does not
# start with a digit); any other item continues the value before it, joined with that key's list
# separator (a TAB for jvm_flags, ";" for classpath and every other key). So
# "jvm_flags=${flags}" with flags "-Da=1;-Db=2" is the one entry "jvm_flags=-Da=1<TAB>-Db=2".
#
# RUNFILES writes the copy's runfiles MANIFEST, <path>.runfiles_manifest, beside it at build time:
# one line "<runfile path> <file>" a pair, files relative to the current source directory made
# absolute (a Windows path is absolute on any build host: the copy reads the MANIFEST on Windows). It is written again when the pairs change. A runfile path that a MANIFEST line cannot
# hold (empty, a blank, a line end) and a file with a line end are refused at configure time.
#
# GUI writes a windowless copy (mklauncher --gui), for a target that is a windowed program.
#
# The writer is LAUNCHER_MKLAUNCHER when set; else launcher::mklauncher on Windows; else the
# native writer: the package's (installed beside the Windows programs), or in a build tree the
# one that this project builds for the host.

set(LAUNCHER_MKLAUNCHER "" CACHE FILEPATH
    "The mklauncher that launcher_add_copy runs (empty: the package's own writer for this host)")

function(launcher_add_copy target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALLOW_UNKNOWN_KEYS;GUI" "OUTPUT;ENTRIES_FILE"
                        "ENTRIES;RUNFILES")
  set(where "launcher_add_copy(${target})")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT)
    message(FATAL_ERROR "${where}: OUTPUT is required")
  endif()
  if(NOT arg_ENTRIES AND NOT arg_ENTRIES_FILE)
    message(FATAL_ERROR "${where}: give ENTRIES, an ENTRIES_FILE or both")
  endif()
  get_property(host_writer GLOBAL PROPERTY LAUNCHER_HOST_WRITER)
  set(writer_target "")
  if(LAUNCHER_MKLAUNCHER)
    set(writer "${LAUNCHER_MKLAUNCHER}")
  elseif(CMAKE_HOST_WIN32)
    set(writer launcher::mklauncher)
  elseif(host_writer)
    set(writer "${host_writer}")
    if(TARGET launcher_host_writer)
      set(writer_target launcher_host_writer)
    endif()
  else()
    message(FATAL_ERROR
            "${where}: mklauncher.exe does not run on this build host, and no native mklauncher "
            "is installed beside it: install the native writer's tree into the same prefix, or "
            "set LAUNCHER_MKLAUNCHER to a native mklauncher (cmake --preset host builds one)")
  endif()

  # The entries, one a line.
  set(lines "")
  set(entry "")
  set(separator ";")
  # Each argument, and each item of a list inside one ("classpath=${jars}"), in order.
  foreach(argument IN LISTS arg_ENTRIES)
    foreach(item IN LISTS argument)
      if(item MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=")
        if(NOT entry STREQUAL "")
          string(APPEND lines "${entry}\n")
        endif()
        set(entry "${item}")
        if(CMAKE_MATCH_1 STREQUAL "jvm_flags")
          set(separator "\t")
        else()
          set(separator ";")
        endif()
      elseif(entry STREQUAL "")
        message(FATAL_ERROR "${where}: the ENTRIES item \"${item}\" is no KEY=VALUE entry")
      else()
        string(APPEND entry "${separator}${item}")
      endif()
    endforeach()
  endforeach()
  if(NOT entry STREQUAL "")
    string(APPEND lines "${entry}\n")
  endif()
  # Copied onto the file only when the text changes, so that an unchanged copy is not made again.
  set(entries_file "${CMAKE_CURRENT_BINARY_DIR}/${target}.launcher-entries")
  file(WRITE "${entries_file}.new" "${lines}")
  configure_file("${entries_file}.new" "${entries_file}" COPYONLY)

  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(command "${writer}")
  if(arg_ALLOW_UNKNOWN_KEYS)
    list(APPEND command --allow-unknown-keys)
  endif()
  if(arg_GUI)
    list(APPEND command --gui)
  endif()
  list(APPEND command "$<TARGET_FILE:launcher::launcher>" "${output}" "@${entries_file}")
  set(depends "${entries_file}" "$<TARGET_FILE:launcher::launcher>")
  if(arg_ENTRIES_FILE)
    get_filename_component(extra "${arg_ENTRIES_FILE}" ABSOLUTE
                           BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND command "@${extra}")
    list(APPEND depends "${extra}")
  endif()
  if(TARGET "${writer}")
    list(APPEND depends "$<TARGET_FILE:${writer}>")
  else()
    list(APPEND depends "${writer}")
  endif()
  get_filename_component(name "${output}" NAME)
  get_filename_component(output_dir "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}" COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
                     COMMAND ${command} DEPENDS ${depends}
                     COMMENT "Writing the launcher copy ${name}" VERBATIM)
  set(outputs "${output}")

  if(arg_RUNFILES)
    set(manifest_lines "")
    foreach(pair IN LISTS arg_RUNFILES)
      string(FIND "${pair}" "=" equal)
      if(equal LESS 1)
        message(FATAL_ERROR "${where}: the RUNFILES item \"${pair}\" is no <runfile path>=<file>")
      endif()
      string(SUBSTRING "${pair}" 0 ${equal} runfile)
      math(EXPR after "${equal} + 1")
      string(SUBSTRING "${pair}" ${after} -1 file)
      if(runfile MATCHES "[ \t\r\n]")
        message(FATAL_ERROR "${where}: the runfile path \"${runfile}\" holds a blank or a line "
                            "end, which a MANIFEST line cannot hold")
      endif()
      if(file STREQUAL "" OR file MATCHES "[\r\n]")
        message(FATAL_ERROR "${where}: the file of the runfile path \"${runfile}\" is empty or "
                            "holds a line end, which a MANIFEST line cannot hold")
      endif()
      # A Windows path ("C:\\...", "\\\\server\\...") is absolute on any build host.
      if(NOT IS_ABSOLUTE "${file}" AND NOT file MATCHES "^([A-Za-z]:)?[/\\\\]")
        set(file "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
      endif()
      string(APPEND manifest_lines "${runfile} ${file}\n")
    endforeach()
    set(staged "${CMAKE_CURRENT_BINARY_DIR}/${target}.runfiles_manifest")
    file(WRITE "${staged}.new" "${manifest_lines}")
    configure_file("${staged}.new" "${staged}" COPYONLY)
    add_custom_command(OUTPUT "${output}.runfiles_manifest"
                       COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
                       COMMAND "${CMAKE_COMMAND}" -E copy "${staged}" "${output}.runfiles_manifest"
                       DEPENDS "${staged}"
                       COMMENT "Writing the runfiles MANIFEST of ${name}" VERBATIM)
    list(APPEND outputs "${output}.runfiles_manifest")
  endif()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  if(writer_target)
    add_dependencies(${target} ${writer_target})
  endif()
endfunction()
