/* The firmware test image: start-up services and the decoding host. */
#ifndef MP3D_FIRMWARE_H
#define MP3D_FIRMWARE_H

void fw_write(const char *text);
void fw_exit(int ok);
int fw_main(void);

#endif
