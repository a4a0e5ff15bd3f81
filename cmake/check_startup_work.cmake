# cmake -DMAP=<link map> -P check_startup_work.cmake: fails, naming the input section and its
# object, when the linked launcher holds start-up work that its own entry point would not run:
# an initializer in .CRT$XC* or .CRT$XI* (C++ and C initializers), a TLS callback (.CRT$XL*),
# thread-local data (.tls*), or data imported from a DLL without dllimport, which needs the
# runtime's pseudo-relocations (.rdata_runtime_pseudo_reloc: a global with a destructor, whose
# registration goes through the imported atexit, is one). The entry point runs the __CTOR_LIST__
# constructors only.
file(STRINGS "${MAP}" lines REGEX "^ \\.(CRT\\$X[CIL]|tls|rdata_runtime_pseudo_reloc)")
file(READ "${MAP}" map)
foreach(line IN LISTS lines)
  # " .CRT$XCU  0xADDRESS  0xSIZE object", the numbers on the same line or the next one.
  string(REGEX MATCH "^ (\\.[^ ]+)" _ "${line}")
  set(section "${CMAKE_MATCH_1}")
  string(FIND "${map}" "${line}" at)
  string(SUBSTRING "${map}" ${at} 400 entry)
  if(entry MATCHES "^ [^ \n]+[ \n]+0x[0-9a-f]+[ ]+0x([0-9a-f]+)[ ]+([^\n]+)")
    set(object "${CMAKE_MATCH_2}")
    if(NOT CMAKE_MATCH_1 MATCHES "^0+$")
      message(FATAL_ERROR "launcher.exe holds start-up work that its entry point would not run: "
                          "section ${section} from ${object}")
    endif()
  endif()
endforeach()
