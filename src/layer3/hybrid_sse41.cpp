// SSE4.1 twins of the filterbank pair routines and the stereo run loop, for
// x86-64 processors that have it (the decoder asks at init): the SSE2 lanes
// with pmuldq's signed products in mulr. This file alone is compiled with
// -msse4.1.
#include "layer3/hybrid_simd.h"

#if defined(MP3D_HAVE_SSE2)
#include <smmintrin.h>

#include "layer3/hybrid_vec.h"
#include "layer3/hybrid_x86.h"

namespace {

struct Sse41 : Sse2 {
    // (a c + 2^30) >> 31 from the signed 64-bit products of lanes 0, 2 and
    // 1, 3: bits 31..62 shifted down, or up into the high word. The only
    // value that lands on 0x80000000 is the saturating -2^31 x -2^31.
    static T mulr(T a, T c) {
        const T round = _mm_set1_epi64x(int64_t(1) << 30);
        const T p02 = _mm_add_epi64(_mm_mul_epi32(a, c), round);
        const T p13 =
            _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(c, 32)), round);
        const T r = _mm_blend_epi16(_mm_srli_epi64(p02, 31), _mm_slli_epi64(p13, 1), 0xCC);
        return _mm_xor_si128(r, _mm_cmpeq_epi32(r, _mm_set1_epi32(INT32_MIN)));
    }
};

}  // namespace

MP3D_DEFINE_TWINS(sse41, Sse41)

#endif
