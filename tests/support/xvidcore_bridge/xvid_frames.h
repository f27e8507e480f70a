/* Decodes the first pictures of an MPEG-4 Part 2 elementary stream into BGRA through a given pair of
 * xvidcore entry points, so that the native libxvidcore and the bridged xvidcore.dll run the same
 * code. Plain C: it is built by the mingw toolchain and by the host compiler. */
#ifndef VESMIRA_XVID_FRAMES_H
#define VESMIRA_XVID_FRAMES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define XVID_FRAMES_CDECL __cdecl
#else
#define XVID_FRAMES_CDECL
#endif

typedef int(XVID_FRAMES_CDECL *xvid_entry_fn)(void *handle, int opt, void *param1, void *param2);

/* The interface version the control is written against (xvidcore 1.1.3). */
#define XVID_FRAMES_VERSION 0x10103

struct xvid_frames {
    int width;
    int height;
    int count;           /* pictures in `pixels` */
    uint8_t *pixels;     /* count pictures of width*height*4 bytes, top row first; free() it */
};

/* Returns 0 on success, or a negative step number telling what failed. Calls XVID_GBL_INIT when
 * `init` is non-zero (once per process: it resets the library's function tables). */
int xvid_frames_decode(xvid_entry_fn global, xvid_entry_fn decore, int init, const uint8_t *data,
                       size_t size, int max_frames, struct xvid_frames *out);

void xvid_frames_free(struct xvid_frames *frames);

#ifdef __cplusplus
}
#endif

#endif
