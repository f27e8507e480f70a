/*
 * Counts multimedia timer callbacks and, at every 950th, posts the frame and byte totals gathered
 * since the last report to the target window. AddFrame and the callback share these totals through
 * interlocked operations instead of a lock. Start and the destructor both go through Stop first,
 * so a timer and its callback are finished before the object is reused or goes away.
 */
#include "control/win/cmm_timer.h"

#include <mmsystem.h>

#include "control/core/private_messages.h"

namespace vesmira {

CMMTimer::CMMTimer(UINT requestedResolution) {
  TIMECAPS caps;
  if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
    UINT res = requestedResolution < caps.wPeriodMin ? caps.wPeriodMin : requestedResolution;
    if (res > caps.wPeriodMax) res = caps.wPeriodMax;
    resolution_ = res;
    // Remembered because each successful timeBeginPeriod must be matched by a timeEndPeriod with
    // the same value.
    periodBegun_ = timeBeginPeriod(res) == TIMERR_NOERROR;
  }
}

CMMTimer::~CMMTimer() {
  Stop();
  if (periodBegun_) timeEndPeriod(resolution_);
}

bool CMMTimer::Start(UINT delayMs, bool oneShot) {
  Stop();
  InterlockedExchange(&tickCount_, 0);
  // Stop has just left the flag at 1; unless it is cleared before the timer is set, TimeProc would
  // skip OnTick.
  InterlockedExchange(&stopping_, 0);
  // TIME_KILL_SYNCHRONOUS: once timeKillEvent returns no further callback is started.
  const UINT flags = (oneShot ? TIME_ONESHOT : TIME_PERIODIC) | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS;
  const MMRESULT id = timeSetEvent(delayMs, resolution_, &CMMTimer::TimeProc, reinterpret_cast<DWORD_PTR>(this), flags);
  if (id == 0) return false;
  timerId_ = id;
  return true;
}

bool CMMTimer::Stop() {
  InterlockedExchange(&stopping_, 1);
  bool killed = false;
  if (timerId_ != 0) {
    killed = timeKillEvent(timerId_) == TIMERR_NOERROR;
    timerId_ = 0;  // a one-shot timer that already fired is gone as well
  }
  // A callback that had begun before the kill finishes before the object may go.
  while (InterlockedCompareExchange(&inCallback_, 0, 0) != 0) Sleep(1);
  return killed;
}

void CMMTimer::AddFrame(uint32_t bytes) {
  InterlockedIncrement(&frameCount_);
  InterlockedExchangeAdd(&byteCount_, static_cast<LONG>(bytes));
}

void CMMTimer::OnTick() {
  if (static_cast<uint32_t>(InterlockedIncrement(&tickCount_)) < kTicksPerReport) return;
  InterlockedExchange(&tickCount_, 0);
  // Reading and zeroing in one step means a frame added meanwhile counts in this report or the
  // next and is not lost.
  const uint32_t frames = static_cast<uint32_t>(InterlockedExchange(&frameCount_, 0));
  const uint32_t bytes = static_cast<uint32_t>(InterlockedExchange(&byteCount_, 0));
  if (target_ != nullptr) PostMessageW(target_, WM_STATISTICS, static_cast<WPARAM>(frames), static_cast<LPARAM>(bytes));
}

void CALLBACK CMMTimer::TimeProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  CMMTimer* self = reinterpret_cast<CMMTimer*>(user);
  // The callback counts itself in before it reads stopping_, while Stop sets stopping_ before it
  // reads the count, so at least one of them notices the other.
  InterlockedIncrement(&self->inCallback_);
  if (InterlockedCompareExchange(&self->stopping_, 0, 0) == 0) self->OnTick();
  InterlockedDecrement(&self->inCallback_);
}

}  // namespace vesmira
