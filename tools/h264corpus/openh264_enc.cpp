// Encodes raw yuv420p with OpenH264 into an Annex B file, for syntax x264 never writes in baseline
// streams: long-term references with adaptive marking and list reordering, slices with deblocking idc 2.
// Usage: openh264_enc in.yuv WIDTH HEIGHT FRAMES out.264 [slices] [ltr 0|1] [deblock_idc] [refs] [screen 0|1]
//        [temporal layers 1-4: the top layer's pictures are not references]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include <wels/codec_api.h>

// Sets up one encoder for the whole run, then reads, encodes and writes one picture at a time. A
// run-time failure returns 1, bad usage 2.
int main(int argc, char** argv)
{
    const bool help = argc > 1 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"));
    if (argc < 6 || help) {
        fputs("usage: openh264_enc in.yuv W H FRAMES out.264 [slices] [ltr 0|1] [deblock_idc] [refs] [screen 0|1]"
              " [layers 1-4]\n",
              help ? stdout : stderr);
        return help ? 0 : 2;
    }
    const int w = atoi(argv[2]), h = atoi(argv[3]), frames = atoi(argv[4]);
    // Without the optional arguments the result is a single slice per picture, one reference, no
    // long-term references and deblocking on.
    const int slices = argc > 6 ? atoi(argv[6]) : 1, ltr = argc > 7 ? atoi(argv[7]) : 0;
    const int idc = argc > 8 ? atoi(argv[8]) : 0, refs = argc > 9 ? atoi(argv[9]) : 1;
    const int screen = argc > 10 ? atoi(argv[10]) : 0, layers = argc > 11 ? atoi(argv[11]) : 1;
    FILE* in = fopen(argv[1], "rb");
    FILE* out = fopen(argv[5], "wb");
    if (!in || !out) return 1;
    ISVCEncoder* enc = nullptr;
    if (WelsCreateSVCEncoder(&enc) || !enc) return 1;
    SEncParamExt p;
    // The defaults fill the whole structure, so this must come before the assignments below.
    enc->GetDefaultParams(&p);
    p.iUsageType = screen ? SCREEN_CONTENT_REAL_TIME : CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = w;
    p.iPicHeight = h;
    p.iTargetBitrate = 300000;
    p.iRCMode = RC_QUALITY_MODE;
    p.fMaxFrameRate = 25;
    p.iSpatialLayerNum = 1;
    p.iTemporalLayerNum = layers;
    // Zero turns periodic intra pictures off, so later pictures keep predicting from earlier ones.
    p.uiIntraPeriod = 0;
    p.iNumRefFrame = refs;
    p.bEnableLongTermReference = ltr != 0;
    p.iLTRRefNum = ltr ? 2 : 0;
    p.iLtrMarkPeriod = 4;
    p.iMultipleThreadIdc = 1;
    // With skipping off, rate control does not drop input pictures.
    p.bEnableFrameSkip = false;
    // Zero selects CAVLC; the baseline profile has no CABAC.
    p.iEntropyCodingModeFlag = 0;
    p.iLoopFilterDisableIdc = idc;
    p.iLoopFilterAlphaC0Offset = 2;
    p.iLoopFilterBetaOffset = -2;
    // The only spatial layer, so its size and rates repeat the values above.
    SSpatialLayerConfig& l = p.sSpatialLayers[0];
    l.iVideoWidth = w;
    l.iVideoHeight = h;
    l.fFrameRate = 25;
    l.iSpatialBitrate = 300000;
    l.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    l.uiProfileIdc = PRO_BASELINE;
    l.sSliceArgument.uiSliceMode = slices > 1 ? SM_FIXEDSLCNUM_SLICE : SM_SINGLE_SLICE;
    l.sSliceArgument.uiSliceNum = (unsigned)slices;
    if (enc->InitializeExt(&p)) {
        fprintf(stderr, "openh264_enc: InitializeExt failed\n");
        return 1;
    }
    // One I420 picture: a full luma plane and two quarter-size chroma planes, 38016 bytes for
    // 176x144.
    std::vector<unsigned char> frame((size_t)w * h * 3 / 2);
    // A short read ends the loop, so an incomplete last picture is not encoded.
    for (int n = 0; n < frames && fread(frame.data(), 1, frame.size(), in) == frame.size(); n++) {
        SSourcePicture pic;
        memset(&pic, 0, sizeof pic);
        pic.iColorFormat = videoFormatI420;
        pic.iPicWidth = w;
        pic.iPicHeight = h;
        pic.iStride[0] = w;
        pic.iStride[1] = pic.iStride[2] = w / 2;
        pic.pData[0] = frame.data();
        // The planes lie back to back: for 176x144, U starts at byte 25344 and V at 31680.
        pic.pData[1] = frame.data() + w * h;
        pic.pData[2] = frame.data() + w * h * 5 / 4;
        // Milliseconds, 40 per picture to match 25 fps.
        pic.uiTimeStamp = n * 40;
        SFrameBSInfo info;
        memset(&info, 0, sizeof info);
        if (enc->EncodeFrame(&pic, &info)) return 1;
        for (int i = 0; i < info.iLayerNum; i++) {
            const SLayerBSInfo& li = info.sLayerInfo[i];
            int size = 0;
            // A layer's NAL units are contiguous in pBsBuf and already carry start codes, so the
            // sum of their lengths is all that one fwrite needs.
            for (int k = 0; k < li.iNalCount; k++) size += li.pNalLengthInByte[k];
            fwrite(li.pBsBuf, 1, (size_t)size, out);
        }
    }
    enc->Uninitialize();
    WelsDestroySVCEncoder(enc);
    fclose(out);
    fclose(in);
    return 0;
}
