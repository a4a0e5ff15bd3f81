# cmake -DFIXTURE=<no_unwind.exe> -DOBJDUMP=<objdump> -DCHECK=<check_unwind_table.cmake>
#       -P unwind_check_test.cmake
# The unwind table check names each function of the fixture's own object that moves the stack
# pointer outside unwind entries, with its count of such instructions, and passes over a leaf
# without an entry and the functions that the compiler gave theirs.
execute_process(COMMAND ${CMAKE_COMMAND} -DIMAGE=${FIXTURE} -DOBJDUMP=${OBJDUMP}
                        -DOWN_FILES=no_unwind.cc -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(PREPEND output "\n")  # each named function starts a line
if(rc EQUAL 0)
  message(FATAL_ERROR "FAILED: the check passed the fixture:\n${output}")
endif()
set(hex "0x[0-9A-Fa-f]+")
# The function without an entry is uncovered from its first instruction on.
if(NOT output MATCHES "\nNoUnwindEntry at (${hex}) \\(no_unwind\\.cc\\): 4 of its instructions, the first at (${hex}), are in no unwind entry\n"
   OR NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
  message(FATAL_ERROR "FAILED: the check did not name NoUnwindEntry from its start:\n${output}")
endif()
foreach(expected
        "\nPartlyUnwound at ${hex} \\(no_unwind\\.cc\\): 3 of its instructions, the first at ${hex}, are in no unwind entry\n"
        "\n  2 functions move the stack pointer outside unwind entries")
  if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "FAILED: the check's output lacks \"${expected}\":\n${output}")
  endif()
endforeach()
foreach(passed LeafWithoutEntry UnwindFixtureCallee wmain)
  if(output MATCHES "\n${passed} at")
    message(FATAL_ERROR "FAILED: the check named ${passed}:\n${output}")
  endif()
endforeach()
message("the check named the two functions of the fixture without unwind data")
