// Decodes each stream in one run with avcor (portable tables, then SIMD tables), libavcodec's H.264
// decoder restricted to one thread and OpenH264, and prints frames per second and the ratios.
// Usage: h264_bench [--repeat N] [--kernels] [--cpu FLAGS] [--only K] stream.264 ...  (--cpu replaces the detected
// flags; --only runs decoder K alone, 0 portable, 1 SIMD, 2 libavcodec, 3 OpenH264, for a profiler)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <wels/codec_api.h>

#include "avcor.h"
#include "avcor_dsp.h"

// Reads each stream whole into memory, cuts it at its start codes into units for avcor, and groups
// the same bytes into access units for the two reference decoders. The decoders then take turns
// over that unchanging copy, round after round. Each run opens and closes a decoder of its own, so
// no decoding state passes from one run to the next. A run hands back its picture count and
// seconds; main turns them into frames per second, keeps the best round and prints the ratios.
void kernel_bench(uint32_t simd_flags);

namespace {

struct unit {
    size_t start, size;  // start code included
};

// nals holds offsets into data, not pointers, so data must keep its bytes and order once load has
// filled it.
struct stream {
    std::string name;
    std::vector<uint8_t> data;
    std::vector<unit> nals;            // NAL units with their start codes
    std::vector<std::vector<uint8_t>> access_units;  // padded, for the reference decoders
};

// Returns false when the file cannot be opened and also when it holds no start code, so main
// reports both as unreadable.
bool load(const char* path, stream* s)
{
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s->data.insert(s->data.end(), buf, buf + n);
    fclose(f);
    const char* slash = strrchr(path, '/');
    s->name = slash ? slash + 1 : path;
    // Split at 00 00 01 (a preceding 00 belongs to the next unit's start code).
    std::vector<size_t> starts;
    const std::vector<uint8_t>& d = s->data;
    // Written as i + 2 < size because size() - 2 would wrap round for a file shorter than two
    // bytes.
    for (size_t i = 0; i + 2 < d.size(); i++)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            // For the bytes 00 00 00 01 67 the match is at i = 1 and the unit starts at 0. The
            // skip that follows moves the scan past the 01.
            starts.push_back(i > 0 && d[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    for (size_t k = 0; k < starts.size(); k++) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : d.size();
        s->nals.push_back({starts[k], end - starts[k]});
    }
    // Access units: a new one at every parameter set, delimiter or SEI, and at a slice with first_mb_in_slice 0.
    std::vector<uint8_t> au;
    bool au_has_slice = false;
    for (const unit& u : s->nals) {
        const uint8_t* p = &d[u.start];
        // A unit begins with 00 00 01 or 00 00 00 01, so its third byte tells the two lengths
        // apart: 1 means three bytes, 0 means four.
        size_t hdr = p[2] == 1 ? 3 : 4;
        // A start code with nothing behind it has no header byte to read; such a unit is left out
        // of the access units.
        if (hdr >= u.size) continue;
        const int type = p[hdr] & 31;
        const bool slice = type == 1 || type == 5;
        // first_mb_in_slice is an Exp-Golomb code in which 0 is the single bit 1, so the top bit
        // of the byte after the NAL header is enough to see it.
        const bool first_mb0 = slice && hdr + 1 < u.size && (p[hdr + 1] & 0x80);
        // Closes the access unit only if it already has a slice, which keeps parameter sets with
        // the picture after them. For types 7, 8, 5, 1, where the last slice starts at macroblock
        // 0, the first unit becomes 7, 8, 5 and the 1 opens the next.
        if (au_has_slice && (!slice || first_mb0)) {
            au.resize(au.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            s->access_units.push_back(au);
            au.clear();
            au_has_slice = false;
        }
        au.insert(au.end(), p, p + u.size);
        au_has_slice |= slice;
    }
    // No later unit closes the last picture, so it is stored here.
    if (!au.empty()) {
        au.resize(au.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        s->access_units.push_back(au);
    }
    return !s->nals.empty();
}

// Thread CPU time: the figures stay comparable on a machine that other work shares.
double now()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Each decoder returns the pictures it output and the seconds it took.
int run_avcor(const stream& s, uint32_t cpu_flags, double* seconds)
{
    avcor_params p;
    avcor_params_default(&p);
    p.cpu_flags = cpu_flags;
    // No unit is longer than the stream, so one buffer of that size serves them all, and
    // allocating it before t0 keeps it out of the time.
    std::vector<uint8_t> payload(s.data.size());
    // The clock starts before the decoder is opened and stops after it is closed, so setup and
    // teardown count here as they do in the other two runs.
    const double t0 = now();
    avcor_decoder* d = avcor_decoder_open(&p);
    if (!d) return -1;
    int pictures = 0;
    for (const unit& u : s.nals) {
        const uint8_t* nal = &s.data[u.start];
        const size_t hdr = nal[2] == 1 ? 3 : 4;
        if (hdr >= u.size) continue;
        avcor_nal_unit n;
        n.payload = payload.data();
        avcor_nal_parse(&n, nal + hdr, (int)(u.size - hdr));
        avcor_picture* pic = nullptr;
        avcor_decoder_decode_nal(d, &pic, &n, nullptr, nullptr);
        if (pic) pictures++;
    }
    avcor_decoder_close(d);
    *seconds = now() - t0;
    return pictures;
}

int run_libavcodec(const stream& s, double* seconds)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return -1;
    const double t0 = now();
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // now() counts the calling thread alone. Work done on a decoder thread would be missing from
    // the seconds and make the speed look too high.
    c->thread_count = 1;
    c->thread_type = 0;
    if (avcodec_open2(c, codec, nullptr) < 0) return -1;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int pictures = 0;
    // One packet can release no picture or several, so this reads until the decoder has none
    // ready.
    auto drain = [&]() {
        while (avcodec_receive_frame(c, frame) == 0) pictures++;
    };
    for (const auto& au : s.access_units) {
        pkt->data = (uint8_t*)au.data();
        // The padding must be readable behind the packet but is not part of it, so the size leaves
        // it out.
        pkt->size = (int)(au.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        if (avcodec_send_packet(c, pkt) == 0) drain();
    }
    // A null packet starts draining. Pictures held back for reordering come out only after it and
    // would otherwise be missing from the count.
    avcodec_send_packet(c, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    *seconds = now() - t0;
    return pictures;
}

int run_openh264(const stream& s, double* seconds)
{
    const double t0 = now();
    ISVCDecoder* dec = nullptr;
    if (WelsCreateDecoder(&dec) != 0 || !dec) return -1;
    SDecodingParam param;
    memset(&param, 0, sizeof param);
    param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    param.eEcActiveIdc = ERROR_CON_DISABLE;
    if (dec->Initialize(&param) != 0) return -1;
    int pictures = 0;
    for (const auto& au : s.access_units) {
        uint8_t* planes[3] = {};
        SBufferInfo info;
        memset(&info, 0, sizeof info);
        dec->DecodeFrameNoDelay(au.data(), (int)(au.size() - AV_INPUT_BUFFER_PADDING_SIZE), planes, &info);
        if (info.iBufferStatus == 1) pictures++;
    }
    dec->Uninitialize();
    WelsDestroyDecoder(dec);
    *seconds = now() - t0;
    return pictures;
}

// pictures is -1 once a round has failed; fps is the best round so far and stays 0 if none
// succeeded.
struct result {
    const char* name;
    int pictures;
    double fps;
};

}  // namespace

int main(int argc, char** argv)
{
    int repeat = 5;
    bool kernels = false;
    int only = -1;
    std::vector<const char*> files;
    uint32_t simd = avcor_cpu_detect();
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            puts("usage: h264_bench [--repeat N] [--kernels] [--cpu FLAGS] [--only K] stream.264 ...\n"
                 "Decodes each stream with avcor (portable, then SIMD), libavcodec (one thread) and OpenH264\n"
                 "and prints frames per second. --cpu replaces the detected flags; --only K runs one decoder\n"
                 "(0 portable, 1 SIMD, 2 libavcodec, 3 OpenH264); --kernels times the kernels first.");
            return 0;
        }
        // An option that takes a value is recognised only with another argument behind it; as the
        // last argument it is taken for a file name. Base 0 lets --cpu accept both decimal and 0x
        // values.
        if (!strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--cpu") && i + 1 < argc) simd = (uint32_t)strtoul(argv[++i], nullptr, 0);
        else if (!strcmp(argv[i], "--only") && i + 1 < argc) only = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--kernels")) kernels = true;
        else files.push_back(argv[i]);
    }
    // atoi gives 0 for a word that is not a number, and without a round every row would stay
    // empty.
    if (repeat < 1) repeat = 1;
    av_log_set_level(AV_LOG_ERROR);
    printf("cpu_flags of the SIMD tables: 0x%x (detected 0x%x); best of %d interleaved rounds, thread CPU time, one thread each\n", simd, avcor_cpu_detect(), repeat);
    if (kernels) kernel_bench(simd);
    int status = 0;
    for (const char* path : files) {
        stream s;
        if (!load(path, &s)) {
            fprintf(stderr, "h264_bench: cannot read %s\n", path);
            status = 1;
            continue;
        }
        result r[4] = {{"avcor portable (cpu_flags 0)", 0, 0},
                       {"avcor SIMD", 0, 0},
                       {"libavcodec h264, 1 thread", 0, 0},
                       {"OpenH264", 0, 0}};
        // Rounds interleave the decoders so that a change of machine load touches all of them; best of each.
        for (int round = 0; round < repeat; round++)
            for (int k = 0; k < 4; k++) {
                if (only >= 0 && k != only) continue;
                double sec = 0;
                const int n = k == 0 ? run_avcor(s, 0, &sec) : k == 1 ? run_avcor(s, simd, &sec)
                            : k == 2 ? run_libavcodec(s, &sec) : run_openh264(s, &sec);
                // Covers a decoder that did not open (-1) as well as one that output nothing, and
                // keeps the division below away from zero seconds.
                if (n <= 0 || sec <= 0) {
                    r[k].pictures = -1;
                    continue;
                }
                // The -1 of a failed round stays, even if a later round succeeds.
                if (r[k].pictures >= 0) r[k].pictures = n;
                // 300 pictures in 0.5 s give 600 fps; a later round of 0.6 s gives 500 and changes
                // nothing.
                if (n / sec > r[k].fps) r[k].fps = n / sec;
            }
        printf("\n%s (%zu bytes, %zu NAL units)\n", s.name.c_str(), s.data.size(), s.nals.size());
        for (const result& x : r) printf("  %-30s %5d pictures  %8.1f fps\n", x.name, x.pictures, x.fps);
        // With --only the other rows stay at 0 fps, which the test below would count as a failure.
        if (only >= 0) continue;
        if (r[0].fps > 0 && r[1].fps > 0 && r[2].fps > 0 && r[3].fps > 0) {
            printf("  avcor SIMD / portable    %5.2fx\n", r[1].fps / r[0].fps);
            printf("  avcor SIMD / libavcodec  %5.2fx\n", r[1].fps / r[2].fps);
            printf("  avcor SIMD / OpenH264    %5.2fx\n", r[1].fps / r[3].fps);
            printf("  16 D1 channels at 25 fps need 400 fps: avcor SIMD gives %.2fx that\n", r[1].fps / 400.0);
        } else {
            status = 1;
        }
    }
    return status;
}
