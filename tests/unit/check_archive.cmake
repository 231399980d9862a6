# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# What libmp3d.a asks of the program it is linked into: the names its
# objects use but do not define. A freestanding image supplies mem* and the
# compiler's integer helpers and nothing else, so any other name (the C++
# personality routine, the unwinder, operator new, abort, printf) fails.
# With -DPUBLIC_NAMES=FILE the only globals defined must be the names of
# FILE, one a line. Run as cmake -DLIB=libmp3d.a [-DNM=nm] [-DPUBLIC_NAMES=FILE] -P.
cmake_policy(VERSION 3.18)
if(NOT NM)
  set(NM nm)
endif()
execute_process(COMMAND ${NM} -g ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(defined "")
set(used "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ +[Uw] ([^ ]+)$")
    list(APPEND used "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES used)
# Block copy and fill (and their ARM EABI forms), the GOT of
# position-independent code, and the ABI's division, 64-bit multiply and
# shift helpers (ARM EABI and libgcc names).
set(allowed "^(mem(cpy|move|set|cmp|chr)|__aeabi_mem(cpy|move|set|clr)[48]?|_GLOBAL_OFFSET_TABLE_"
  "|__aeabi_u?idiv(mod)?|__aeabi_u?ldivmod|__aeabi_lmul|__aeabi_l(lsl|lsr|asr)"
  "|__u?(div|mod)[sd]i3|__u?divmod[sd]i4|__(ash|lsh|ashr|lshr)[sd]i3|__muldi3)$")
string(CONCAT allowed ${allowed})
set(bad "")
foreach(sym IN LISTS used)
  list(FIND defined "${sym}" i)
  if(i EQUAL -1 AND NOT sym MATCHES "${allowed}")
    list(APPEND bad "${sym}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "${LIB} needs names a freestanding image does not have: ${bad}")
endif()
if(PUBLIC_NAMES)
  file(STRINGS ${PUBLIC_NAMES} public)
  set(internal "")
  foreach(sym IN LISTS defined)
    if(NOT sym IN_LIST public)
      list(APPEND internal "${sym}")
    endif()
  endforeach()
  if(internal)
    message(FATAL_ERROR "${LIB} leaves internal names global: ${internal}")
  endif()
endif()
set(outside "")
foreach(sym IN LISTS used)
  list(FIND defined "${sym}" i)
  if(i EQUAL -1)
    list(APPEND outside "${sym}")
  endif()
endforeach()
message(STATUS "${LIB} needs only: ${outside}")
