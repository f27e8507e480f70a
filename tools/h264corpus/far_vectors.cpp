// Writes a small stream whose P pictures use motion vectors reaching up to 8192 samples beyond the
// picture, fractional and whole, with deblocking on: ffmpeg decodes it as the reference for clamped
// reference-sample coordinates. Usage: far_vectors out.264
#include <stdio.h>
#include <string.h>
#include "h264_stream_builder.h"

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        const bool help = argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"));
        fputs("usage: far_vectors OUT.264\n"
              "Writes a stream whose P pictures use motion vectors far outside the picture.\n",
              help ? stdout : stderr);
        return help ? 0 : 2;
    }
    const int wm = 4, hm = 3;
    SpsFields sps;
    sps.width_mbs_minus1 = wm - 1;
    sps.height_mbs_minus1 = hm - 1;
    PpsFields pps;
    pps.deblock_ctrl = 1;
    SliceFields i;
    i.mbs = wm * hm;
    i.qp_delta = 25;
    i.deblock_idc = 0;
    for (int k = 0; k < i.mbs; k++) i.dc.push_back((k % 2 ? -1 : 1) * (1 + k % 3));
    std::vector<uint8_t> s;
    append(&s, make_sps(sps));
    append(&s, make_pps(pps));
    append(&s, make_slice(i));
    const int vectors[][2] = {{-32001, 803}, {5, -32003}, {32001, -77}, {-1234, 32767}, {13, -7}, {-32768, -32768}};
    int frame_num = 1;
    for (const auto& v : vectors) {
        SliceFields p;
        p.type = 5;
        p.idr = 0;
        p.frame_num = frame_num++;
        p.mbs = i.mbs;
        p.deblock_idc = 0;
        p.first_vector = true;
        p.mvd[0] = v[0];
        p.mvd[1] = v[1];
        append(&s, make_slice(p));
    }
    FILE* f = fopen(argv[1], "wb");
    if (!f) return 1;
    fwrite(s.data(), 1, s.size(), f);
    return fclose(f) ? 1 : 0;
}
