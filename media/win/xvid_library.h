// xvidcore.dll, loaded once per process on first use and kept until the process ends. XVID_GBL_INIT
// resets the library's global function tables, so it runs exactly once, right after loading.
#pragma once

#include "media/win/xvid_api.h"

namespace vesmira {

struct XvidLibrary {
  XvidEntry global;
  XvidEntry decore;
};

// The initialised library, or null when the DLL is missing, lacks its entry points or refused
// XVID_GBL_INIT; MPEG-4 channels then stay dark. The answer is the same for the whole process.
const XvidLibrary* LoadXvidLibrary();

}  // namespace vesmira
