// The number of threads the test process has right now, to see that a control leaves none behind.
// Header-only: every wine fixture can use it without another library to link.
#pragma once
#include <windows.h>
#include <tlhelp32.h>

namespace vesmira_test {

inline int ThreadCount() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 te = {};
  te.dwSize = sizeof te;
  int n = 0;
  if (Thread32First(snap, &te)) {
    do {
      if (te.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    } while (Thread32Next(snap, &te));
  }
  CloseHandle(snap);
  return n;
}

}  // namespace vesmira_test
