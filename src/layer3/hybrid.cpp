#include "layer3/layer3.h"
#include "tables/tables.h"
void init_hybridTables(Mp3dState *s) {
    s->Cs_Ca_tbl_lf = Cs_Ca_tbl_lf;
    s->coef_cos_short = coef_cos_short;
    s->coef_cos_long = coef_cos_long;
    s->idct_III_coeff = idct_III_coeff;
    s->imdct_win_lf_root = imdct_win_lf_root;
    s->armACMP3_DWindow = armACMP3_DWindow;
}
void III_hybrid(int32_t *, int32_t, const GranuleChannelInfo *, Mp3dState *) {}
void imdct_granule(int32_t *, int32_t, Mp3dState *, int32_t, int32_t, int32_t) {}
void imdct_long_pair(int32_t *, int32_t, int32_t, int32_t, int32_t *, const Mp3dState *) {}
void imdct_short_dct(const int32_t *, int32_t *, const Mp3dState *) {}
void imdct_short_window(const int32_t *, int32_t *, int32_t *, int32_t, const Mp3dState *) {}
void imdct_overlap_pair(int32_t *, int32_t *, int32_t, const Mp3dState *) {}
