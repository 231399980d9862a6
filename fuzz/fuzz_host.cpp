// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Arbitrary bytes through the reference host loop; the last 4 bytes pick
// the window size and the refill chunking (fuzz_input.h).
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string failure = fz::check_input(data, size);
    if (!failure.empty()) {
        fprintf(stderr, "mp3d: %s\n", failure.c_str());
        abort();
    }
    return 0;
}
