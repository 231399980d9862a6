# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Library sources, listed per stage.
set(MP3D_API_SOURCES
  src/api/init.cpp
  src/api/driver.cpp
  src/api/simd_level.cpp
  src/api/stream/stream.cpp
  src/api/stream/headers.cpp
  src/api/stream/container.cpp
  src/api/stream/input.cpp
  src/api/stream/trim.cpp
  src/api/stream/index.cpp
  src/api/stream/seek.cpp)
set(MP3D_BITSTREAM_SOURCES
  src/bitstream/bitreader.cpp
  src/bitstream/reservoir.cpp)
set(MP3D_FRAME_SOURCES
  src/frame/header.cpp
  src/frame/framing.cpp)
set(MP3D_LAYER3_SOURCES
  src/layer3/sideinfo.cpp
  src/layer3/scalefactors.cpp
  src/layer3/granule.cpp
  src/layer3/huffman.cpp
  src/layer3/stereo.cpp
  src/layer3/reorder.cpp
  src/layer3/hybrid.cpp)
set(MP3D_LAYER12_SOURCES
  src/layer12/layer2.cpp
  src/layer12/layer1.cpp
  src/layer12/recode.cpp)
set(MP3D_SYNTHESIS_SOURCES
  src/synthesis/synthesis.cpp)
# ARMv7E-M twins (Cortex-M4, M7, M33) and ARMv6-M twins (Cortex-M0, M0+,
# M1), chosen by the compiler's own macros: each file is empty on other
# ARM cores.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|ARM)")
  list(APPEND MP3D_SYNTHESIS_SOURCES src/synthesis/synthesis_dsp.cpp
    src/synthesis/synthesis_v6m.cpp)
  list(APPEND MP3D_LAYER3_SOURCES src/layer3/hybrid_dsp.cpp src/layer3/hybrid_v6m.cpp)
  list(APPEND MP3D_LAYER12_SOURCES src/layer12/layer2_dsp.cpp src/layer12/layer2_v6m.cpp)
endif()
# Vector twins, one instruction set per target (MP3D_VECTOR_TWINS, chosen
# in CMakeLists.txt: none with MP3D_SIMD off or on a core without a vector
# unit, so that such a build has no vector code at all).
if(MP3D_VECTOR_TWINS STREQUAL "neon")
  list(APPEND MP3D_SYNTHESIS_SOURCES src/synthesis/synthesis_neon.cpp)
elseif(MP3D_VECTOR_TWINS STREQUAL "x86")
  list(APPEND MP3D_SYNTHESIS_SOURCES src/synthesis/synthesis_sse2.cpp
    src/synthesis/synthesis_sse41.cpp src/synthesis/synthesis_avx2.cpp
    src/synthesis/synthesis_avx512.cpp)
  # The only files built for more than the x86-64 baseline; the decoder
  # runs their code only when the processor says it has the instructions.
  set_source_files_properties(src/synthesis/synthesis_sse41.cpp PROPERTIES COMPILE_OPTIONS -msse4.1)
  set_source_files_properties(src/synthesis/synthesis_avx2.cpp PROPERTIES COMPILE_OPTIONS
    "-mavx2;-mfma")
  set_source_files_properties(src/synthesis/synthesis_avx512.cpp PROPERTIES COMPILE_OPTIONS
    "-mavx2;-mavx512f;-mavx512vl")
endif()
set(MP3D_TABLE_SOURCES
  src/tables/header_tables.cpp
  src/tables/sideinfo_tables.cpp
  src/tables/scalefactor_tables.cpp
  src/tables/granule_tables.cpp
  src/tables/huffman_tables.cpp
  src/tables/requant_tables.cpp
  src/tables/stereo_tables.cpp
  src/tables/reorder_tables.cpp
  src/tables/hybrid_tables.cpp
  src/tables/layer2_tables.cpp
  src/tables/layer1_tables.cpp
  src/tables/synthesis_tables.cpp)
set(MP3D_SOURCES
  ${MP3D_API_SOURCES} ${MP3D_BITSTREAM_SOURCES} ${MP3D_FRAME_SOURCES}
  ${MP3D_LAYER3_SOURCES} ${MP3D_LAYER12_SOURCES} ${MP3D_SYNTHESIS_SOURCES}
  ${MP3D_TABLE_SOURCES})

# The filterbank's and stereo's vector twins.
if(MP3D_VECTOR_TWINS STREQUAL "neon")
  list(APPEND MP3D_SOURCES src/layer3/hybrid_neon.cpp src/layer3/reorder_neon.cpp
    src/layer12/layer2_neon.cpp)
elseif(MP3D_VECTOR_TWINS STREQUAL "x86")
  list(APPEND MP3D_SOURCES src/layer3/hybrid_sse2.cpp src/layer3/hybrid_sse41.cpp
    src/layer3/hybrid_avx2.cpp src/layer12/layer2_avx2.cpp)
  set_source_files_properties(src/layer3/hybrid_sse41.cpp PROPERTIES COMPILE_OPTIONS -msse4.1)
  set_source_files_properties(src/layer3/hybrid_avx2.cpp src/layer12/layer2_avx2.cpp
    PROPERTIES COMPILE_OPTIONS -mavx2)
endif()

# A size build (MinSizeRel, -Os) for a NEON core compiles the vector twins
# at MP3D_SIZE_BUILD_HOT_OPT (-O3), and the Huffman decoding and the Layer
# II reads at -O2: at -Os the twins' small helpers and the bit reader's
# refills become calls and the Layer II reads divide through the run-time
# library, which costs more instructions per sample than the bytes saved
# are worth (the README's footprint table gives the trade). Empty: -Os for
# every file.
set(MP3D_SIZE_BUILD_HOT_OPT "-O3" CACHE STRING
  "Optimisation of the vector twins in a MinSizeRel build (empty: -Os)")
if(MP3D_SIZE_BUILD_HOT_OPT AND MP3D_VECTOR_TWINS STREQUAL "neon")
  set_property(SOURCE src/synthesis/synthesis_neon.cpp src/layer3/hybrid_neon.cpp
    src/layer3/reorder_neon.cpp src/layer12/layer2_neon.cpp APPEND PROPERTY
    COMPILE_OPTIONS "$<$<CONFIG:MinSizeRel>:${MP3D_SIZE_BUILD_HOT_OPT}>")
  set_property(SOURCE src/layer3/huffman.cpp src/layer12/layer2.cpp APPEND PROPERTY
    COMPILE_OPTIONS "$<$<CONFIG:MinSizeRel>:-O2>")
endif()
