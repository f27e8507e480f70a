// Runs the decoder over an Annex B stream and renders what it parsed and decoded in the forms that
// ffmpeg's trace_headers, -debug mb_type+qp and -f framemd5 give, for comparison with them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string>
#include <vector>

struct H264RunOptions {
    uint32_t cpu_flags = 0;
    bool headers = false;  // "name value" lines of the parameter sets and slice headers
    bool mb = false;       // per picture, one line per macroblock row: QP and type as ffmpeg prints them
    bool md5 = false;      // MD5 of every output picture (yuv420p over width x height)
    FILE* yuv = nullptr;   // raw output
};

struct H264Run {
    std::string headers;
    std::vector<std::string> mb_rows;
    std::vector<std::string> md5;
    std::vector<std::string> slice_end_errors;  // slices whose data did not end at the stop bit
    int nal_units = 0;
    int refused = 0;  // NAL units answered with -1
    int pictures = 0;
    int width = 0, height = 0;
};

// Start-code-separated NAL units: {offset of the header byte, length}.
std::vector<std::pair<size_t, size_t>> annexb_split(const uint8_t* data, size_t size);
int h264_run(const uint8_t* data, size_t size, const H264RunOptions& options, H264Run* run);
bool read_file(const char* path, std::vector<uint8_t>* out);
