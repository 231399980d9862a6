# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Builds the firmware image with tests/firmware/Makefile (the README's plain
# Makefile build, the user's -Wall -Wextra -Werror included) into OUT,
# checks that the library needs only what the README lists and that the
# image holds no unwinder, then runs it as run_firmware.cmake does. Run as
# cmake -DMAKE=make -DSOURCE=mp3d -DOUT=dir -DTARGET_FLAGS="-mcpu=..." -DNM=nm
#       [-DQEMU=... -DMACHINE=... -DHASHES=...] -P run_makefile.cmake
cmake_policy(VERSION 3.18)
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${MAKE} -f ${SOURCE}/tests/firmware/Makefile -j4 OUT=${OUT}
  "TARGET_FLAGS=${TARGET_FLAGS}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Makefile build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DLIB=${OUT}/libmp3d.a -DNM=${NM}
  -P ${SOURCE}/tests/unit/check_archive.cmake RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Makefile's libmp3d.a needs more than the README says")
endif()
execute_process(COMMAND ${NM} ${OUT}/firmware.elf OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR symbols MATCHES "(_Unwind_|__gnu_unwind|__aeabi_unwind_cpp|__cxa_|__gxx_personality)")
  message(FATAL_ERROR "the image holds the C++ unwinder or run-time")
endif()
if(QEMU)
  set(IMAGE ${OUT}/firmware.elf)
  include(${SOURCE}/tests/firmware/run_firmware.cmake)
endif()
