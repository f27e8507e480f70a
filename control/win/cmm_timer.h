// Periodic multimedia timer that reports the frame and byte counts of the media stream to a
// window about once a second (every 950 ticks of 1 ms) as WM_STATISTICS.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vesmira {

class CMMTimer {
 public:
  static constexpr uint32_t kTicksPerReport = 950;

  // Requested resolution in ms, clamped to the device's range; 0 gives its minimum.
  explicit CMMTimer(UINT requestedResolution);
  // Stops the timer (no callback runs after this) and ends the period.
  virtual ~CMMTimer();
  CMMTimer(const CMMTimer&) = delete;
  CMMTimer& operator=(const CMMTimer&) = delete;

  void SetTargetWindow(HWND hwnd) { target_ = hwnd; }
  HWND TargetWindow() const { return target_; }
  UINT Resolution() const { return resolution_; }
  UINT TimerId() const { return timerId_; }
  uint32_t TicksSinceReport() { return static_cast<uint32_t>(InterlockedCompareExchange(&tickCount_, 0, 0)); }

  // A running timer is stopped first. False when the system refused a timer.
  bool Start(UINT delayMs, bool oneShot);
  // Kills the timer and waits for a callback in progress; true when a timer was killed.
  bool Stop();

  // Called by the media-stream thread for each finished video frame.
  void AddFrame(uint32_t bytes);

  // One timer period: every 950th tick posts WM_STATISTICS(frames, bytes) and resets.
  void OnTick();

 private:
  static void CALLBACK TimeProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

  volatile LONG tickCount_ = 0;
  volatile LONG frameCount_ = 0;
  volatile LONG byteCount_ = 0;
  HWND target_ = nullptr;
  UINT resolution_ = 0;
  UINT timerId_ = 0;
  bool periodBegun_ = false;
  volatile LONG inCallback_ = 0;
  volatile LONG stopping_ = 0;
};

}  // namespace vesmira
