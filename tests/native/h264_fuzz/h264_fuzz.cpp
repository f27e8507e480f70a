// libFuzzer target: an Annex B stream through avcor_nal_parse and avcor_decoder_decode_nal, with the
// portable processing functions and with those the CPU offers.
#include <stddef.h>
#include <stdint.h>
#include <vector>
#include "avcor.h"
#include "avcor_dsp.h"

static void decode(const uint8_t* data, size_t size, uint32_t cpu)
{
    avcor_params p;
    avcor_params_default(&p);
    p.cpu_flags = cpu;
    p.max_width = p.max_height = 128;  // keeps every input fast
    avcor_decoder* d = avcor_decoder_open(&p);
    if (!d) return;
    std::vector<uint8_t> payload;
    size_t i = 0, start = 0;
    bool in_unit = false;
    auto unit = [&](size_t end) {
        payload.resize(end - start + 1);
        avcor_nal_unit nal;
        nal.payload = payload.data();
        avcor_nal_parse(&nal, data + start, (int)(end - start));
        avcor_picture* pic = nullptr;
        int w = 0, h = 0;
        avcor_decoder_decode_nal(d, &pic, &nal, &w, &h);
        if (pic) {
            // Touch the whole picture: it must lie inside the decoder's buffers.
            volatile unsigned sum = 0;
            for (int c = 0; c < 3; c++)
                for (int y = 0; y < (c ? pic->height / 2 : pic->height); y++)
                    for (int x = 0; x < (c ? pic->width / 2 : pic->width); x += 7) sum = sum + pic->plane[c][y * pic->stride[c] + x];
        }
    };
    while (i + 2 < size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (in_unit && i > start) unit(i);
            i += 3;
            start = i;
            in_unit = true;
        } else {
            i++;
        }
    }
    if (in_unit && start < size) unit(size);
    avcor_decoder_close(d);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    decode(data, size, 0);
    if (uint32_t cpu = avcor_cpu_detect()) decode(data, size, cpu);
    return 0;
}
