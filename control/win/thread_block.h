// The record of one worker thread, a member of the object that owns the thread. All zero
// when no thread exists.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vesmira {

constexpr int kThreadBlockEvents = 60;

struct ThreadBlock {
  volatile LONG running;               // 1 while a polled worker runs; the worker clears it last
  HANDLE thread;                       // 0 when no thread exists
  DWORD threadId;
  HANDLE events[kThreadBlockEvents];   // [0] manual-reset stop event, then auto-reset wake events
  int32_t eventCount;                  // also the count the worker passes to its wait
};

}  // namespace vesmira
