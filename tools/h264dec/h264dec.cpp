// h264dec: decodes an Annex B H.264 file with avcor and prints what it parsed (parameter sets, slice
// headers, macroblock types and QPs), per-frame MD5s, or writes raw yuv420p.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "h264_trace.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

// CPU time of the calling thread in seconds: other work on the machine disturbs it less than wall time.
static double thread_seconds()
{
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const unsigned long long t = ((unsigned long long)user.dwHighDateTime << 32 | user.dwLowDateTime) +
                                 ((unsigned long long)kernel.dwHighDateTime << 32 | kernel.dwLowDateTime);
    return (double)t * 1e-7;
#else
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
#endif
}

static int usage(FILE* to, int status)
{
    fprintf(to,
            "usage: h264dec [--headers] [--mb] [--md5] [--cpu FLAGS] [--time N] [-o out.yuv] input.264\n"
            "  --headers  parsed SPS/PPS/slice header fields, one \"name value\" per line\n"
            "  --mb       per picture and macroblock row: QP and type as ffmpeg -debug mb_type+qp\n"
            "  --md5      MD5 of every output picture (yuv420p, width x height)\n"
            "  --cpu      cpu_flags for the processing functions (default 0: portable)\n"
            "  --time     decode the stream N times in memory, print the mean thread CPU time and rate\n");
    return status;
}

int main(int argc, char** argv)
{
    H264RunOptions o;
    const char* input = nullptr;
    const char* yuv = nullptr;
    int time_runs = 0;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) return usage(stdout, 0);
        else if (!strcmp(argv[i], "--headers")) o.headers = true;
        else if (!strcmp(argv[i], "--mb")) o.mb = true;
        else if (!strcmp(argv[i], "--md5")) o.md5 = true;
        else if (!strcmp(argv[i], "--cpu") && i + 1 < argc) o.cpu_flags = (uint32_t)strtoul(argv[++i], nullptr, 0);
        else if (!strcmp(argv[i], "-o") && i + 1 < argc) yuv = argv[++i];
        else if (!strcmp(argv[i], "--time") && i + 1 < argc) time_runs = atoi(argv[++i]);
        else if (argv[i][0] == '-') return usage(stderr, 2);
        else input = argv[i];
    }
    if (!input) return usage(stderr, 2);
    std::vector<uint8_t> data;
    if (!read_file(input, &data)) {
        fprintf(stderr, "h264dec: cannot read %s\n", input);
        return 1;
    }
    if (time_runs > 0) {
        // Decoding alone, from the stream in memory: the start-up of the process is not in the figure. The
        // mean over all runs, as one thread-time reading of the whole: the clock may tick in 10 ms steps.
        int pictures = 0;
        const double t0 = thread_seconds();
        for (int k = 0; k < time_runs; k++) {
            H264Run run;
            if (h264_run(data.data(), data.size(), o, &run) < 0) return 1;
            pictures = run.pictures;
        }
        const double s = (thread_seconds() - t0) / time_runs;
        printf("%d pictures, mean of %d: %.1f ms, %.1f fps\n", pictures, time_runs, 1000 * s, pictures / s);
        return 0;
    }
    if (yuv && !(o.yuv = fopen(yuv, "wb"))) {
        fprintf(stderr, "h264dec: cannot write %s\n", yuv);
        return 1;
    }
    H264Run run;
    if (h264_run(data.data(), data.size(), o, &run) < 0) {
        fprintf(stderr, "h264dec: decoder open failed\n");
        return 1;
    }
    if (o.yuv) fclose(o.yuv);
    fputs(run.headers.c_str(), stdout);
    for (const auto& r : run.mb_rows) printf("%s\n", r.c_str());
    const int frame_size = run.width * run.height * 3 / 2;
    for (size_t i = 0; i < run.md5.size(); i++)
        printf("0, %10zu, %10zu, %8d, %8d, %s\n", i, i, 1, frame_size, run.md5[i].c_str());
    for (const auto& e : run.slice_end_errors) fprintf(stderr, "%s\n", e.c_str());
    fprintf(stderr, "%d NAL units, %d refused, %d pictures\n", run.nal_units, run.refused, run.pictures);
    return 0;
}
