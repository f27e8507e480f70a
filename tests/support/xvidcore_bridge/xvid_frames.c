/*
 * Pulls pictures out of an elementary stream by calling the supplied decoder repeatedly, each call
 * starting where the last one stopped consuming. Until a sequence header (VOL) reports the size,
 * calls ask for no output; then one zeroed buffer for max_frames pictures is allocated and later
 * calls draw straight into it. A non-zero status leaves the caller's struct cleared, so there is a
 * buffer to free only on success.
 */
#include "xvid_frames.h"

#include <stdlib.h>
#include <string.h>
#include <xvid.h>

enum { FAIL_INIT = -1, FAIL_CREATE = -2, FAIL_DECODE = -3, FAIL_SIZE = -4, FAIL_MEMORY = -5 };

int xvid_frames_decode(xvid_entry_fn global, xvid_entry_fn decore, int init, const uint8_t *data,
                       size_t size, int max_frames, struct xvid_frames *out)
{
    xvid_gbl_init_t gbl;
    xvid_dec_create_t create;
    size_t pos = 0;
    size_t frame_bytes = 0;
    int status = 0;

    memset(out, 0, sizeof(*out));
    if (init) {
        memset(&gbl, 0, sizeof(gbl));
        gbl.version = XVID_FRAMES_VERSION;
        if (global(NULL, XVID_GBL_INIT, &gbl, NULL) < 0)
            return FAIL_INIT;
    }
    /* 1.3.x reads fields past the 1.1.3 layout without a version check: zero all of it. */
    memset(&create, 0, sizeof(create));
    create.version = XVID_FRAMES_VERSION;
    if (decore(NULL, XVID_DEC_CREATE, &create, NULL) < 0 || !create.handle)
        return FAIL_CREATE;

    /* A start code takes four bytes, so a shorter tail holds nothing to decode. Running out of
       data still gives status 0, with fewer than max_frames pictures or even none. */
    while (out->count < max_frames && size - pos > 3) {
        xvid_dec_frame_t frame;
        xvid_dec_stats_t stats;
        int used;

        memset(&frame, 0, sizeof(frame));
        memset(&stats, 0, sizeof(stats));
        frame.version = XVID_FRAMES_VERSION;
        stats.version = XVID_FRAMES_VERSION;
        frame.bitstream = (void *)(data + pos);
        frame.length = (int)(size - pos);
        if (out->pixels) {
            frame.output.csp = XVID_CSP_BGRA;
            /* At 4 x 2 pixels a picture is 32 bytes, so with count 2 the next one starts at byte
               64. */
            frame.output.plane[0] = out->pixels + (size_t)out->count * frame_bytes;
            frame.output.stride[0] = out->width * 4;
        } else {
            frame.output.csp = XVID_CSP_NULL;
        }
        used = decore(create.handle, XVID_DEC_DECODE, &frame, &stats);
        if (used <= 0) {
            /* An error after the first picture keeps what was decoded and counts as success. */
            status = out->count ? 0 : FAIL_DECODE;
            break;
        }
        pos += (size_t)used;
        if (stats.type == XVID_TYPE_VOL) {
            int w = stats.data.vol.width, h = stats.data.vol.height;
            if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || (out->pixels && (w != out->width || h != out->height))) {
                status = FAIL_SIZE;
                break;
            }
            if (!out->pixels) {
                out->width = w;
                out->height = h;
                frame_bytes = (size_t)w * (size_t)h * 4;
                out->pixels = calloc((size_t)max_frames, frame_bytes);
                if (!out->pixels) {
                    status = FAIL_MEMORY;
                    break;
                }
            }
        } else if (stats.type > 0 && out->pixels) {
            /* Only a decoded picture claims its slot; after other results the next call reuses it. */
            out->count++;
        }
    }
    decore(create.handle, XVID_DEC_DESTROY, NULL, NULL);
    if (status)
        xvid_frames_free(out);
    return status;
}

void xvid_frames_free(struct xvid_frames *frames)
{
    free(frames->pixels);
    memset(frames, 0, sizeof(*frames));
}
