# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# The archive defines the synthesis and filterbank twins of one instruction
# set (qmfs_window_TWIN, imdct_long_pair_TWIN). Run as
# cmake -DLIB=libmp3d.a -DNM=nm -DTWIN=neon -P.
execute_process(COMMAND ${NM} --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
foreach(name qmfs_window imdct_long_pair)
  if(NOT out MATCHES "${name}_${TWIN}")
    message(FATAL_ERROR "${LIB} has no ${name}_${TWIN}: the vector twins were compiled empty")
  endif()
endforeach()
message(STATUS "${LIB} has the ${TWIN} twins")
