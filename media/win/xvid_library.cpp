/*
 * Loads the decoder DLL on first request, finds its two entry points and runs its global start
 * under a fault guard. One-time initialisation makes threads that ask together wait for one
 * result.
 */
#include "media/win/xvid_library.h"

#include <windows.h>

#include "media/win/seh_guard.h"

namespace vesmira {

namespace {

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
XvidLibrary g_library;
bool g_ready = false;

BOOL CALLBACK LoadOnce(INIT_ONCE*, void*, void**) {
  HMODULE dll = LoadLibraryW(L"xvidcore.dll");
  // TRUE on failure too: after FALSE the one-time initialisation would count as not done, and the
  // next caller would repeat the load.
  if (dll == nullptr) return TRUE;
  g_library.global = reinterpret_cast<XvidEntry>(reinterpret_cast<void*>(GetProcAddress(dll, "xvid_global")));
  g_library.decore = reinterpret_cast<XvidEntry>(reinterpret_cast<void*>(GetProcAddress(dll, "xvid_decore")));
  if (g_library.global == nullptr || g_library.decore == nullptr) {
    FreeLibrary(dll);
    return TRUE;
  }
  XvidGblInit init = {};
  init.version = kXvidVersion;
  int result = kXvidErrFail;
  const bool returned = Guarded([&] { result = g_library.global(nullptr, kXvidGblInit, &init, nullptr); });
  g_ready = returned && result >= 0;
  // A library that failed its start stays loaded: its code may still be on some other stack.
  return TRUE;
}

}  // namespace

const XvidLibrary* LoadXvidLibrary() {
  InitOnceExecuteOnce(&g_once, LoadOnce, nullptr, nullptr);
  return g_ready ? &g_library : nullptr;
}

}  // namespace vesmira
