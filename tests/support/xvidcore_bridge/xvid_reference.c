/* Host tool: decodes the first pictures of an MPEG-4 stream with the Linux libxvidcore and writes
 * them as raw BGRA, the picture the bridged xvidcore.dll must reproduce.
 * Usage: xvid-reference IN.m4v OUT.bgra FRAMES */
#include <stdio.h>
#include <stdlib.h>
#include <xvid.h>

#include "xvid_frames.h"

int main(int argc, char **argv)
{
    FILE *f;
    long size;
    unsigned char *data;
    struct xvid_frames frames;
    int max_frames, rc;

    if (argc != 4 || (max_frames = atoi(argv[3])) <= 0) {
        fprintf(stderr, "usage: %s IN.m4v OUT.bgra FRAMES\n", argv[0]);
        return 2;
    }
    f = fopen(argv[1], "rb");
    if (!f || fseek(f, 0, SEEK_END) || (size = ftell(f)) <= 0 || fseek(f, 0, SEEK_SET)) {
        fprintf(stderr, "xvid-reference: cannot read %s\n", argv[1]);
        return 1;
    }
    data = malloc((size_t)size);
    if (!data || fread(data, 1, (size_t)size, f) != (size_t)size) {
        fprintf(stderr, "xvid-reference: cannot read %s\n", argv[1]);
        return 1;
    }
    fclose(f);
    rc = xvid_frames_decode(xvid_global, xvid_decore, 1, data, (size_t)size, max_frames, &frames);
    free(data);
    if (rc || frames.count != max_frames) {
        fprintf(stderr, "xvid-reference: decode failed (%d, %d pictures)\n", rc, frames.count);
        return 1;
    }
    f = fopen(argv[2], "wb");
    if (!f || fwrite(frames.pixels, (size_t)frames.width * frames.height * 4, (size_t)frames.count, f) !=
                  (size_t)frames.count || fclose(f)) {
        fprintf(stderr, "xvid-reference: cannot write %s\n", argv[2]);
        return 1;
    }
    printf("%d %d %d\n", frames.width, frames.height, frames.count);
    xvid_frames_free(&frames);
    return 0;
}
