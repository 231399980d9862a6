# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# The library has no writable global data: no symbol of it may live in
# .data or .bss (or their thread-local kin); constant tables go to .rodata
# and tables of addresses to .data.rel.ro. Run as cmake -DLIB=... -P.
execute_process(COMMAND readelf -SW ${LIB} OUTPUT_VARIABLE sections RESULT_VARIABLE rc1)
execute_process(COMMAND readelf -sW ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIB}")
endif()
# Section numbers of the writable data sections.
set(writable "")
string(REPLACE "\n" ";" lines "${sections}")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *\\[ *([0-9]+)\\] (\\.data|\\.bss|\\.tdata|\\.tbss)[ ]")
    list(APPEND writable "${CMAKE_MATCH_1}")
  endif()
endforeach()
# What the C runtime's start files put there in every shared library.
set(runtime completed.0 __dso_handle __TMC_END__ __bss_start _edata _end __data_start data_start)
set(found "")
string(REPLACE "\n" ";" lines "${symbols}")
foreach(line IN LISTS lines)
  # Num: Value Size Type Bind Vis Ndx Name
  if(line MATCHES "^ *[0-9]+: [0-9a-fA-F]+ +[0-9]+ +([A-Z_]+) +[A-Z_]+ +[A-Z_]+ +([0-9]+) +([^ ]+)")
    set(type "${CMAKE_MATCH_1}")
    set(ndx "${CMAKE_MATCH_2}")
    set(name "${CMAKE_MATCH_3}")
    list(FIND writable "${ndx}" w)
    list(FIND runtime "${name}" rt)
    # Section symbols and ARM mapping symbols ($a, $d, $t) are no data.
    if(NOT w EQUAL -1 AND rt EQUAL -1 AND NOT type STREQUAL "SECTION" AND NOT name MATCHES "^\\$")
      list(APPEND found "${name}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES found)
if(found)
  message(FATAL_ERROR "writable global data in ${LIB}: ${found}")
endif()
message(STATUS "no writable global data in ${LIB}")
