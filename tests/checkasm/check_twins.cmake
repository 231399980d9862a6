# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# With -DTWIN=neon (or sse2): the archive defines the synthesis and
# filterbank twins of that instruction set (qmfs_window_TWIN,
# imdct_long_pair_TWIN). With -DTWIN=none: it holds no vector twin at all,
# no member compiled from a twin's file and no name of one. Run as
# cmake -DLIB=libmp3d.a -DNM=nm -DTWIN=neon|sse2|none -P.
execute_process(COMMAND ${NM} -A -C --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
if(TWIN STREQUAL "none")
  string(REPLACE "\n" ";" lines "${out}")
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "_(neon|sse2|sse41|avx2|avx512)([.:(]|$)")
      list(APPEND found "${line}")
    endif()
  endforeach()
  if(found)
    list(JOIN found "\n  " found)
    message(FATAL_ERROR "${LIB} holds vector twins:\n  ${found}")
  endif()
  message(STATUS "${LIB} holds no vector twin")
  return()
endif()
foreach(name qmfs_window imdct_long_pair)
  if(NOT out MATCHES "${name}_${TWIN}")
    message(FATAL_ERROR "${LIB} has no ${name}_${TWIN}: the vector twins were compiled empty")
  endif()
endforeach()
message(STATUS "${LIB} has the ${TWIN} twins")
