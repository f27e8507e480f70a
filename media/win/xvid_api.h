// The part of xvidcore's 1.1.3 interface that the control uses. The library is loaded at run time
// as "xvidcore.dll", so only the call blocks and constants are declared here.
#pragma once

#include <cstdint>

namespace vesmira {

constexpr int kXvidVersion = 0x10103;

constexpr int kXvidGblInit = 0;
constexpr int kXvidDecCreate = 0;
constexpr int kXvidDecDestroy = 1;
constexpr int kXvidDecDecode = 2;

constexpr int kXvidDecFast = 1 << 29;
constexpr int kXvidDecDrop = 1 << 30;
constexpr int kXvidDecPreroll = static_cast<int>(1u << 31);

constexpr int kXvidCspNull = 1 << 30;  // decode without writing a picture

constexpr int kXvidTypeVol = -1;  // result block: a video object layer was read
constexpr int kXvidTypeNothing = 0;

constexpr int kXvidErrFail = -1;

using XvidEntry = int(__cdecl*)(void* handle, int opt, void* param1, void* param2);

struct XvidGblInit {
  int version;
  unsigned int cpu_flags;
  int debug;
};

struct XvidDecCreate {
  int version;
  int width;
  int height;
  void* handle;
  // Read by newer releases without a version check: always zero.
  int fourcc;
  int num_threads;
};

struct XvidImage {
  int csp;
  void* plane[4];
  int stride[4];
};

struct XvidDecFrame {
  int version;
  int general;
  void* bitstream;
  int length;
  XvidImage output;
  int brightness;
};

struct XvidDecStats {
  int version;
  int type;
  union {
    struct {
      int general;
      int time_base;
      int time_increment;
      int* qscale;
      int qscale_stride;
    } vop;
    struct {
      int general;
      int width;
      int height;
      int par;
      int par_width;
      int par_height;
    } vol;
  } data;
};

}  // namespace vesmira
