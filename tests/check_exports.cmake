# SPDX-License-Identifier: MIT
# Compares the defined dynamic symbols of LIBRARY with the comma-separated
# EXPECTED list; any missing or extra name fails.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(found "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>": keep code (T) and data (D, B, R) symbols.
  if(line MATCHES "^[0-9a-fA-F]+ [TDBRW] ([^ @]+)")
    list(APPEND found ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_ITEM found _init _fini)
list(SORT found)
string(REPLACE "," ";" wanted "${EXPECTED}")
list(SORT wanted)
if(NOT found STREQUAL wanted)
  message(FATAL_ERROR "exports of ${LIBRARY}\n  found:    ${found}\n  expected: ${wanted}")
endif()
message(STATUS "exports of ${LIBRARY} are exactly: ${found}")
