# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Bare-metal build for Cortex-M (Debian's gcc-arm-none-eabi with
# libnewlib-arm-none-eabi): the static library only, scalar (configure with
# -DMP3D_SIMD=OFF; these cores have no NEON). The core is MP3D_CORTEX_M_CPU
# (default cortex-m4; cortex-m0, cortex-m3, cortex-m7 ... as gcc names them).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
# No C runtime start-up to link a test program with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MP3D_CORTEX_M_CPU)
if(NOT MP3D_CORTEX_M_CPU)
  set(MP3D_CORTEX_M_CPU cortex-m4)
endif()
set(CMAKE_C_FLAGS_INIT "-mcpu=${MP3D_CORTEX_M_CPU} -mthumb -mfloat-abi=soft")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=${MP3D_CORTEX_M_CPU} -mthumb -mfloat-abi=soft")
set(CMAKE_ASM_FLAGS_INIT "-mcpu=${MP3D_CORTEX_M_CPU} -mthumb -mfloat-abi=soft")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
