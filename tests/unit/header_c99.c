#include "mp3d.h"
/* The public header alone, as C99. */
int mp3d_header_c99_check(void) { return (int)sizeof(Mp3dSession); }
