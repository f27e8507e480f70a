/*
 * Starts and stops worker threads recorded in a ThreadBlock, and provides waits that can keep
 * serving sent window messages. StartWorker fills a clear block with events and a thread; both
 * stoppers signal events[0], wait for the thread handle and then clear the block through CloseAll,
 * which makes it ready for another start.
 */
#include "control/win/thread_kit.h"

#include <process.h>

#include <cstring>

namespace vesmira {

namespace {

void HandlePendingSent() {
  MSG msg;
  // PeekMessage delivers pending sent messages before it looks at the queue; with
  // PM_NOREMOVE and the sent-message filter nothing posted is taken out.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

void CloseAll(ThreadBlock& block) {
  if (block.thread != nullptr) CloseHandle(block.thread);
  // eventCount grows only after an event is created, so a half-built block closes just what it
  // has.
  for (int32_t i = 0; i < block.eventCount && i < kThreadBlockEvents; ++i) {
    if (block.events[i] != nullptr) CloseHandle(block.events[i]);
  }
  std::memset(&block, 0, sizeof block);
}

}  // namespace

DWORD WaitHandlePumpingSent(HANDLE handle, DWORD timeoutMs, bool pumpSent) {
  if (!pumpSent) return WaitForSingleObject(handle, timeoutMs);
  const DWORD start = GetTickCount();
  for (;;) {
    HandlePendingSent();
    DWORD left = INFINITE;
    if (timeoutMs != INFINITE) {
      // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
      // ms. With a timeout of 100 that leaves 68.
      const DWORD spent = GetTickCount() - start;
      left = spent >= timeoutMs ? 0 : timeoutMs - spent;
    }
    const DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_SENDMESSAGE);
    if (r == WAIT_OBJECT_0) return r;
    if (r == WAIT_OBJECT_0 + 1) {
      // Time is up but a sent message is waiting: serve it, look at the handle once more and
      // return, so a steady flow of messages cannot prolong the wait.
      if (left == 0) {
        HandlePendingSent();
        return WaitForSingleObject(handle, 0);
      }
      continue;
    }
    return r == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_FAILED;
  }
}

void SleepPumpingSent(DWORD ms, bool pumpSent) {
  if (!pumpSent) {
    Sleep(ms);
    return;
  }
  HandlePendingSent();
  // With no handles this acts as a sleep that ends early when a sent message arrives, so the pause
  // may be shorter than ms.
  MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_SENDMESSAGE);
  HandlePendingSent();
}

bool StartWorker(ThreadBlock& block, unsigned wakeEvents, WorkerProc proc, void* owner, bool setRunning,
                 bool startRunning) {
  if (block.thread != nullptr || block.eventCount != 0 || proc == nullptr) return false;
  // The stop event takes one slot, so 59 wake events fit and 60 are refused.
  if (wakeEvents + 1 > static_cast<unsigned>(kThreadBlockEvents)) return false;
  std::memset(&block, 0, sizeof block);
  for (unsigned i = 0; i <= wakeEvents; ++i) {
    HANDLE ev = CreateEventW(nullptr, i == 0 ? TRUE : FALSE, FALSE, nullptr);
    if (ev == nullptr) {
      CloseAll(block);
      return false;
    }
    block.events[block.eventCount++] = ev;
  }
  // Set before the thread exists; set later, it could overwrite the clear of a worker that
  // finishes at once.
  if (setRunning) InterlockedExchange(&block.running, 1);
  unsigned id = 0;
  const uintptr_t h = _beginthreadex(nullptr, 0, proc, owner, startRunning ? 0 : CREATE_SUSPENDED, &id);
  if (h == 0) {
    CloseAll(block);
    return false;
  }
  block.thread = reinterpret_cast<HANDLE>(h);
  block.threadId = id;
  // Resumed only now, so the worker finds its handle and id already in the block.
  if (!startRunning) ResumeThread(block.thread);
  return true;
}

void StopWorkerWaited(ThreadBlock& block, bool pumpSent) {
  if (block.thread == nullptr) return;
  SetEvent(block.events[0]);
  WaitHandlePumpingSent(block.thread, INFINITE, pumpSent);
  CloseAll(block);
}

void StopWorkerPolled(ThreadBlock& block, bool pumpSent, volatile LONG* stopFlag) {
  if (stopFlag != nullptr) InterlockedExchange(stopFlag, 1);
  if (block.thread != nullptr) {
    // A thread that ended without clearing its flag must not keep the stopper spinning.
    while (WorkerRunning(block) && WaitForSingleObject(block.thread, 0) == WAIT_TIMEOUT) {
      SetEvent(block.events[0]);
      SleepPumpingSent(1, pumpSent);
    }
    // The flag clears just before the thread returns; wait until it has really gone.
    SetEvent(block.events[0]);
    WaitHandlePumpingSent(block.thread, INFINITE, pumpSent);
  }
  CloseAll(block);
}

bool WorkerStopRequested(const ThreadBlock& block) {
  return block.eventCount > 0 && WaitForSingleObject(block.events[0], 0) == WAIT_OBJECT_0;
}

}  // namespace vesmira
