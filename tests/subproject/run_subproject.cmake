# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Configures and builds tests/subproject (mp3d as a subdirectory of a user's
# project) in BINARY with the user's own warning flags, then checks that mp3d
# added no test, no tool, no package files and no install rule, and that the
# program was built. With -DQEMU=... -DMACHINE=... the firmware image is run
# as tests/firmware's own. Run as
# cmake -DSOURCE=mp3d -DBINARY=dir -DGENERATOR=Ninja [-DJOBS=4]
#       [-DINSTALL=ON: the project sets MP3D_INSTALL; mp3d's files are installed]
#       [-DTOOLCHAIN=file -DCPU=... -DFLOAT_ABI=... -DFPU=...]
#       [-DQEMU=... -DMACHINE=... -DHASHES=...] -P run_subproject.cmake
cmake_policy(VERSION 3.18)
file(REMOVE_RECURSE ${BINARY})
set(args -S ${SOURCE}/tests/subproject -B ${BINARY} -G ${GENERATOR} -DMP3D_SOURCE_DIR=${SOURCE}
  -DCMAKE_BUILD_TYPE=MinSizeRel "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror"
  "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror")
if(INSTALL)
  list(APPEND args -DMP3D_INSTALL=ON)
endif()
if(TOOLCHAIN)
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DMP3D_CORTEX_M_CPU=${CPU}
    -DMP3D_CORTEX_M_FLOAT_ABI=${FLOAT_ABI} -DMP3D_CORTEX_M_FPU=${FPU})
  set(program firmware.elf)
else()
  set(program decode_file)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${args} OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the project with mp3d as a subdirectory does not configure")
endif()
if(NOT JOBS)
  set(JOBS 4)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j ${JOBS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the project with mp3d as a subdirectory does not build")
endif()

# What mp3d brought: its libraries (and their object and interface
# libraries), nothing else.
file(STRINGS ${BINARY}/mp3d-targets.txt targets)
set(extra "")
foreach(t IN LISTS targets)
  if(NOT t MATCHES "^(mp3d|mp3d_static|mp3d_internal|mp3d_objects|mp3d_pic_objects|mp3d_pic|mp3d_simd)$")
    list(APPEND extra "target ${t}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${BINARY} OUTPUT_VARIABLE tests)
if(NOT tests MATCHES "Total Tests: 0")
  list(APPEND extra "tests: ${tests}")
endif()
file(REMOVE_RECURSE ${BINARY}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY} --prefix ${BINARY}/prefix
  OUTPUT_QUIET RESULT_VARIABLE rc)
file(GLOB_RECURSE installed RELATIVE ${BINARY}/prefix ${BINARY}/prefix/*)
if(INSTALL)
  # Asked for: the library, its headers and its package beside the program.
  foreach(want "bin/${program}" "include/mp3d.h" "include/mp3d_stream.h" "libmp3d.a" "mp3d.pc"
          "mp3dConfig.cmake")
    if(NOT installed MATCHES "(^|;|/)${want}(;|$)")
      list(APPEND extra "not installed: ${want} (installed: ${installed})")
    endif()
  endforeach()
  if(NOT rc EQUAL 0)
    list(APPEND extra "the install failed")
  endif()
else()
  file(GLOB_RECURSE package_files ${BINARY}/mp3d/*.pc ${BINARY}/mp3d/mp3dConfig*.cmake)
  list(APPEND extra ${package_files})
  if(NOT rc EQUAL 0 OR NOT installed STREQUAL "bin/${program}")
    list(APPEND extra "installed: ${installed}")
  endif()
endif()
if(extra)
  list(JOIN extra "\n  " extra)
  message(FATAL_ERROR "mp3d as a subdirectory added more than its library:\n  ${extra}")
endif()
message(STATUS "mp3d as a subdirectory: the library alone; ${program} built")

if(QEMU)
  set(IMAGE ${BINARY}/${program})
  include(${SOURCE}/tests/firmware/run_firmware.cmake)
endif()
