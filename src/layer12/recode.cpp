#include "layer12/layer12.h"
void MP2D_Recoder_MP2_To_MP3(int32_t *, int32_t *) {}
