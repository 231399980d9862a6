# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# mp3d_firmware_image(TARGET LIBRARY): the firmware test image (start-up
# code, the decoding host, the embedded streams, newlib's mem* and libgcc;
# no C++ library) linked against LIBRARY. Used by mp3d's own build and by
# the test project that takes mp3d in with add_subdirectory.
set(MP3D_FIRMWARE_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(MP3D_FIRMWARE_DATA ${CMAKE_CURRENT_LIST_DIR}/../data ABSOLUTE)
function(mp3d_firmware_image target library)
  set(dir ${MP3D_FIRMWARE_DIR})
  add_executable(${target} ${dir}/startup.c ${dir}/firmware_host.c ${dir}/streams.S)
  set_target_properties(${target} PROPERTIES SUFFIX .elf LINKER_LANGUAGE C
    LINK_DEPENDS ${dir}/mps2.ld)
  target_link_libraries(${target} PRIVATE ${library})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror>)
  set_source_files_properties(${dir}/streams.S PROPERTIES
    COMPILE_OPTIONS "-Wa,-I${MP3D_FIRMWARE_DATA}"
    OBJECT_DEPENDS "${MP3D_FIRMWARE_DATA}/streams/l3-m1-44k-joint-128.mp3;${MP3D_FIRMWARE_DATA}/streams/l2-tl-44k-joint-160.mp2;${MP3D_FIRMWARE_DATA}/streams/l1-44k-stereo.mp1")
  target_link_options(${target} PRIVATE -nostartfiles -T${dir}/mps2.ld -Wl,--gc-sections
    -Wl,-Map=$<TARGET_FILE_DIR:${target}>/${target}.map)
endfunction()
