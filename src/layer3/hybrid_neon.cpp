// NEON twins of the filterbank pair routines and the stereo run loop.
// vqrdmulh is mulr, vrhadd with 0 is half, plain adds and shifts wrap.
#include "layer3/hybrid_simd.h"

#if defined(MP3D_HAVE_NEON)
#include <arm_neon.h>

#include "layer3/hybrid_vec.h"

namespace {

struct Neon {
    using T = int32x4_t;
    static T load(const int32_t *p) { return vld1q_s32(p); }
    static void store(int32_t *p, T v) { vst1q_s32(p, v); }
    static T load2(const int32_t *p) { return vcombine_s32(vld1_s32(p), vdup_n_s32(0)); }
    static void store2(int32_t *p, T v) { vst1_s32(p, vget_low_s32(v)); }
    static T load1(const int32_t *p) { return vsetq_lane_s32(p[0], vdupq_n_s32(0), 0); }
    static T combine2(const int32_t *lo, const int32_t *hi) {
        return vcombine_s32(vld1_s32(lo), vld1_s32(hi));
    }
    static void load_deinterleave(const int32_t *p, T &even, T &odd) {
        const int32x4x2_t v = vld2q_s32(p);
        even = v.val[0];
        odd = v.val[1];
    }
    static int32_t lane0(T v) { return vgetq_lane_s32(v, 0); }
    static T dup(int32_t c) { return vdupq_n_s32(c); }
    static T mask(int32_t a, int32_t b, int32_t c, int32_t d) {
        const int32_t m[4] = {a, b, c, d};
        return vld1q_s32(m);
    }
    static T add(T a, T b) { return vaddq_s32(a, b); }
    static T sub(T a, T b) { return vsubq_s32(a, b); }
    static T and_(T a, T b) { return vandq_s32(a, b); }
    static T xor_(T a, T b) { return veorq_s32(a, b); }
    static T mulr(T a, T b) { return vqrdmulhq_s32(a, b); }
    static T half(T a) { return vrhaddq_s32(a, vdupq_n_s32(0)); }
    static T shr1(T a) { return vshrq_n_s32(a, 1); }
    static T shl3(T a) { return vshlq_n_s32(a, 3); }
    static T rev(T a) {
        const int32x4_t r = vrev64q_s32(a);
        return vcombine_s32(vget_high_s32(r), vget_low_s32(r));
    }
    template <int N> static T ext(T a, T b) { return vextq_s32(a, b, N); }
    static T even_pairs(T a) { return vtrnq_s32(a, a).val[0]; }
    static T odd_pairs(T a) { return vtrnq_s32(a, a).val[1]; }
    static void transpose(T a, T b, T c, T d, T &r0, T &r1, T &r2, T &r3) {
        const int32x4x2_t ab = vtrnq_s32(a, b), cd = vtrnq_s32(c, d);
        r0 = vcombine_s32(vget_low_s32(ab.val[0]), vget_low_s32(cd.val[0]));
        r1 = vcombine_s32(vget_low_s32(ab.val[1]), vget_low_s32(cd.val[1]));
        r2 = vcombine_s32(vget_high_s32(ab.val[0]), vget_high_s32(cd.val[0]));
        r3 = vcombine_s32(vget_high_s32(ab.val[1]), vget_high_s32(cd.val[1]));
    }
};

}  // namespace

MP3D_DEFINE_TWINS(neon, Neon)

#endif
