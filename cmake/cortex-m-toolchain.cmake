# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Bare-metal build for Cortex-M (Debian's gcc-arm-none-eabi with
# libnewlib-arm-none-eabi): the static library only. Three settings describe
# the target, as gcc names them:
#   MP3D_CORTEX_M_CPU        the core: cortex-m0, cortex-m0plus, cortex-m3,
#                            cortex-m4 (default), cortex-m7, cortex-m33 ...
#   MP3D_CORTEX_M_FLOAT_ABI  soft (default), softfp or hard: the float ABI the
#                            rest of the firmware is built with (the decoder
#                            itself does integer arithmetic only)
#   MP3D_CORTEX_M_FPU        the FPU for softfp and hard: fpv4-sp-d16 (M4F),
#                            fpv5-sp-d16, fpv5-d16 (M7) ...; default "auto",
#                            the core's own
# The flags they give (-mcpu=... -mthumb -mfloat-abi=... [-mfpu=...]) go on
# every compile and link of the project; a CMAKE_<LANG>_FLAGS of yours adds
# to them instead of replacing them.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
# No C runtime start-up to link a test program with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
  MP3D_CORTEX_M_CPU MP3D_CORTEX_M_FLOAT_ABI MP3D_CORTEX_M_FPU)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

if(NOT MP3D_CORTEX_M_CPU)
  set(MP3D_CORTEX_M_CPU cortex-m4)
endif()
if(NOT MP3D_CORTEX_M_FLOAT_ABI)
  set(MP3D_CORTEX_M_FLOAT_ABI soft)
endif()
if(NOT MP3D_CORTEX_M_FPU)
  set(MP3D_CORTEX_M_FPU auto)
endif()
if(NOT MP3D_CORTEX_M_FLOAT_ABI MATCHES "^(soft|softfp|hard)$")
  message(FATAL_ERROR "MP3D_CORTEX_M_FLOAT_ABI is '${MP3D_CORTEX_M_FLOAT_ABI}': soft, softfp or hard")
endif()
if(MP3D_CORTEX_M_FLOAT_ABI STREQUAL "soft" AND NOT MP3D_CORTEX_M_FPU MATCHES "^(auto|none)$")
  message(FATAL_ERROR "MP3D_CORTEX_M_FPU=${MP3D_CORTEX_M_FPU} needs MP3D_CORTEX_M_FLOAT_ABI softfp or hard")
endif()

set(MP3D_CORTEX_M_FLAGS -mcpu=${MP3D_CORTEX_M_CPU} -mthumb -mfloat-abi=${MP3D_CORTEX_M_FLOAT_ABI})
if(NOT MP3D_CORTEX_M_FLOAT_ABI STREQUAL "soft")
  list(APPEND MP3D_CORTEX_M_FLAGS -mfpu=${MP3D_CORTEX_M_FPU})
endif()
# Those flags come after CMAKE_<LANG>_FLAGS on the command line and win: a
# core, float ABI or FPU of yours that differs from them is an error here,
# not an image that fails to link or faults.
list(JOIN MP3D_CORTEX_M_FLAGS " " flags_text)
foreach(lang C CXX ASM)
  separate_arguments(user_flags UNIX_COMMAND "${CMAKE_${lang}_FLAGS}")
  foreach(flag IN LISTS user_flags)
    if(flag MATCHES "^-m(cpu|float-abi|fpu)=" AND NOT flag IN_LIST MP3D_CORTEX_M_FLAGS)
      message(FATAL_ERROR "CMAKE_${lang}_FLAGS has ${flag}, the toolchain file gives "
        "'${flags_text}': set the target with -DMP3D_CORTEX_M_CPU=..., "
        "-DMP3D_CORTEX_M_FLOAT_ABI=... and -DMP3D_CORTEX_M_FPU=... instead")
    endif()
  endforeach()
endforeach()
# Directory options of the top-level project (and of the test projects of
# CMake's checks, which read this file too), not CMAKE_<LANG>_FLAGS_INIT: a
# -DCMAKE_C_FLAGS=... given on the command line would replace those. Once
# per project: CMake reads a toolchain file more than once.
if(NOT MP3D_CORTEX_M_FLAGS_SET)
  set(MP3D_CORTEX_M_FLAGS_SET ON)
  add_compile_options(${MP3D_CORTEX_M_FLAGS})
  add_link_options(${MP3D_CORTEX_M_FLAGS})
endif()
