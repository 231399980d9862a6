// The AVX2 twin of the synthesis built for processors with AVX-512F and
// AVX-512VL (the decoder asks at init): the same 256-bit code, bit for bit,
// but with 32 vector registers the windowing keeps all its sums and
// coefficients in registers instead of spilling them. This file alone is
// compiled with -mavx512f -mavx512vl.
#include "synthesis/synthesis.h"

#if defined(MP3D_HAVE_X86_TWINS)

#include "synthesis/synthesis_avx2.h"

void qmfs_transform_avx512(const int32_t *samples, int32_t *history, const int32_t *table) {
    transform_avx(samples, history, table);
}

void qmfs_window_avx512(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    window_x86<Avx2Window>(pcm, history, window, nch);
}

#endif
