# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Runs the firmware image on an MPS2 board and checks what it prints: every
# "HASH SAMPLES PATH" line must be the locked line of the same stream, then
# the decoder's memory and measured stack, which must stay below STACK_LIMIT
# bytes (default 2048), then mp3d_stream's check. Run as
# cmake -DQEMU=... -DMACHINE=... -DIMAGE=... -DHASHES=... [-DSTACK_LIMIT=...] -P.
cmake_policy(VERSION 3.18)
execute_process(
  COMMAND ${QEMU} -M ${MACHINE} -nographic -monitor none -serial none
          -semihosting-config enable=on,target=native -kernel ${IMAGE}
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc TIMEOUT 240)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the image on ${MACHINE} ended with status ${rc}")
endif()
file(STRINGS ${HASHES} locked REGEX "^[0-9a-f]+ [0-9]+ ")
string(REPLACE "\n" ";" lines "${out}")
set(checked 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ [0-9]+ (.+)$")
    set(path "${CMAKE_MATCH_1}")
    set(want "")
    foreach(l IN LISTS locked)
      if(l MATCHES " ${path}$")
        set(want "${l}")
      endif()
    endforeach()
    if(NOT line STREQUAL want)
      message(FATAL_ERROR "${path}: the image gives '${line}', the lock '${want}'")
    endif()
    math(EXPR checked "${checked} + 1")
  endif()
endforeach()
if(checked EQUAL 0 OR NOT out MATCHES "stack [0-9]+ bytes" OR NOT out MATCHES "gapless output exact")
  message(FATAL_ERROR "the image printed no result")
endif()
# The deepest stack of the decoder's calls, from the stack the image painted
# before them: a firmware project sizes its stacks by it.
if(NOT STACK_LIMIT)
  set(STACK_LIMIT 2048)
endif()
string(REGEX MATCH "stack ([0-9]+) bytes" stack "${out}")
if(NOT CMAKE_MATCH_1 LESS STACK_LIMIT)
  message(FATAL_ERROR "the decoder's calls used ${CMAKE_MATCH_1} bytes of stack, "
                      "${STACK_LIMIT} or more")
endif()
message(STATUS "${checked} streams decoded on ${MACHINE} to their locked hashes")
